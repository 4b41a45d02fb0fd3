// Conditional blocks, loops, IRP and IRPC, GOTO and MEXIT as the passes run
// them: what each runs, the outcomes recorded for the pass driver, the loop
// limits and the statement budget.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "directive_source.hpp"
#include "test_support.hpp"
#include "vq/assembler/directives_flow.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/macro.hpp"

namespace vq::assembler {
namespace {

using testing::DirectiveSource;

// The integer encoder is not on this branch yet: bodies count their runs
// with the operandless LOCAL, which opens a new local scope each time.
std::uint64_t runs_of(const DirectiveSource& s) { return s.a.exec.local_scope_counter; }

TEST(FlowDirectives, LoopsRunTheirBodiesAsTheirConditionsSay) {
  struct Case {
    AsmDialect dialect;
    const char* source;
    std::uint32_t runs;
    std::vector<std::uint8_t> outcomes;
  };
  const Case cases[] = {
      // Zero runs and one outcome.
      {AsmDialect::Genpc, " while 0 {\n local\n }\n", 0, {0}},
      // At least once; the outcome is whether the loop goes on.
      {AsmDialect::Vasm, " repeat\n local\n until 1\n", 1, {0}},
      {AsmDialect::Devpac3, " rept 3\n local\n endr\n", 3, {}},
      {AsmDialect::Devpac3, " rept 0\n local\n endr\n", 0, {}},
      {AsmDialect::Devpac3, " rept -2\n local\n endr\n", 0, {}},
      {AsmDialect::Devpac3, " ifne 1\n local\n local\n else\n local\n endc\n", 2, {1}},
      {AsmDialect::Devpac3, " ifne 0\n local\n local\n else\n local\n endc\n", 1, {0}},
  };
  for (const Case& c : cases) {
    DirectiveSource s(c.source, c.dialect);
    s.run();
    EXPECT_EQ(runs_of(s), c.runs) << c.source;
    EXPECT_EQ(s.outcomes(), c.outcomes) << c.source;
    EXPECT_TRUE(s.messages().empty()) << c.source << s.messages().front();
    EXPECT_TRUE(s.a.exec.frames.empty()) << c.source;
    EXPECT_TRUE(s.a.exec.loop_contexts.empty()) << c.source;
  }
}

// Exactly 10000 iterations, then one report; every iteration's outcome is
// recorded.
TEST(FlowDirectives, LoopsStopAtTheirLimit) {
  struct Case {
    AsmDialect dialect;
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {AsmDialect::Vasm, " repeat\n local\n until 0\n", "REPEAT … UNTIL iteration limit exceeded"},
      {AsmDialect::Genpc, " while 1 {\n local\n }\n", "WHILE iteration limit exceeded"},
  };
  for (const Case& c : cases) {
    DirectiveSource s(c.source, c.dialect);
    s.run();
    EXPECT_EQ(runs_of(s), kMaxLoopIterations) << c.source;
    EXPECT_EQ(s.messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(s.sink.records.at(0).category, DiagnosticCategory::MacroError);
    const std::vector<std::uint8_t> outcomes = s.outcomes();
    ASSERT_EQ(outcomes.size(), kMaxLoopIterations);
    EXPECT_TRUE(std::all_of(outcomes.begin(), outcomes.end(), [](std::uint8_t o) { return o == 1; }));
  }
}

TEST(FlowDirectives, ReptCountLimit) {
  DirectiveSource over(" rept $100001\n local\n endr\n", AsmDialect::Devpac3);
  over.run();
  EXPECT_EQ(runs_of(over), 0u);
  EXPECT_EQ(over.messages(), std::vector<std::string>{"REPT count too large"});
  // The largest count runs; an empty body shows it in the unique-label
  // counter, advanced before every repetition but the first.
  DirectiveSource largest(" rept $100000\n endr\n", AsmDialect::Devpac3);
  largest.run();
  EXPECT_TRUE(largest.messages().empty());
  EXPECT_EQ(largest.a.macros.expansion_number, 0xFFFFFu);
}

// Nested loops multiply; every iteration counts against the pass's
// statement budget, which stops them all with one report.
TEST(FlowDirectives, IterationsSpendTheStatementBudget) {
  DirectiveSource s(" while 1 {\n while 1 {\n }\n }\n", AsmDialect::Genpc);
  s.a.exec.executed_statements = kExecutedStatementLimit - 100;
  s.run();
  EXPECT_EQ(s.messages(), std::vector<std::string>{std::string(kExecutedStatementLimitMessage)});
  EXPECT_LT(s.outcomes().size(), 100u);
}

// A condition on a symbol that is not defined yet is false in the first
// pass; once the symbol has a value the final pass decides otherwise, and
// the records say so.
TEST(FlowDirectives, OutcomesOfBothPassesAreRecorded) {
  DirectiveSource s(" ifne later\n local\n endc\n", AsmDialect::Devpac3);
  s.run(false);
  EXPECT_EQ(runs_of(s), 0u);
  EXPECT_EQ(s.outcomes(false), std::vector<std::uint8_t>{0});
  symtab_insert(s.a.symbols, "later", 1, SymbolSection::absolute(), false);
  s.a.exec.top_level_counter = 0;  // as every pass starts
  s.run(true);
  EXPECT_EQ(runs_of(s), 1u);
  EXPECT_EQ(s.outcomes(true), std::vector<std::uint8_t>{1});
  EXPECT_FALSE(pass_records_equal(s.a.exec.first_pass_records, s.a.exec.final_pass_records, 1));
  // The final pass keeps the outcome under the block's loop context: the
  // frame of the statement at the top level.
  const ExpansionPath key{{0, s.statements[0].start, s.statements[0].end, 0}};
  ASSERT_TRUE(s.a.exec.outcomes.contains(key));
  EXPECT_EQ(s.a.exec.outcomes.at(key), 1);
}

// A long ELSEIF chain nests one conditional per arm; it runs on a small
// stack, every arm's outcome recorded in order, the last arm taken.
TEST(FlowDirectives, ElseIfChainsAreWalkedWithoutRecursion) {
  constexpr int kArms = 4000;
  std::string text = " ifne 0\n local\n";
  for (int i = 1; i < kArms; ++i) text += fmt::format(" elseif {}\n local\n", i == kArms - 1 ? 1 : 0);
  text += " endc\n";
  DirectiveSource s(text, AsmDialect::Devpac3);
  ASSERT_TRUE(testing::run_on_small_stack([&] { s.run(); }));
  EXPECT_EQ(runs_of(s), 1u);
  const std::vector<std::uint8_t> outcomes = s.outcomes();
  ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kArms));
  EXPECT_EQ(outcomes.back(), 1);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 0), kArms - 1);
  EXPECT_TRUE(s.a.exec.frames.empty());
  EXPECT_TRUE(s.a.exec.loop_contexts.empty());
}

TEST(FlowDirectives, IrpAndIrpcRunOneInstancePerValue) {
  struct Case {
    const char* source;
    std::vector<std::string> printed;
  };
  const Case cases[] = {
      {" irp v,ab,c\n print \"<\\v>\"\n endr\n", {"<ab>", "<c>"}},
      {" irpc c,127\n print \"\\c\"\n endr\n", {"1", "2", "7"}},
      // The body is taken from the start of its first line, which a lone
      // carriage return ends as well as a line feed.
      {"x equ 1\r irp v,ab,c\r print \"<\\v>\"\r endr\r", {"<ab>", "<c>"}},
      {"x equ 1\r\n irp v,ab\r\nl: print \"<\\v>\"\r\n endr\r\n", {"<ab>"}},
  };
  for (const Case& c : cases) {
    DirectiveSource s(c.source);
    s.run();
    EXPECT_TRUE(s.messages().empty()) << c.source << s.messages().front();
    EXPECT_EQ(s.a.exec.message_queue, c.printed) << c.source;
    std::size_t instances = 0;
    for (const PassRecord& r : s.a.exec.first_pass_records) instances += r.kind == pass_record::kExpansionInstance;
    EXPECT_EQ(instances, c.printed.size()) << c.source;
    EXPECT_EQ(s.a.exec.repeat_nesting, 0u);
  }
}

// Expansion text past 8 MiB is refused before any instance runs.
TEST(FlowDirectives, IrpRefusedPastTheExpansionBudget) {
  DirectiveSource s(" irp v,a,b\n print \"\\v\"\n endr\n");
  s.a.expansions.total = 0x800000 - 8;
  s.run();
  EXPECT_EQ(s.messages(), std::vector<std::string>{"macro/REPT/IRP/IRPC expansion too large"});
  EXPECT_TRUE(s.a.exec.message_queue.empty());
  // Later requests are refused without a second message.
  s.run();
  EXPECT_EQ(s.messages().size(), 1u);
}

// MEXIT inside a REPEAT that runs in a macro ends the loop and the rest of
// the macro; the macro call clears the stop for what follows it. (The call
// is the FAIL hook's: instruction-form calls need the integer encoder.)
TEST(FlowDirectives, MexitEndsTheLoopAndTheMacro) {
  DirectiveSource s(" fail \"x\"\n local\n");
  define_macro(s.a.macros, "fail", " repeat\n local\n mexit\n local\n until 0\n local\n", {}, {}, {},
               MacroKind::Block);
  s.run();
  EXPECT_EQ(runs_of(s), 2u);
  for (const std::string& m : s.messages()) ADD_FAILURE() << m;
  EXPECT_FALSE(s.a.exec.stop);
}

// Outside expansions GOTO and MEXIT do nothing but report, at the level of
// their category (off unless asked for).
TEST(FlowDirectives, GotoAndMexitOutsideExpansions) {
  for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{1}}) {
    DirectiveSource s(" goto there\n mexit\n local\n", AsmDialect::Rmac, {},
                      testing::levels_with(DiagnosticCategory::ParserHeuristic, level));
    s.run();
    EXPECT_EQ(runs_of(s), 1u);
    EXPECT_FALSE(s.a.exec.pending_goto);
    EXPECT_FALSE(s.a.exec.stop);
    if (level == 0) {
      EXPECT_TRUE(s.messages().empty());
    } else {
      EXPECT_EQ(s.messages(),
                (std::vector<std::string>{"GOTO there outside macro expansion", "MEXIT/EXITM outside macro expansion"}));
    }
  }
}

// Through the pass driver. A condition on a symbol defined further down is
// false in the first pass and true in the last; the driver sees the outcomes
// differ and runs again, so the reference before the block and the label
// after it agree. MEXIT in a REPEAT of a macro ends the loop and the macro,
// not what follows the call.
TEST(FlowDirectives, AssembledOutcomesAndExits) {
  struct Case {
    AsmDialect dialect;
    const char* source;
    std::vector<std::uint8_t> image;
  };
  const Case cases[] = {
      {AsmDialect::Devpac3, " dc.l lab\n ifne later\n dc.w 1\n endc\nlab:\nlater equ 1\n", {0, 0, 0, 6, 0, 1}},
      {AsmDialect::Devpac3, " dc.l lab\n ifeq later\n dc.w 1\n endc\nlab:\nlater equ 1\n", {0, 0, 0, 4}},
      {AsmDialect::Vasm,
       "m macro\n repeat\n dc.b 1\n mexit\n dc.b 2\n until 0\n dc.b 3\n endm\n m\n dc.b 4\n", {1, 4}},
  };
  for (const Case& c : cases) {
    AsmOptions o = testing::fully_optimised();
    o.dialect = c.dialect;
    o.output_kind = AsmOutputKind::Raw;
    const auto bytes = assemble_source(c.source, "t.s", o);
    ASSERT_TRUE(bytes) << c.source << bytes.error().front().message;
    EXPECT_EQ(*bytes, c.image) << c.source;
  }
}

TEST(FlowDirectives, ReptCountsAsTheirValuesGiveThem) {
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_EQ(eval_rept_count(ExprValue::integer(7), true, sink, "t.s", 0, 1), (std::pair<bool, std::int64_t>{true, 7}));
  EXPECT_EQ(eval_rept_count(ExprValue::pending(), false, sink, "t.s", 0, 1), (std::pair<bool, std::int64_t>{false, 0}));
  EXPECT_TRUE(sink.records.empty());
  EXPECT_EQ(eval_rept_count(ExprValue::pending(), true, sink, "t.s", 0, 1), (std::pair<bool, std::int64_t>{false, 0}));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "forward REPT count must resolve to an absolute integer");
  EXPECT_EQ(limit_rept_count(kMaxReptCount, sink, "t.s", 0, 1), kMaxReptCount);
  EXPECT_EQ(sink.records.size(), 1u);
}

}  // namespace
}  // namespace vq::assembler
