#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <vq/fs/mem/mem_fs.hpp>

#include "vq/assembler/dialect_config.hpp"
#include "vq/assembler/splicer.hpp"

namespace vq::assembler {
namespace {

using Path = std::filesystem::path;

struct Files {
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  void add(const std::string& name, const std::string& body) {
    EXPECT_TRUE(fs.create_dir_all(Path(name).parent_path()));
    EXPECT_TRUE(fs.write(name, std::vector<std::uint8_t>(body.begin(), body.end())));
  }
};

struct Result {
  SplicedSource source;
  DiagnosticSink sink;
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
    return out;
  }
};

std::string fmt_name(int i) { return "/src/n" + std::to_string(i) + ".s"; }

Result splice(Files& f, const std::string& main, AsmDialect dialect = AsmDialect::Devpac3) {
  Result r;
  r.source = splice_includes(f.fs, main, "/src/main.s", {}, {}, lexer_options_for_dialect(dialect), r.sink);
  return r;
}

TEST(IncludeSplicing, FilesLabelsAndTheSourceMap) {
  Files f;
  f.add("/src/a.s", " nop\r\n rts");
  const Result r = splice(f, " include 'a.s'\n");
  EXPECT_EQ(r.source.text, " nop\n rts\n");
  ASSERT_EQ(r.source.source_map.segments.size(), 2u);
  EXPECT_EQ(r.source.source_map.segments[0].file, "/src/main.s");
  EXPECT_EQ(r.source.source_map.segments[1].file, "/src/a.s");
  EXPECT_EQ(r.source.source_map.segments[1].start, 0u);
  EXPECT_EQ(r.source.source_map.segments[1].first_line, 1u);
  EXPECT_EQ(r.source.included_paths, (PathSet{"/src/a.s"}));

  const Result labelled = splice(f, "lbl: include 'a.s'\n x\n");
  EXPECT_EQ(labelled.source.text, "lbl:\n nop\n rts\n x\n");
  // The main file's third segment starts where its line 2 lands.
  ASSERT_EQ(labelled.source.source_map.segments.size(), 3u);
  EXPECT_EQ(labelled.source.source_map.segments[2].start, 15u);
  EXPECT_EQ(labelled.source.source_map.segments[2].first_line, 2u);
  EXPECT_EQ(splice(f, "lbl include 'a.s'\n").source.text, "lbl\n nop\n rts\n");
  f.add("/src/empty.s", "");
  EXPECT_EQ(splice(f, " include 'empty.s'\n end").source.text, " end\n");
}

TEST(IncludeSplicing, HashLinesAndMissingFiles) {
  Files f;
  f.add("/src/x.s", " moveq #1,d0\n");
  const Result hash = splice(f, "#include <stdio.h>\n#include 'x.s'\n", AsmDialect::Mwc);
  EXPECT_EQ(hash.source.text, "#include <stdio.h>\n moveq #1,d0\n");
  const Result missing = splice(f, " include 'y.s'\n nop\n");
  EXPECT_EQ(missing.source.text, "\n nop\n");
  EXPECT_EQ(missing.messages(), std::vector<std::string>{"cannot find include file 'y.s'"});
  EXPECT_EQ(missing.sink.records[0].category, DiagnosticCategory::FileIo);
  const Result inside = splice(f, " if 1\n include 'y.s'\n endif\n");
  EXPECT_EQ(inside.source.text, " if 1\n include 'y.s'\n endif\n");
  EXPECT_TRUE(inside.messages().empty());
}

TEST(IncludeSplicing, ConditionsAndRepeats) {
  Files f;
  f.add("/src/x.s", " dc.w 1\n");
  EXPECT_EQ(splice(f, " if 0\n include 'x.s'\n endif\n").source.text, " if 0\n\n endif\n");
  EXPECT_EQ(splice(f, " if 1\n include 'x.s'\n endif\n").source.text, " if 1\n dc.w 1\n endif\n");
  EXPECT_EQ(splice(f, " if 0\n else\n include 'x.s'\n endif\n").source.text, " if 0\n else\n dc.w 1\n endif\n");
  EXPECT_EQ(splice(f, " ifd sym\n include 'x.s'\n endif\n").source.text, " ifd sym\n include 'x.s'\n endif\n");
  EXPECT_EQ(splice(f, " rept 0\n include 'x.s'\n endr\n").source.text, " rept 0\n include 'x.s'\n endr\n");
  EXPECT_EQ(splice(f, " rept 3\n include 'x.s'\n endr\n").source.text, " rept 3\n dc.w 1\n endr\n");
  EXPECT_EQ(splice(f, "m macro\n include 'x.s'\n endm\n").source.text, "m macro\n include 'x.s'\n endm\n");

  // The deferred include is recorded for the assembler.
  IncludeSplicer s = new_include_splicer(f.fs, " ifd sym\n include 'x.s'\n endif\n", "/src/main.s", {}, {},
                                         lexer_options_for_dialect(AsmDialect::Devpac3), DiagnosticSink{});
  while (process_includes(s, true)) {
  }
  EXPECT_EQ(s.deferred_includes, (PathSet{"/src/x.s"}));

  EXPECT_EQ(parse_plain_integer(" -$10 "), -16);
  EXPECT_EQ(parse_plain_integer("%101"), 5);
  EXPECT_EQ(parse_plain_integer("0x1F"), 31);
  EXPECT_FALSE(parse_plain_integer("sym"));
  EXPECT_FALSE(parse_plain_integer("1+1"));
  EXPECT_EQ(eval_prepass_condition("IFLT", "-1"), 1);
  EXPECT_EQ(eval_prepass_condition("IFGE", "-1"), 0);
  EXPECT_EQ(eval_prepass_condition("IFD", "1"), 2);
}

TEST(IncludeSplicing, DepthAndIncludeOnce) {
  Files f;
  f.add("/src/self.s", " include 'self.s'\n");
  const Result r = splice(f, " include 'self.s'\n");
  EXPECT_EQ(r.messages(), std::vector<std::string>{"include depth limit exceeded (circular include?)"});

  f.add("/src/once.s", " opt inconce\n dc.w 7\n");
  f.add("/src/other.s", " dc.w 8\n");
  const Result once = splice(f, " include 'once.s'\n include 'once.s'\n include 'other.s'\n include 'other.s'\n");
  EXPECT_EQ(once.source.text, " opt inconce\n dc.w 7\n\n dc.w 8\n\n");
  EXPECT_TRUE(has_inconce_option("x\r\n\tOPT INCONCE ; y"));
  EXPECT_TRUE(has_inconce_option("opt\tinconce,x"));
  EXPECT_FALSE(has_inconce_option("opt inconcex"));
}

TEST(IncludeSplicing, BlockCommentsAndEndMarkers) {
  Files f;
  f.add("/src/a.s", " nop\n");
  // gas: a comment opened on the include line is dropped from the
  // includer's next lines up to its end.
  const Result gas = splice(f, ".include \"a.s\" /* open\n still comment\n */ movel d0,d1\n", AsmDialect::Gas);
  EXPECT_EQ(gas.source.text, " nop\n\n  movel d0,d1\n");
  const Result close = splice(f, "/* open\n end */ .include \"a.s\"\n", AsmDialect::Gas);
  EXPECT_EQ(close.source.text, "/* open\n*/\n nop\n");
  EXPECT_EQ(splice(f, " nop\n dc.b 1\0 junk\n include 'a.s'\n").source.text, " nop\n dc.b 1\n");
  std::string with_nul = " nop\n dc.b 1";
  with_nul += '\0';
  with_nul += "\n include 'a.s'\n";
  EXPECT_EQ(splice(f, with_nul).source.text, " nop\n dc.b 1\n");
  EXPECT_EQ(comment_close_prefix(true, "lbl:"), "*/ lbl:");
  EXPECT_EQ(comment_close_prefix(false, std::nullopt), std::nullopt);
}

TEST(IncludeSplicing, OnceSetsAndStrictFinish) {
  Files f;
  f.add("/src/a.s", " dc.w 1\n");
  std::optional<PathSet> once = PathSet{};
  DiagnosticSink sink;
  const OnceSplice first = splice_includes_with_once_set(once, f.fs, " include 'a.s'\n", "/src/m.s", {},
                                                         lexer_options_for_dialect(AsmDialect::Vasm), sink);
  EXPECT_EQ(first.text, " dc.w 1\n");
  ASSERT_TRUE(once);
  EXPECT_EQ(*once, (PathSet{"/src/a.s"}));
  // The set carries over: a second source including the file gets nothing.
  const OnceSplice second = splice_includes_with_once_set(once, f.fs, " include 'a.s'\n", "/src/n.s", {},
                                                          lexer_options_for_dialect(AsmDialect::Vasm), sink);
  EXPECT_EQ(second.text, "\n");

  // Strict: a missing include gives the messages with their positions.
  IncludeSplicer s = new_include_splicer(f.fs, " nop\n include 'gone.s'\n", "/src/m.s", {}, {},
                                         lexer_options_for_dialect(AsmDialect::Vasm), DiagnosticSink{});
  std::string text;
  while (auto line = process_includes(s, true)) {
    text.append(spliced_line_text(*line));
    text += '\n';
  }
  const auto strict = finish_include_splicer_strict(std::move(s), text);
  ASSERT_TRUE(std::holds_alternative<std::vector<AsmDiagnostic>>(strict));
  const auto& errors = std::get<std::vector<AsmDiagnostic>>(strict);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].file, "/src/m.s");
  EXPECT_EQ(errors[0].line, 2u);
  EXPECT_EQ(errors[0].column, 1u);

  IncludeSplicer fine = new_include_splicer(f.fs, " include 'a.s'\n", "/src/m.s", {}, {},
                                            lexer_options_for_dialect(AsmDialect::Vasm), DiagnosticSink{});
  while (process_includes(fine, true)) {
  }
  const auto ok = finish_include_splicer_strict(std::move(fine), " dc.w 1\n");
  ASSERT_TRUE(std::holds_alternative<StrictSplice>(ok));
  EXPECT_EQ(std::get<StrictSplice>(ok).included_paths, (std::vector<Path>{"/src/a.s"}));
}

TEST(IncludeSplicing, UnicodeBlanksAndFrameNames) {
  Files f;
  f.add("/src/x.s", " dc.w 1\n");
  // A no-break space (and an ideographic one) before a keyword is white
  // space like a tab: the condition is seen and decides the include.
  EXPECT_EQ(splice(f, "\u00A0if 0\n include 'x.s'\n endif\n").source.text, "\u00A0if 0\n\n endif\n");
  EXPECT_EQ(splice(f, "\u3000rept 0\n include 'x.s'\n endr\n").source.text, "\u3000rept 0\n include 'x.s'\n endr\n");
  // A keyword ends only at an ASCII blank: "if" and a no-break space
  // before its operand make one word, an ordinary line.
  EXPECT_EQ(splice(f, " if\u00A00\n include 'x.s'\n endif\n").source.text, " if\u00A00\n dc.w 1\n endif\n");
  // A second word MACRO after a no-break space opens a definition.
  EXPECT_EQ(splice(f, "m\u00A0macro\n include 'x.s'\n endm\n").source.text, "m\u00A0macro\n include 'x.s'\n endm\n");

  // A found path that is no valid UTF-8 names its frame with the bytes
  // replaced: the source map holds text.
  f.add("/src/b\xFF.s", " dc.w 2\n");
  const Result odd = splice(f, " include 'b\xFF.s'\n");
  EXPECT_EQ(odd.source.text, " dc.w 2\n");
  ASSERT_EQ(odd.source.source_map.segments.size(), 2u);
  EXPECT_EQ(odd.source.source_map.segments[1].file, "/src/b\uFFFD.s");
}

TEST(IncludeSplicing, IncdirAndReDecidedConditions) {
  Files f;
  f.add("/src/inc/x.s", " dc.w 1\n");
  f.add("/src/a.s", " dc.w 10\n");
  f.add("/src/b.s", " dc.w 11\n");
  f.add("/src/c.s", " dc.w 12\n");
  f.add("/src/d.s", " dc.w 13\n");
  // INCDIR relative to the includer's folder when it exists there, as
  // written otherwise; not in a skipped branch.
  EXPECT_EQ(splice(f, " incdir inc\n include 'x.s'\n").source.text, " incdir inc\n dc.w 1\n");
  IncludeSplicer s = new_include_splicer(f.fs, " incdir inc\n incdir nowhere\n if 0\n incdir skipped\n endif\n",
                                         "/src/main.s", {}, {}, lexer_options_for_dialect(AsmDialect::Devpac3),
                                         DiagnosticSink{});
  while (process_includes(s, true)) {
  }
  EXPECT_EQ(s.include_dirs, (std::vector<Path>{"/src/inc", "nowhere"}));

  const std::string chain = " include 'a.s'\n elseif 1\n include 'b.s'\n elseif 1\n include 'c.s'\n else\n"
                            " include 'd.s'\n endif\n";
  // The first branch that holds is taken, every later one skipped.
  EXPECT_EQ(splice(f, " if 0\n" + chain).source.text,
            " if 0\n\n elseif 1\n dc.w 11\n elseif 1\n\n else\n\n endif\n");
  // After an undecided branch, one that holds stays undecided too.
  EXPECT_EQ(splice(f, " ifd sym\n" + chain).source.text,
            " ifd sym\n include 'a.s'\n elseif 1\n include 'b.s'\n elseif 1\n include 'c.s'\n else\n"
            " include 'd.s'\n endif\n");
  // A false re-decision skips, a taken branch skips what follows.
  EXPECT_EQ(splice(f, " if 0\n include 'a.s'\n elseif 0\n include 'b.s'\n else\n include 'c.s'\n endif\n")
                .source.text,
            " if 0\n\n elseif 0\n\n else\n dc.w 12\n endif\n");
  EXPECT_EQ(splice(f, " if 1\n include 'a.s'\n elseif 1\n include 'b.s'\n endif\n").source.text,
            " if 1\n dc.w 10\n elseif 1\n\n endif\n");
}

TEST(IncludeSplicing, DeferredCopyAndTheExactDepth) {
  Files f;
  f.add("/src/once.s", " opt inconce\n dc.w 7\n");
  // Included inside a macro definition, the file is the assembler's; once
  // an ordinary line has followed, a later include of it that would be
  // once-only stays in the text for the assembler as well.
  EXPECT_EQ(splice(f, "m macro\n include 'once.s'\n endm\n nop\n include 'once.s'\n").source.text,
            "m macro\n include 'once.s'\n endm\n nop\n include 'once.s'\n");
  EXPECT_EQ(splice(f, "m macro\n include 'once.s'\n endm\n include 'once.s'\n").source.text,
            "m macro\n include 'once.s'\n endm\n opt inconce\n dc.w 7\n");

  // With include detection off, an include line is no ordinary line: it
  // leaves the copy as it was.
  IncludeSplicer s = new_include_splicer(f.fs, "m macro\n include 'once.s'\n endm\n include 'once.s'\n nop\n",
                                         "/src/main.s", {}, {}, lexer_options_for_dialect(AsmDialect::Devpac3),
                                         DiagnosticSink{});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(process_includes(s, true));
  EXPECT_EQ(s.deferred_includes, (PathSet{"/src/once.s"}));
  const auto passed = process_includes(s, false);
  ASSERT_TRUE(passed);
  EXPECT_EQ(spliced_line_text(*passed), " include 'once.s'");
  EXPECT_TRUE(s.deferred_copy.empty());
  ASSERT_TRUE(process_includes(s, false));
  EXPECT_EQ(s.deferred_copy, (PathSet{"/src/once.s"}));

  // 32 nested includes below the main file open; a 33rd is refused at the
  // innermost include line.
  const auto chain = [&f](int depth) {
    for (int i = 1; i <= depth; ++i) {
      f.add(fmt_name(i), i < depth ? " include '" + fmt_name(i + 1).substr(5) + "'\n" : " dc.w 1\n");
    }
  };
  chain(32);
  const Result deep = splice(f, " include 'n1.s'\n");
  EXPECT_TRUE(deep.messages().empty());
  EXPECT_EQ(deep.source.text, " dc.w 1\n");
  chain(33);
  const Result deeper = splice(f, " include 'n1.s'\n");
  EXPECT_EQ(deeper.messages(), std::vector<std::string>{"include depth limit exceeded (circular include?)"});
  EXPECT_EQ(deeper.source.text, "\n");
}

}  // namespace
}  // namespace vq::assembler
