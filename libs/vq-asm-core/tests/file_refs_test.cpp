// The file sizes "^^filesize" reads, incbin names and the include-once
// registry, over an in-memory file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/file_refs.hpp"
#include "vq/assembler/pass_start.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using K = StatementKindCode;
using Path = std::filesystem::path;

void put(vq::fs::MemFs& fs, const std::string& path, std::size_t size) {
  // Parent directories are made first; a bare name such as grow.bin has an empty parent path,
  // which has to be accepted too. Writing to a path that exists replaces its contents, which the
  // growing-file test relies on.
  ASSERT_TRUE(fs.create_dir_all(Path(path).parent_path()));
  ASSERT_TRUE(fs.write(path, std::vector<std::uint8_t>(size, 0x4E)));
}

ExprNode filesize(std::string_view path) {
  ExprNode n = ExprNode::leaf(ExprKind::MacroOperator, 0, 4);
  n.op = static_cast<std::uint8_t>(MacroOperatorKind::Filesize);
  n.operand_count = 1;
  n.name = path;
  return n;
}

AsmStatement dc(std::vector<std::string_view> paths) {
  AsmStatement s(K::Data, 0, 4);
  ExprListPayload values;
  values.values.push_back(ExprNode::int_literal(1, 0, 1));
  for (std::string_view p : paths) values.values.push_back(filesize(p));
  s.payload = std::move(values);
  return s;
}

std::int64_t size_seen(Assembler& a, std::string_view path) {
  // A new context is made for each call, so the answer comes from the cache as it stands now and
  // not from one held earlier.
  return eval_expr(new_eval_context(a, false), filesize(path)).value;
}

TEST(FileSizeCache, SizesThroughTheSearchList) {
  Fresh f;
  put(f.fs, "inc/data.bin", 1234);
  f.a.include_list = {"inc"};
  collect_statement_refs(f.a, std::span<const AsmStatement>());
  const AsmStatement plain = dc({});
  collect_statement_refs(f.a, std::span(&plain, 1));
  EXPECT_EQ(f.a.file_sizes, nullptr);  // nothing asked: no cache

  const AsmStatement both = dc({"data.bin", "missing.bin"});
  collect_statement_refs(f.a, std::span(&both, 1));
  ASSERT_NE(f.a.file_sizes, nullptr);
  EXPECT_EQ(size_seen(f.a, "data.bin"), 1234);
  // A file that is not found evaluates to 0 yet still takes an entry, hence two entries for one
  // existing file.
  EXPECT_EQ(size_seen(f.a, "missing.bin"), 0);
  EXPECT_EQ(f.a.file_sizes->size(), 2u);
}

// A path asked for again is looked up again; a context taken before keeps
// what it saw.
TEST(FileSizeCache, LaterLookupReplacesAndEarlierContextsKeepTheirs) {
  Fresh f;
  put(f.fs, "grow.bin", 10);
  const AsmStatement twice = dc({"grow.bin", "grow.bin"});
  collect_statement_refs(f.a, std::span(&twice, 1));
  EXPECT_EQ(f.a.file_sizes->size(), 1u);
  // Has to be taken between the two lookups: it holds the sizes of the first one, 10, while the
  // second puts 20 in the assembler.
  const EvalContext before = new_eval_context(f.a, false);
  put(f.fs, "grow.bin", 20);
  collect_statement_refs(f.a, std::span(&twice, 1));
  EXPECT_EQ(eval_expr(before, filesize("grow.bin")).value, 10);
  EXPECT_EQ(size_seen(f.a, "grow.bin"), 20);
  EXPECT_EQ(f.a.file_sizes->size(), 1u);
}

TEST(FileSizeCache, ReptBodyIsResolvedWithTheRept) {
  Fresh f;
  put(f.fs, "body.bin", 7);
  AsmStatement rept(K::Repeat, 0, 20);
  BodyPayload body;
  body.value = ExprNode::int_literal(2, 0, 1);
  body.body.push_back(dc({"body.bin"}));
  rept.payload = std::move(body);
  // Just the REPT is handed over, so the path is found by walking into its body.
  collect_statement_refs(f.a, std::span(&rept, 1));
  EXPECT_EQ(size_seen(f.a, "body.bin"), 7);
}

TEST(IncbinPath, BackslashesAndDoubledOnes) {
  Fresh f;
  put(f.fs, "gfx/tiles/set.bin", 3);
  // The literal holds two backslashes and then one; each run counts as one separator. The length
  // of 3 shows that it is the file written above.
  const std::optional<Path> found = resolve_incbin_path(f.a, "gfx\\\\tiles\\set.bin");
  ASSERT_TRUE(found);
  EXPECT_EQ(f.fs.metadata(*found)->len, 3u);
  EXPECT_FALSE(resolve_incbin_path(f.a, "gfx\\none.bin"));
}

TEST(IncludeRegistry, ListingTheMainFileTurnsIncludeOnceOnFromTheFirstPass) {
  Fresh f;  // the main source is t.s
  // The registry has to be in place before the pass starts, because that is when it is searched
  // for the main source and copied to the working set.
  with_include_registry(f.a, PathSet{"t.s", "lib.s"});
  DiagnosticSink sink = new_default_sink();
  run_pass(f.a, false, sink);
  EXPECT_TRUE(f.a.exec.include_once_active);
  EXPECT_EQ(f.a.exec.include_once_working, (std::optional<PathSet>{PathSet{"t.s", "lib.s"}}));

  Fresh other;
  with_include_registry(other.a, PathSet{"lib.s"});
  run_pass(other.a, false, sink);
  EXPECT_FALSE(other.a.exec.include_once_active);
  // Passing no registry clears the working set left by the pass as well.
  with_include_registry(other.a, std::nullopt);
  EXPECT_FALSE(other.a.exec.include_once.has_value());
  EXPECT_FALSE(other.a.exec.include_once_working.has_value());
}

}  // namespace
}  // namespace vq::assembler
