#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <vq/fs/mem/mem_fs.hpp>

#include "vq/assembler/includes.hpp"
#include "vq/assembler/names.hpp"

namespace vq::assembler {
namespace {

using Path = std::filesystem::path;

void fill(vq::fs::MemFs& fs, const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    EXPECT_TRUE(fs.create_dir_all(Path(f).parent_path()));
    const std::string body = "; " + f + "\n";
    EXPECT_TRUE(fs.write(f, std::vector<std::uint8_t>(body.begin(), body.end())));
  }
}

// The file system's own path, its separators read as '/' (the in-memory
// file system joins listed names with '\\').
std::string found(const std::optional<Path>& p) {
  if (!p) return "(none)";
  std::string s = p->string();
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

TEST(IncludeResolution, CaseTolerantWalk) {
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  fill(fs, {"/d/inc/sys.s", "/d/x.s", "/x.s", "/d/src/a.s", "/lib/m.i"});
  EXPECT_EQ(found(read_source_file(fs, "/d", "INC/Sys.S")), "/d/inc/sys.s");
  EXPECT_EQ(found(read_source_file(fs, "/d", "inc\\SYS.s")), "/d/inc/sys.s");
  EXPECT_EQ(found(read_source_file(fs, "/d", "/x.s")), "/d/x.s");  // inside the directory
  EXPECT_EQ(found(read_source_file(fs, "/d", "inc/../X.S")), "/d/x.s");
  EXPECT_EQ(found(read_source_file(fs, "/d", "nothing.s")), "(none)");
  EXPECT_EQ(found(read_source_file(fs, "/nowhere", "INC/Sys.S")), "(none)");  // the listing fails
  EXPECT_EQ(found(read_source_file(fs, "/d", "")), "(none)");

  const std::vector<Path> dirs{"/lib"};
  EXPECT_EQ(found(find_include_file(fs, "/d", dirs, {}, "/x.s")), "/x.s");  // an absolute name as it is
  EXPECT_EQ(found(find_include_file(fs, "/d", dirs, {}, "C:/src/a.s")), "/d/src/a.s");
  EXPECT_EQ(found(find_include_file(fs, "/d", dirs, {}, "c:\\SRC\\A.S")), "/d/src/a.s");
  EXPECT_EQ(found(find_include_file(fs, "/d", dirs, {}, "M.I")), "/lib/m.i");
  EXPECT_EQ(found(find_include_file(fs, "/d", dirs, {}, "")), "(none)");
}

// A relative name is tried in the including file's directory, then in the
// directory the assembler runs in, then in the include directories.
TEST(IncludeResolution, NestedNamesFromTheCurrentDirectory) {
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  fill(fs, {"inc/ga.i", "inc/sub/gb.i", "inc/both.i", "both.i", "lib/only.i"});
  const std::vector<Path> dirs{"lib"};
  EXPECT_NE(found(find_include_file(fs, "inc", dirs, {}, "inc/sub/gb.i")), "(none)");
  EXPECT_NE(found(find_include_file(fs, "inc", dirs, {}, "C:\\INC\\SUB\\GB.I")), "(none)");
  EXPECT_NE(found(find_include_file(fs, "inc", dirs, {}, "sub/gb.i")), "(none)");
  // The including file's directory comes first.
  EXPECT_EQ(found(find_include_file(fs, "inc", dirs, {}, "both.i")), "inc/both.i");
  EXPECT_EQ(found(find_include_file(fs, "inc", dirs, {}, "only.i")), "lib/only.i");
  EXPECT_EQ(found(find_include_file(fs, "inc", dirs, {}, "sub/none.i")), "(none)");
}

TEST(IncludeResolution, Mappings) {
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  fill(fs, {"/disk/lib/x.s", "/d/y.s"});
  for (const char* to : {"/disk", "/disk/", "\\disk"}) {
    const std::vector<PathMapping> m{{"A:\\", to}};
    EXPECT_EQ(found(find_include_file(fs, "/d", {}, m, "a:/lib/x.s")), "/disk/lib/x.s") << to;
  }
  // An empty prefix matches every name; a miss falls back to the name.
  EXPECT_EQ(found(find_include_file(fs, "/d", {}, {{"", "/disk/lib"}}, "x.s")), "/disk/lib/x.s");
  EXPECT_EQ(found(find_include_file(fs, "/d", {}, {{"", "/disk/lib"}}, "y.s")), "/d/y.s");
  EXPECT_EQ(found(find_include_file(fs, "/d", {}, {{"Q:", "/disk/lib/x.s"}}, "q:")), "/disk/lib/x.s");
}

TEST(IncludeResolution, LexicalNormalisation) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case c : {Case{"", "."}, Case{"/", "/"}, Case{"a/./b/../c", "a/c"}, Case{"../../x", "../../x"},
                       Case{"/../x", "/x"}, Case{"a\\\\b//c", "a/b/c"}, Case{"a/..", "."}}) {
    EXPECT_EQ(normalize_include_path(c.in).string(), c.out) << c.in;
  }
  EXPECT_EQ(normalize_path_separators("a\\\\b//c"), "a/b/c");
  EXPECT_EQ(normalize_path_separators("\\\\srv"), "/srv");
  for (const char* yes : {"x.S", "y.Defs", "z.inc", "a.i", "b.asm", "m.MAC"}) EXPECT_TRUE(has_source_extension(yes)) << yes;
  for (const char* no : {"x.h", "s", "x.def", "", "x.sx"}) EXPECT_FALSE(has_source_extension(no)) << no;
}

TEST(IncludeResolution, LoadReportsFileErrors) {
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  fill(fs, {"/src/inc/a.s"});
  ASSERT_TRUE(fs.create_dir_all("/src/dir.s"));
  DiagnosticSink sink;
  const auto a = load_include_file(fs, "/src/main.s", "INC\\A.S", {}, {}, 4, 9, sink);
  ASSERT_TRUE(a);
  EXPECT_EQ(found(Path(a->path)), "/src/inc/a.s");
  EXPECT_EQ(a->text, "; /src/inc/a.s\n");
  EXPECT_FALSE(load_include_file(fs, "/src/main.s", "missing.s", {}, {}, 4, 9, sink));
  EXPECT_FALSE(load_include_file(fs, "/src/main.s", "dir.s", {}, {}, 10, 12, sink));
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].message, "include 'missing.s': file not found");
  EXPECT_EQ(sink.records[0].file, "/src/main.s");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::FileIo);
  EXPECT_EQ(sink.records[1].message, "include 'dir.s': cannot read file");
  EXPECT_EQ(sink.records[1].start, 10u);
}

TEST(IncludeLines, Recognition) {
  struct Case {
    const char* line;
    const char* name;  // nullptr: not an include line
    const char* label;
    bool hash;
    bool get;
  };
  const Case cases[] = {
      {"  include 'a.s'", "a.s", nullptr, false, false},
      {".INCLUDE 'dir/a.s'", "dir/a.s", nullptr, false, false},
      {"Include a.s ;c", "a.s", nullptr, false, false},
      {"lbl: include 'a.s'", "a.s", "lbl:", false, false},
      {"lbl include 'a.s'", "a.s", "lbl", false, false},
      {"a: b: include 'a.s'", "a.s", "a: b:", false, false},
      {"x :: include 'a.s'", "a.s", "x ::", false, false},
      {"1: include 'a.s'", "a.s", "1:", false, false},
      {"1 include 'a.s'", nullptr, nullptr, false, false},
      {"a b: include 'a.s'", nullptr, nullptr, false, false},
      {"#include 'x.s'", "x.s", nullptr, true, false},
      {"#  include \"x.i\"", "x.i", nullptr, true, false},
      {"#include <stdio.h>", nullptr, nullptr, false, false},
      {"#include 'x.h'", nullptr, nullptr, false, false},
      {"get ../x.s", "../x.s", nullptr, false, true},
      {"get ../x.s ; comment", "../x.s", nullptr, false, true},
      {"get move.l", nullptr, nullptr, false, false},
      {"get ../x.s y", nullptr, nullptr, false, false},
      {".get ../x.s", nullptr, nullptr, false, false},
      {"include x", nullptr, nullptr, false, false},
      {"include 'x'", "x", nullptr, false, false},
      {"include 'x", nullptr, nullptr, false, false},
      {"include", nullptr, nullptr, false, false},
      {"iif 1 include 'x.s'", nullptr, nullptr, false, false},
      {".IIF 1 include 'x.s'", nullptr, nullptr, false, false},
      {"* include 'x.s'", nullptr, nullptr, false, false},
      {"; include 'x.s'", nullptr, nullptr, false, false},
      {"include 'a\\b.s'", "a/b.s", nullptr, false, false},
  };
  for (const Case& c : cases) {
    const auto d = parse_include_line(c.line, true);
    if (c.name == nullptr) {
      EXPECT_FALSE(d) << c.line;
      continue;
    }
    ASSERT_TRUE(d) << c.line;
    EXPECT_EQ(d->name, c.name) << c.line;
    EXPECT_EQ(d->label, c.label ? std::optional<std::string>(c.label) : std::nullopt) << c.line;
    EXPECT_EQ(d->hash_form, c.hash) << c.line;
    EXPECT_EQ(d->get_form, c.get) << c.line;
  }
  // Without star comments a '*' line is no comment, but no include either.
  EXPECT_FALSE(parse_include_line("* include 'x.s'", false));
  EXPECT_EQ(parse_incdir_line(" INCDIR 'inc dir'", true), "inc dir");
  EXPECT_EQ(parse_incdir_line(".incdir inc", true), "inc");
  EXPECT_FALSE(parse_incdir_line("incdir", true));
  EXPECT_FALSE(parse_incdir_line("incdirs x", true));
  EXPECT_FALSE(parse_incdir_line("* incdir x", true));
  EXPECT_TRUE(text_has_include_line(" nop\r\n include 'a.s'\r\n", true));
  EXPECT_FALSE(text_has_include_line(" nop\n rts\n", true));
}

}  // namespace
}  // namespace vq::assembler
