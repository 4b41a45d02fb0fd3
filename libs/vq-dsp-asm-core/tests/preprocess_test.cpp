/*
 * Checks how source lines are classified and then expanded: conditionals, substitution, macros,
 * dup blocks, includes and struct imports. Most tests compare the output text exactly, and some
 * also the origins, which give a file and line for each output line. Both fixtures keep an
 * in-memory file system and a sink that run() replaces, so diagnostics must be looked at before
 * the next run. Limits are tested on a preprocessor state set up by hand. One test goes through
 * the full assembler to see that positions survive it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "vq/dsp_asm/assembler.hpp"
#include "vq/dsp_asm/preprocess.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::dsp_asm {
namespace {

using V = std::vector<std::string>;

// Renders a classified line as text, so that a table can compare kinds and fields in one string.
// std::visit needs an overload for each alternative, so a new line kind does not compile until it
// is added here.
std::string kind_text(const DspLineKind& k) {
  struct Text {
    std::string operator()(const DspLineText&) const { return "Text"; }
    std::string operator()(const DspLineInclude& i) const { return "Include " + i.name; }
    std::string operator()(const DspLineMacroDef& m) const {
      std::string out = "MacroDef " + m.name;
      // A parameter without a default prints as [a], one with an empty default as [c=], which
      // keeps the two apart.
      for (const auto& p : m.params) out += " [" + p.name + (p.default_text ? "=" + *p.default_text : "") + "]";
      return out;
    }
    std::string operator()(const DspLineDup& d) const { return "Dup " + d.count; }
    std::string operator()(const DspLineSet& s) const { return "Set " + s.name + " " + s.value; }
    std::string operator()(const DspLineEqu& e) const { return "Equ " + e.name + " " + dsp_expr_debug_text(e.value); }
    std::string operator()(const DspLineDefine& d) const { return "Define " + d.name + " [" + d.text + "]"; }
    std::string operator()(const DspLineUndef& u) const { return "Undef " + u.name; }
    std::string operator()(const DspLineIf& i) const { return "If " + i.condition; }
    // The test is printed as its enum number, so reordering that enum changes the expected texts,
    // such as 1 for ifeq and 5 for ifle.
    std::string operator()(const DspLineIfCmp& i) const {
      return fmt::format("IfCmp {} {}", static_cast<int>(i.test), i.condition);
    }
    std::string operator()(const DspLineElse&) const { return "Else"; }
    std::string operator()(const DspLineEndif&) const { return "Endif"; }
    std::string operator()(const DspLineStructImport& s) const { return "StructImport " + s.prefix + " " + s.unit; }
    std::string operator()(const DspLineMacroCall& c) const {
      std::string out = "MacroCall " + (c.label ? *c.label + ": " : "") + c.name;
      for (const auto& a : c.args) out += " [" + a + "]";
      return out;
    }
  };
  return std::visit(Text{}, k);
}

class Pre : public ::testing::Test {
 protected:
  fs::MemFs mem = fs::MemFs::new_mem_fs();
  DspDiagnosticSink sink;

  // Each call gets a fresh state, so one case cannot define names for the next. The sink is shared
  // and not reset here, which lets a single check after the table cover the whole of it.
  std::string classify(std::string_view line, bool with_macro = false) {
    DspPreprocessorState state(sink, mem);
    if (with_macro) state.macros["M"] = DspMacro{};
    return kind_text(classify_line(state, line));
  }

  // Replaces the sink first, so errors() speaks of the latest run and of no earlier one.
  DspPreprocessed run(std::string_view source, const DspSymbolList& symbols = {}, bool overridable = false) {
    sink = DspDiagnosticSink{};
    return dsp_preprocess_source(source, "s.asm", false, {}, DspPredefinitions{overridable, symbols, {}}, sink, mem);
  }

  V errors() const {
    V out;
    for (const auto& d : sink.diagnostics) out.push_back(d.text());
    return out;
  }

  // The ASSERT macros return from this helper but not from the calling test, which goes on after a
  // failed write.
  void write(const std::string& path, std::string_view text) {
    ASSERT_TRUE(mem.create_dir_all(std::filesystem::path(path).parent_path()));
    ASSERT_TRUE(mem.write(path, std::vector<std::uint8_t>(text.begin(), text.end())));
  }
};

TEST_F(Pre, LineKinds) {
  struct Case {
    std::string_view line;
    bool macro;
    std::string_view kind;
  };
  // Keywords are matched in either case, macro names exactly: "m a" is no call of M. Malformed
  // directives such as "define 5" or "SIZE equ 1 2" are classified as Text and report nothing. The
  // equ form with a leading name must start in column 0, while an indented one puts the name
  // behind the keyword. An empty macro parameter is dropped, but empty call arguments are kept, so
  // "M a,," passes three.
  const Case cases[] = {
      {"  INCLUDE defs.inc", false, "Include defs.inc"},
      {" include 'a b.asm' ", false, "Include a b.asm"},
      {"lab: include defs.inc", false, "Text"},
      {".include x", false, "Text"},
      {"ifeq x-1", false, "IfCmp 1 x-1"},
      {" IFLE 3", false, "IfCmp 5 3"},
      {"ifdef x", false, "Text"},
      {"if a>1", false, "If a>1"},
      {"else junk", false, "Else"},
      {"ENDC", false, "Endif"},
      {"endm", false, "Text"},
      {"COUNT set 3", false, "Set COUNT 3"},
      {"COUNT: set 3", false, "Set COUNT 3"},
      {"COUNT:set 3", false, "Set COUNT 3"},
      {"set COUNT 3", false, "Text"},
      {"SIZE equ 4*3", false, "Equ SIZE Binary(Mul, Num 4, Num 3)"},
      {"SIZE: equ 4*3", false, "Equ SIZE Binary(Mul, Num 4, Num 3)"},
      {"SIZE = 12", false, "Equ SIZE Num 12"},
      {" equ SIZE,12", false, "Equ SIZE Num 12"},
      {"  SIZE equ 12", false, "Text"},
      {"SIZE equ 1 2", false, "Text"},
      {"define NAME 'a b'", false, "Define NAME [a b]"},
      {"define NAME", false, "Define NAME []"},
      {"define 5", false, "Text"},
      {"undef NAME extra", false, "Undef NAME"},
      {"dsp_import_struct S_, 3", false, "StructImport S_ 3"},
      {"dsp_import_struct S_ 3", false, "StructImport S_ 3"},
      {"dsp_import_struct S_", false, "Text"},
      {"M macro a, b=2, ,c=", false, "MacroDef M [a] [b=2] [c=]"},
      {"M: macro", false, "MacroDef M"},
      {"M f(1,2), 3", true, "MacroCall M [f(1,2)] [3]"},
      {"lbl M", true, "MacroCall lbl: M"},
      {"lbl: M x", true, "MacroCall lbl: M [x]"},
      {"M", true, "MacroCall M"},
      {"M a,,", true, "MacroCall M [a] [] []"},
      {"m a", true, "Text"},
      {"dup 3", false, "Dup 3"},
      {"", false, "Text"},
      {"  ; nothing", false, "Text"},
  };
  for (const Case& c : cases) EXPECT_EQ(classify(c.line, c.macro), c.kind) << c.line;
  EXPECT_TRUE(sink.diagnostics.empty());
  // Parentheses protect a comma, quotes do not, so 'x,y' falls into two arguments.
  EXPECT_EQ(split_macro_args("(a,b),c,'x,y'"), (V{"(a,b)", "c", "'x", "y'"}));
}

TEST_F(Pre, Conditionals) {
  // A second else does not switch the region on again: c is dropped here and also in the next
  // case, where the if was true.
  EXPECT_EQ(run(" if 0\na\n else\nb\n else\nc\n endif\nd").text, "b\nd\n");
  EXPECT_EQ(run(" if 1\na\n else\nb\n else\nc\n endif").text, "a\n");
  // Inside a skipped region the inner if is not judged by its condition, so neither of its
  // branches is emitted.
  EXPECT_EQ(run(" if 0\n if 1\na\n else\nb\n endif\nc\n endif\nd").text, "d\n");
  // An undefined symbol counts as 0 in a condition, without a diagnostic, so ifeq holds and if
  // does not.
  EXPECT_EQ(run(" ifeq undefined\na\n endif\n if undefined\nb\n endif").text, "a\n");
  EXPECT_TRUE(errors().empty());
  // A macro or dup block in a skipped region keeps its endif to itself.
  EXPECT_EQ(run(" if 0\nM macro\n endif\n endm\n dup 2\n endif\n endm\nx\n endif\ny").text, "y\n");
  EXPECT_TRUE(errors().empty());
  // These forms compare their operand with 0: 2-2 fails ifne, 1 passes ifgt and -1 passes iflt.
  EXPECT_EQ(run(" ifne 2-2\na\n endif\n ifgt 1\nb\n endif\n iflt -1\nc\n endif").text, "b\nc\n");
  run(" else\n endif");
  EXPECT_EQ(errors(), (V{"s.asm:1: error: else without if", "s.asm:2: error: endif without if"}));
  run(" if 1\n if 1\nx");
  // The missing endif is reported on the last source line, not where the if stands.
  EXPECT_EQ(errors(), (V{"s.asm:3: error: unterminated if (missing endif)"}));
  // A condition that cannot be parsed still opens its block, so the missing endif is reported as
  // well.
  run(" if (");
  EXPECT_EQ(errors(), (V{"s.asm:1: error: syntax error in preprocessor expression",
                         "s.asm:1: error: unterminated if (missing endif)"}));
}

TEST_F(Pre, SymbolsAndSubstitution) {
  // The set line is consumed, and later lines get the value it has at that point, pasted in as
  // decimal text.
  EXPECT_EQ(run("X set 5\n move #X,a0\nX set -2\n move #X,a0").text, " move #5,a0\n move #-2,a0\n");
  // Replacement reaches into quotes and comments. It is not repeated on its own result: BAR
  // becomes FOO and not bar.
  EXPECT_EQ(run(" define FOO bar\n dc 'FOO' ; FOO\n define BAR FOO\n BAR").text, " dc 'bar' ; bar\n FOO\n");
  // A name is also found right after a digit, so the F of $1F is replaced.
  EXPECT_EQ(run(" define F x\n dc $1F,F\n undef F\n dc F").text, " dc $1x,x\n dc F\n");
  // A predefined name is a number in every later line unless overridable.
  EXPECT_EQ(run("N equ 5\n if N=3\nok\n endif", {{"N", 3}}).text, "3 equ 5\nok\n");
  // When predefinitions may be overridden, the first equ takes over from the 3, and the name stays
  // as written in the output. The second equ does not change the value, so N=5 still holds after
  // it.
  EXPECT_EQ(run("N equ 5\n if N=5\nok\n endif\nN equ 7\n if N=5\nstill\n endif", {{"N", 3}}, true).text,
            "N equ 5\nok\nN equ 7\nstill\n");
  // X is replaced before the equ line is handled, leaving "1 equ 2", which defines nothing named
  // X, so X keeps the value 1.
  EXPECT_EQ(run("X set 1\nX equ 2\n if X=1\none\n endif").text, "1 equ 2\none\n");
  // Both equ lines are passed on, but conditions go by the first value.
  EXPECT_EQ(run("A equ 4\nA equ 5\n if A=4\nfirst\n endif").text, "A equ 4\nA equ 5\nfirst\n");
  // Unlike a condition, set does not take an undefined symbol as 0.
  run("X set undefined");
  EXPECT_EQ(errors(), (V{"s.asm:1: error: undefined symbol in preprocessor expression"}));
}

TEST_F(Pre, CommentBlocksAndLines) {
  // The character after the word is the delimiter, and the line that holds it next ends the block.
  // That line is dropped whole, including the d behind the plus.
  EXPECT_EQ(run("a\n comment + text\nb\nc + d\ne").text, "a\ne\n");
  // A block that is never closed takes the rest of the source.
  EXPECT_EQ(run("a\n comment +\nb\nc").text, "a\n");
  // A letter, nothing at all or a semicolon after the word opens no block, and such lines pass
  // through unchanged.
  EXPECT_EQ(run(" comment x\n comment\n comment ;+\nz").text, " comment x\n comment\n comment ;+\nz\n");
  const auto empty = run("");
  // An empty source still counts as one line, which is why it has an origin. A final newline
  // likewise leaves one more empty line behind it.
  EXPECT_EQ(empty.text, "\n");
  ASSERT_EQ(empty.origins.size(), 1u);
  EXPECT_EQ(*empty.origins[0].file, "s.asm");
  EXPECT_EQ(empty.origins[0].line, 1u);
  EXPECT_EQ(run("a\n").text, "a\n\n");
  // The $1A byte ends the source in the middle of a line: the text before it is kept, the rest of
  // that line and the lines after it are gone.
  EXPECT_EQ(run("1\n2\n3\nfour\x1atail\nfive").text, "1\n2\n3\nfour\n");
}

TEST_F(Pre, LocalLabelScopes) {
  // The label start opens scope 1, so both loops get different suffixes, and each jump follows the
  // one in its scope. _once is defined a single time and keeps its name.
  EXPECT_EQ(run("_loop nop\n jmp _loop\nstart:\n_loop nop\n jmp _loop\n_once nop").text,
            "_loop_F0 nop\n jmp _loop_F0\nstart:\n_loop_F1 nop\n jmp _loop_F1\n_once nop\n");
  // Instructions and directives in column 0 open no scope; a label does.
  EXPECT_EQ(run("_a\nnop\n_a\nlab\n_a").text, "_a_F0\nnop\n_a_F0\nlab\n_a_F1\n");
}

TEST_F(Pre, LineListEntries) {
  // The $1A byte cuts the second record after b and also discards the third. The literal is split
  // because the c would otherwise be read as part of the hex escape.
  const std::vector<DspLineRecord> records = {{"a", "x.asm", 7}, {"b\x1a" "c", "y.asm", 9}, {"d", "z.asm", 1}};
  DspDiagnosticSink s;
  const auto out = dsp_preprocess_line_list_with_symbols(records, "top.asm", false, {}, {}, s, mem);
  EXPECT_EQ(out.text, "a\nb\n");
  ASSERT_EQ(out.origins.size(), 2u);
  EXPECT_EQ(*out.origins[1].file, "y.asm");
  EXPECT_EQ(out.origins[1].line, 9u);
  // This variant is given no file system, so the include cannot be found. The sink is the one used
  // above, hence the look at its last entry.
  const auto mem_run = dsp_preprocess_source_in_memory(" include x.inc", "t.asm", false, {}, {}, s);
  EXPECT_EQ(s.diagnostics.back().message, "include file not found: x.inc");
  (void)mem_run;
}

TEST_F(Pre, MacrosAndDup) {
  // \1 and \a name the same argument by position and by name, a bare b works too, and the missing
  // second argument takes its default 5. \3 lies beyond the parameters and becomes empty.
  EXPECT_EQ(run("m macro a,b=5\n dc \\1,\\a,\\2,b,\\3.\n endm\n m 1").text, " dc 1,1,5,5,.\n");
  // An argument left empty keeps its place, so the 2 remains the second one.
  EXPECT_EQ(run("m macro a,b=5\n dc \\1:\\2\n endm\n m ,2").text, " dc :2\n");
  // \0 stands for the whole argument list, joined by commas without blanks, and needs no declared
  // parameters.
  EXPECT_EQ(run("m macro\n dc \\0\n endm\n m x0, y0, a").text, " dc x0,y0,a\n");
  // A bare parameter name must match a whole word, and a dot counts as part of the word, so abc
  // and ab.x stay.
  EXPECT_EQ(run("m macro ab\n dc abc,ab.x,ab\n endm\n m 9").text, " dc abc,ab.x,9\n");
  // \@ counts expansions. A local label defined in the body gets the same number as suffix, while
  // _y, which the body does not define, is left alone.
  EXPECT_EQ(run("m macro\nloop\\@ nop\n_x jmp _x\n jmp _y\n endm\n m\n m").text,
            "loop_0 nop\n_x_0 jmp _x_0\n jmp _y\nloop_1 nop\n_x_1 jmp _x_1\n jmp _y\n");
  // A macro that names itself does not recurse: the inner line is emitted as text.
  EXPECT_EQ(run("m macro\n m\n endm\n m").text, " m\n");
  // A label before a macro call is put on a line of its own ahead of the expansion.
  EXPECT_EQ(run("m macro\n nop\n endm\nstart m").text, "start\n nop\n");
  // In a dup block \@ is the number of the pass, starting at 0, and a count of 0 emits nothing.
  EXPECT_EQ(run(" dup 3\nx\\@\n endm\n dup 0\ny\n endm").text, "x_0\nx_1\nx_2\n");
  EXPECT_TRUE(errors().empty());
  run(" dup 65537\n nop\n endm\n dup -1\n nop\n endm");
  EXPECT_EQ(errors(), (V{"s.asm:1: error: dup count out of range", "s.asm:4: error: dup count out of range"}));
  // A block without endm runs to the end of the source and is still expanded. The error names the
  // line that opened it.
  EXPECT_EQ(run(" dup 2\n nop").text, " nop\n nop\n");
  EXPECT_EQ(errors(), (V{"s.asm:1: error: unterminated macro/dup (missing endm)"}));
  // name: macro inside a body does not nest; its endm closes the outer one.
  EXPECT_EQ(run("outer macro\ninner: macro\n endm\n dc 1\n endm\n outer").text, " dc 1\n endm\n");
  // The expansion gets the invocation's position.
  const auto pos = run("m macro\n nop\n endm\n\n m");
  ASSERT_EQ(pos.origins.size(), 2u);
  EXPECT_EQ(pos.origins[0].line, 4u);  // the empty line
  EXPECT_EQ(pos.origins[1].line, 5u);
}

TEST_F(Pre, ExpansionLimits) {
  std::string chain;
  for (int i = 0; i < 70; ++i) chain += fmt::format("m{} macro\n m{}\n endm\n", i, i + 1);
  chain += "m69 macro\n nop\n endm\n m0";
  run(chain);
  EXPECT_EQ(errors(), (V{fmt::format("s.asm:{}: error: macro/dup expansion too deep", 70 * 3 + 4)}));

  // Nested dups ask for 2.8e14 lines; the budget stops them, also when they
  // only set symbols, and also when few long lines fill the emitted text.
  EXPECT_EQ(kDspMaxHandledLines, 16777216u);
  EXPECT_EQ(kDspMaxEmittedBytes, 64u << 20);
  // Lowers the limits on the state before the run, so that the tests reach them quickly, and
  // returns how many lines were emitted up to the stop.
  const auto limited = [&](std::string_view source, std::uint64_t lines, std::uint64_t bytes) {
    sink = DspDiagnosticSink{};
    DspPreprocessorState state(sink, mem);
    state.max_handled_lines = lines;
    state.max_emitted_bytes = bytes;
    dsp_preprocess(state, split_source_lines(source, "s.asm"));
    return state.output.size();
  };
  // The first inner dup finishes after 65536 lines and the second uses up the budget. By then four
  // dup lines have been handled: the outer, the middle and the inner one twice. That leaves 100000
  // - 4 = 99996 lines of nop.
  EXPECT_EQ(limited(" dup 65536\n dup 65536\n dup 65536\n nop\n endm\n endm\n endm", 100000, 1u << 30), 99996u);
  EXPECT_EQ(errors(), (V{"s.asm:4: error: macro/dup expansion too large"}));
  // The set lines emit nothing, yet each one counts as handled, so the loop still ends.
  EXPECT_EQ(limited("X set 0\n dup 65536\n dup 65536\nX set X+1\n endm\n endm", 100000, 1u << 30), 0u);
  EXPECT_EQ(errors(), (V{"s.asm:4: error: macro/dup expansion too large"}));
  // Four lines take 88 bytes, and a fifth would make 110 and pass the limit of 100.
  EXPECT_EQ(limited(" dup 100\n dc 1,2,3,4,5,6,7,8,9\n endm", 100000, 100), 4u);  // 22 bytes each
  EXPECT_EQ(errors(), (V{"s.asm:2: error: macro/dup expansion too large"}));
  // 65536 is the largest accepted count, as 65537 is refused above, and it fits the default
  // budgets.
  run(" dup 65536\n nop\n endm");
  EXPECT_TRUE(errors().empty());
}

TEST_F(Pre, Includes) {
  write("/src/main.asm", "");
  write("/src/defs.inc", "here\n");
  write("/inc/defs.inc", "there\n");
  write("/inc/other.inc", "other\n");
  write("/inc/LOWER.S56", "lower\n");
  write("/inc/sub/nested.asm", "nested\n");
  write("/src/self.asm", " include self.asm\n");
  write("/src/loopa.asm", " include loopb.asm\n");
  write("/src/loopb.asm", " include loopa.asm\n");
  // A directory with a matching name must not be taken for an include file; the lookup of dir
  // below relies on this one.
  ASSERT_TRUE(mem.create_dir_all("/inc/dir.inc"));
  // The source poses as /src/main.asm, so /src is searched as the includer's directory and /inc as
  // the include path.
  const auto run_in = [&](std::string_view source) {
    sink = DspDiagnosticSink{};
    return dsp_preprocess_source(source, "/src/main.asm", false, {"/inc"}, {}, sink, mem);
  };
  // Both directories hold defs.inc, and the one beside the including file wins. The extra newline
  // comes from the empty last line of the included text.
  EXPECT_EQ(run_in(" include defs.inc").text, "here\n\n");
  EXPECT_EQ(run_in(" include 'other.inc'").text, "other\n\n");
  // Falls back to a search that ignores case and can supply the extension, which finds LOWER.S56.
  EXPECT_EQ(run_in(" include lower").text, "lower\n\n");
  // The directories x/y do not exist, so the bare file name is looked up instead. The next case
  // does the same for a path with a drive and backslashes.
  EXPECT_EQ(run_in(" include x/y/LOWER.s56").text, "lower\n\n");
  EXPECT_EQ(run_in(" include a:\\src\\lower.s56").text, "lower\n\n");
  EXPECT_EQ(run_in(" include sub/nested.asm").text, "nested\n\n");
  EXPECT_EQ(run_in(" include /inc/other.inc").text, "other\n\n");
  const auto origin = run_in("x\n include other.inc");
  ASSERT_EQ(origin.origins.size(), 3u);
  // The origin holds the resolved path, not the name as written in the include line.
  EXPECT_EQ(*origin.origins[1].file, "/inc/other.inc");
  EXPECT_EQ(origin.origins[1].line, 1u);
  EXPECT_TRUE(errors().empty());
  run_in(" include dir");
  EXPECT_EQ(errors(), (V{"/src/main.asm:1: error: include file not found: dir"}));
  run_in(" include ''");
  EXPECT_EQ(errors(), (V{"/src/main.asm:1: error: include file not found: "}));
  // The first include of self.asm is accepted. The one inside it is refused, so the error lies in
  // self.asm and not in main.asm.
  run_in(" include self.asm");
  EXPECT_EQ(errors(), (V{"/src/self.asm:1: error: circular include: self.asm"}));
  run_in(" include loopa.asm");
  EXPECT_EQ(errors(), (V{"/src/loopb.asm:1: error: circular include: loopa.asm"}));
  // The top file itself counts as open, and the different spelling of its path does not hide that.
  run_in(" include ./main.asm");
  EXPECT_EQ(errors(), (V{"/src/main.asm:1: error: circular include: ./main.asm"}));

  // A link to a file serves the exact lookup, not the listing of the
  // case-insensitive one.
  ASSERT_TRUE(mem.symlink_file("/inc/other.inc", "/inc/link.inc"));
  EXPECT_EQ(run_in(" include link.inc").text, "other\n\n");
  run_in(" include LINK");
  EXPECT_EQ(errors(), (V{"/src/main.asm:1: error: include file not found: LINK"}));

  // 65 nested includes: the 65th is refused at line 1 of its file.
  for (int i = 1; i <= 65; ++i) write(fmt::format("/deep/f{}.asm", i), fmt::format(" include f{}.asm\n", i + 1));
  // The last file exists, so the refusal above it can come from the depth alone.
  write("/deep/f66.asm", "bottom\n");
  sink = DspDiagnosticSink{};
  dsp_preprocess_source(" include f1.asm", "/deep/top.asm", false, {}, {}, sink, mem);
  EXPECT_EQ(errors(), (V{"/deep/f65.asm:1: error: macro/dup expansion too deep"}));

  // A block left open inside an included file takes the rest of it quietly.
  write("/src/open.inc", " dup 2\nx\n");
  // The body is x and the empty line after the final newline, and the dup writes both twice.
  EXPECT_EQ(run_in(" include open.inc").text, "x\n\nx\n\n");
  EXPECT_TRUE(errors().empty());
}

// Through the whole run: a diagnostic of an included file carries its file
// and line, and one in a macro body its invocation's.
TEST_F(Pre, PositionsThroughTheRun) {
  write("/p/inc.asm", " nop\n dc zz\n");
  DspAsmOptions options;
  options.format = DspOutputFormat::Bin;
  auto failed = dsp_assemble(" nop\n include inc.asm", "/p/main.asm", options, mem);
  ASSERT_FALSE(failed);
  ASSERT_EQ(failed.error().size(), 1u);
  EXPECT_EQ(failed.error()[0].text(), "/p/inc.asm:2: error: unresolved expression (undefined symbol)");
  failed = dsp_assemble("m macro\n dc )\n endm\n nop\n m", "/p/main.asm", options, mem);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error()[0].text(), "/p/main.asm:5: error: expected an expression");
}

}  // namespace
}  // namespace vq::dsp_asm

namespace vq::dsp_asm {
namespace {

// Runs with overridable predefinitions and can pass a list of names, which narrows an import to
// the symbols listed.
class StructImport : public ::testing::Test {
 protected:
  fs::MemFs mem = fs::MemFs::new_mem_fs();
  DspDiagnosticSink sink;

  DspPreprocessed run(std::string_view source, const DspSymbolList& symbols = {},
                      const std::vector<std::string>& names = {}) {
    sink = DspDiagnosticSink{};
    return dsp_preprocess_source(source, "s.asm", false, {}, DspPredefinitions{true, symbols, names}, sink, mem);
  }
};

TEST_F(StructImport, ScalesPrefixedSymbols) {
  // The entries are out of order on purpose of the checks below: output is sorted by name, T_X
  // lacks the prefix, and the negative S_NEG is left out.
  const DspSymbolList offsets = {{"S_SIZE", 12}, {"S_NEXT", 6}, {"T_X", 3}, {"S_NEG", -3}};
  EXPECT_EQ(run(" dsp_import_struct S_,3", offsets).text, "S_NEXT equ 2\nS_SIZE equ 4\n");
  // 6 is not divisible by 4, so S_NEXT is dropped rather than rounded.
  EXPECT_EQ(run(" dsp_import_struct S_ 4", offsets).text, "S_SIZE equ 3\n");
  // An undefined unit leaves the values unscaled, as do the units 1, 0 and -4 below.
  EXPECT_EQ(run(" dsp_import_struct S_,nothing", offsets).text, "S_NEXT equ 6\nS_SIZE equ 12\n");
  for (std::string_view unit : {"1", "0", "-4"}) {
    EXPECT_EQ(run(fmt::format(" dsp_import_struct S_,{}", unit), offsets).text, "S_NEXT equ 6\nS_SIZE equ 12\n");
  }
  // Of the defined texts, the decimal ones are imported, with or without a sign. The two hex
  // spellings are skipped.
  EXPECT_EQ(run(" define S_A 12\n define S_B +12\n define S_C 0x0C\n define S_D $0C\n dsp_import_struct S_,3").text,
            "S_A equ 4\nS_B equ 4\n");
  EXPECT_EQ(run(" dsp_import_struct S_,3", offsets, {"S_SIZE"}).text, "S_SIZE equ 4\n");
  // The import table's value is the one scaled, each time.
  EXPECT_EQ(run("S_V set 12\nS_V equ 99\n dsp_import_struct S_,3\n dsp_import_struct S_,3\n dc S_V").text,
            "12 equ 99\nS_V equ 4\nS_V equ 4\n dc 4\n");
  const auto lines = run("x\n dsp_import_struct S_,2", offsets);
  EXPECT_EQ(lines.text, "x\nS_NEXT equ 3\nS_SIZE equ 6\n");
  EXPECT_TRUE(lines.is_generated_line(2));
  EXPECT_TRUE(lines.is_generated_line(3));
  EXPECT_FALSE(lines.is_generated_line(1));
  EXPECT_TRUE(sink.diagnostics.empty());
  // A unit that cannot be parsed is an error, unlike one that is merely undefined.
  run(" dsp_import_struct S_,(");
  ASSERT_EQ(sink.diagnostics.size(), 1u);
  EXPECT_EQ(sink.diagnostics[0].message, "syntax error in preprocessor expression");
}

}  // namespace
}  // namespace vq::dsp_asm
