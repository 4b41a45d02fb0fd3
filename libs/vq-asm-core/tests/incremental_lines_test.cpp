// Line-by-line assembly: when a fed statement runs, what the change counter
// says about it, the frontier assembly and its cache, the dead record after
// an error, and whole sources fed one line at a time.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/incremental.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/sections.hpp"
#include "vq/testing/support.hpp"

namespace vq::assembler {
namespace {

AsmOptions in_dialect(AsmDialect dialect) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = dialect;
  o.output_kind = AsmOutputKind::Raw;
  return o;
}

struct Lines {
  explicit Lines(AsmDialect dialect = AsmDialect::Devpac3) : Lines(in_dialect(dialect)) {}
  explicit Lines(const AsmOptions& options) : inc(new_incremental_assembler(fs, "t.s", options)) {}
  void feed(std::string_view line) { feed_source_line(inc, line, false); }
  const AsmSymbol* symbol(std::string_view name) const { return find_symbol(inc.assembler.symbols, name); }
  std::vector<std::uint8_t> text() const {
    const SectionImage image = section_image_bytes(inc.assembler.text);
    return {image.bytes.begin(), image.bytes.end()};
  }
  std::string first_error() const { return inc.errors.empty() ? std::string() : inc.errors.front().message; }

  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  IncrementalAssembler inc;
};

TEST(IncrementalLines, EachEquateRunsWhenItsLineIsFed) {
  Lines t;
  t.feed("a equ 1");
  ASSERT_NE(t.symbol("a"), nullptr);
  EXPECT_EQ(t.symbol("a")->value, 1u);
  EXPECT_EQ(t.symbol("b"), nullptr);
  EXPECT_EQ(t.inc.change_counter, 2u);  // the statement began and completed
  EXPECT_TRUE(t.inc.statement_text.empty());
  t.feed("b equ a+1");
  ASSERT_NE(t.symbol("b"), nullptr);
  EXPECT_EQ(t.symbol("b")->value, 2u);
  EXPECT_EQ(t.inc.change_counter, 4u);
  EXPECT_EQ(t.inc.pending_text, "a equ 1\nb equ a+1\n");
  EXPECT_TRUE(t.inc.errors.empty()) << t.first_error();
}

TEST(IncrementalLines, AMacroFedByLinesIsDefinedAtItsEndAndThenCalled) {
  Lines t;
  t.feed("twice macro");
  t.feed(" dc.w \\1,\\1");
  EXPECT_FALSE(macro_table_contains(t.inc.assembler.macros, "twice"));
  EXPECT_EQ(t.inc.block_flag, 1);
  EXPECT_EQ(t.inc.statement_text, "twice macro\n dc.w \\1,\\1\n");
  t.feed(" endm");
  EXPECT_TRUE(macro_table_contains(t.inc.assembler.macros, "twice"));
  EXPECT_EQ(t.inc.block_flag, 0);
  EXPECT_TRUE(t.text().empty());
  t.feed(" twice 7");
  EXPECT_EQ(t.text(), (std::vector<std::uint8_t>{0, 7, 0, 7}));
  EXPECT_TRUE(t.inc.errors.empty()) << t.first_error();
}

// The change counter moves by the table of words that may change what a
// block means; a line counts at most once for them.
TEST(IncrementalLines, TheChangeCounterFollowsTheStructureWords) {
  struct Step {
    std::string_view line;
    std::uint64_t raised_by;
  };
  const Step steps[] = {
      {"m macro", 2},         // a statement begins; a structure word
      {" dc.w 1", 0},         // inside the block, nothing structural
      {" x = 1", 1},          // an assignment inside the block
      {" nop ; endc_at", 0},  // a longer word is no keyword
      {" nop ; rept", 1},     // a keyword
      {" nop ; if else endc", 1},  // three keywords, counted once
      {" endm", 2},           // a structure word; the statement completes
      {" m", 3},              // begins, names a macro, completes
      {" ifne 1", 1},         // a conditional outside a block only begins
      {" dc.w 2", 0},
      {" endc", 1},           // completes
      {" nop", 2},
  };
  Lines t;
  std::uint64_t before = t.inc.change_counter;
  for (const Step& s : steps) {
    t.feed(s.line);
    EXPECT_EQ(t.inc.change_counter - before, s.raised_by) << s.line;
    before = t.inc.change_counter;
  }
  EXPECT_TRUE(t.inc.errors.empty()) << t.first_error();
  // The call of m, the conditional block, the nop.
  EXPECT_EQ(t.text(), (std::vector<std::uint8_t>{0, 1, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71, 0, 2, 0x4E, 0x71}));
}

TEST(IncrementalLines, TheFrontierLabelAvoidsEveryTextOfThePendingText) {
  const std::string base = "__vq_host_frontier";
  struct Case {
    std::string text;
    std::size_t underscores;
  };
  const Case cases[] = {
      {"", 0},
      {"frontier: __vq_host_fronti", 0},
      {base, 1},
      {fmt::format(" x {}___ y {}_\n", base, base), 4},
      // The second occurrence starts inside the run behind the first.
      {base + base, 3},
      {"_" + base + std::string(100000, '_'), 100001},
  };
  for (const Case& c : cases) {
    const std::string label = frontier_label(c.text);
    EXPECT_EQ(label, base + std::string(c.underscores, '_')) << c.text.substr(0, 60);
    EXPECT_EQ(c.text.find(label), std::string::npos);
  }
}

// The frontier assembly runs the pending text with the statement still
// being collected: here a conditional block the host has not closed.
TEST(IncrementalLines, TheFrontierAssemblyReachesTheEndOfAnOpenBlock) {
  Lines t;
  t.feed("a equ 1");
  t.feed(" ifeq a-1");
  t.feed("b equ 2");
  EXPECT_EQ(t.symbol("b"), nullptr);
  const AssemblerCheckpoint c = assemble_to_frontier(t.inc);
  EXPECT_TRUE(t.inc.errors.empty()) << t.first_error();
  EXPECT_TRUE(c.symbols.contains("a"));
  EXPECT_TRUE(c.symbols.contains("b"));
  EXPECT_FALSE(c.symbols.contains(frontier_label(t.inc.pending_text)));
  // The persistent state is not touched.
  EXPECT_EQ(t.symbol("b"), nullptr);
  EXPECT_EQ(t.inc.statement_text, " ifeq a-1\nb equ 2\n");
}

// A frontier text the source itself uses must not stop the assembly there.
TEST(IncrementalLines, AFrontierTextInTheSourceTakesOneMoreUnderscore) {
  Lines t;
  t.feed("__vq_host_frontier equ 5");
  t.feed(" ifne 1");
  t.feed("after equ 6");
  EXPECT_EQ(frontier_label(t.inc.pending_text), "__vq_host_frontier_");
  const AssemblerCheckpoint c = assemble_to_frontier(t.inc);
  ASSERT_TRUE(c.symbols.contains("__vq_host_frontier"));
  EXPECT_EQ(c.symbols.at("__vq_host_frontier").value, 5u);
  EXPECT_TRUE(c.symbols.contains("after"));
}

TEST(IncrementalLines, ASecondFrontierWithoutNewLinesIsTheCachedOne) {
  Lines t;
  t.feed(" ifne 1");
  t.feed("x equ 1");
  const AssemblerCheckpoint first = assemble_to_frontier(t.inc);
  ASSERT_TRUE(first.symbols.contains("x"));
  ASSERT_TRUE(t.inc.cached_frontier.has_value());
  // Marked, so that an assembly made again would not have it.
  t.inc.cached_frontier->rs_names.insert("cached");
  EXPECT_TRUE(assemble_to_frontier(t.inc).rs_names.contains("cached"));
  t.feed("y equ 2");
  const AssemblerCheckpoint next = assemble_to_frontier(t.inc);
  EXPECT_FALSE(next.rs_names.contains("cached"));
  EXPECT_TRUE(next.symbols.contains("y"));
}

// With no statement in progress the persistent state is the answer, and no
// assembly runs.
TEST(IncrementalLines, WithoutAStatementInProgressTheStateIsTheFrontier) {
  Lines t;
  t.feed("x equ 3");
  define_assigned(t.inc.assembler.symbols, "own", 1, SymbolSection::absolute(), 0, 0);
  const AssemblerCheckpoint c = assemble_to_frontier(t.inc);
  EXPECT_TRUE(c.symbols.contains("x"));
  EXPECT_TRUE(c.symbols.contains("own"));
  EXPECT_FALSE(t.inc.cached_frontier.has_value());
}

// An error ends the record: later lines are not taken, and the frontier is
// the state as the error left it.
TEST(IncrementalLines, AfterAnErrorFurtherLinesChangeNothing) {
  struct Case {
    const char* name;
    std::string_view line;
    std::string_view error;
  };
  const Case cases[] = {
      {"execution", "\tds.l $1000001", "DS reservation too large"},
      {"syntax", " dc.w (1", "expected ')'"},
      // The scanner refuses the line; no later line could mend it.
      {"scan", " dc.l 99999999999999999999999", "integer literal out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines t;
    t.feed("a equ 1");
    t.feed(c.line);
    ASSERT_FALSE(t.inc.errors.empty());
    EXPECT_EQ(t.first_error(), c.error);
    const std::string pending = t.inc.pending_text;
    const std::uint64_t counter = t.inc.change_counter;
    const std::size_t errors = t.inc.errors.size();
    for (std::string_view more : {"b equ 2", " ifne 1", " dc.w 5"}) t.feed(more);
    EXPECT_EQ(t.inc.pending_text, pending);
    EXPECT_EQ(t.inc.change_counter, counter);
    EXPECT_EQ(t.inc.errors.size(), errors);
    EXPECT_EQ(t.symbol("b"), nullptr);
    EXPECT_TRUE(t.inc.statement_text.empty());
    EXPECT_FALSE(assemble_to_frontier(t.inc).symbols.contains("b"));
  }
}

// The front end's one-line entry hands the labels of a conditional line to
// the record, which defines them.
TEST(IncrementalLines, TheOneLineEntryFeedsTheLabelsOfAConditionalLine) {
  Lines t;
  const IncrementalLine line = parse_incremental_line(incremental_line_view(t.inc), "here endc", true);
  EXPECT_EQ(line.cls, 2);
  EXPECT_EQ(t.inc.pending_text, "here: \n");
  EXPECT_NE(t.symbol("here"), nullptr);
}

// A waiting macro definition needs the frontier for the names, once per
// feed version.
TEST(IncrementalLines, VisibleMacroNamesComeFromTheFrontier) {
  Lines t;
  for (std::string_view line : {"first macro", " nop", " endm", " ifne 1", "second macro", " nop", " endm"}) {
    t.feed(line);
  }
  EXPECT_EQ(collect_macro_names(t.inc), std::set<std::string>{"FIRST"});
  EXPECT_EQ(visible_macro_names(t.inc), (std::set<std::string>{"first", "second"}));
  EXPECT_TRUE(t.inc.errors.empty()) << t.first_error();
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fed one line at a time, a source gives the bytes of its whole-text
// assembly. Its references point backwards only: the persistent state runs
// the first pass, which lays out forward references before the layout
// driver settles them.
void expect_same_bytes_as_whole_text(const std::string& source, const AsmOptions& options) {
  const AsmBytesResult whole = assemble_source(source, "t.s", options);
  ASSERT_TRUE(whole.has_value()) << whole.error().front().message;
  ASSERT_FALSE(whole->empty());
  Lines t(options);
  std::istringstream lines(source);
  std::size_t n = 0;
  for (std::string line; std::getline(lines, line);) {
    t.feed(line);
    ++n;
    ASSERT_TRUE(t.inc.errors.empty()) << "line " << n << " " << line << ": " << t.first_error();
  }
  EXPECT_TRUE(t.inc.statement_text.empty());
  EXPECT_EQ(t.text(), *whole);
}

// The assembled instruction corpus of the decoder's tests, in GNU syntax.
TEST(IncrementalLines, TheDecoderCorpusFedLineByLineGivesTheWholeTextBytes) {
  const std::string source = read_text(vq::testing::source_dir() / "libs/vq-680x0/tests/corpus/m68000.s");
  ASSERT_GT(source.size(), 10000u);
  expect_same_bytes_as_whole_text(source, in_dialect(AsmDialect::Gas));
}

// Labels, equates, loops back, a macro defined over several lines and
// called, and conditional blocks: some hundreds of lines.
TEST(IncrementalLines, AGeneratedSourceFedLineByLineGivesTheWholeTextBytes) {
  std::string source = "push macro\n move.l \\1,-(sp)\n endm\nstart:\n";
  for (int i = 0; i < 60; ++i) {
    source += fmt::format("lab{}: moveq #{},d{}\n", i, i, i % 8);
    source += fmt::format("v{} equ {}*3\n", i, i);
    source += fmt::format(" dc.w v{}\n", i);
    source += fmt::format(" push d{}\n", i % 8);
    source += fmt::format(" dbra d{},lab{}\n", i % 8, i / 2);
    if (i % 7 == 0) source += fmt::format(" ifne v{}&2\n nop\n else\n rts\n endc\n", i);
  }
  source += " bra start\n";
  expect_same_bytes_as_whole_text(source, in_dialect(AsmDialect::Devpac3));
}

}  // namespace
}  // namespace vq::assembler
