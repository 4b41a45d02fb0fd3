// Macro definitions into the macro table, and the statements of expansion
// bodies with RMAC-style GOTO, its limits and its records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "test_support.hpp"
#include "vq/assembler/expansion.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/macro_definition.hpp"
#include "vq/assembler/rmac_goto.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using K = StatementKindCode;

AsmOptions dialect_options(AsmDialect d) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = d;
  return o;
}

// A brace-delimited (range) body over `text`, its statements given.
MacroDefinitionRecord range_definition(std::string_view text, std::string_view body, bool labelled_first) {
  MacroDefinitionRecord d;
  d.brace = true;
  // The offsets come from the first place where the body occurs, so it must be present in the
  // text, and a shorter body must not also match earlier. close is one past the last byte.
  d.open = static_cast<std::uint32_t>(text.find(body));
  d.close = d.open + static_cast<std::uint32_t>(body.size());
  AsmStatement first(K::Instruction, d.open, d.close);
  // Only the presence of the label matters to the caller; the single statement spans the whole
  // body either way.
  if (labelled_first) {
    AsmLabel l;
    l.name = "lab";
    first.label = l;
  }
  d.body.push_back(std::move(first));
  return d;
}

TEST(MacroDefinition, RangeBodies) {
  Fresh f;
  f.a.current_source_text = "m {\nmove d0,d1\n}\nn {\nlab: nop}\no {  \t \n}\n";
  // The view looks at the fixture's own text, so the offsets found in it fit the text that
  // macro_body_text cuts from.
  const std::string_view text = f.a.current_source_text;
  // Without a label the body gets a leading blank, because a word in the first column could be
  // read as a label. The labelled body below stays in the first column and only gains its missing
  // line end.
  EXPECT_EQ(macro_body_text(f.a, range_definition(text, "move d0,d1\n", false)), " move d0,d1\n");
  EXPECT_EQ(macro_body_text(f.a, range_definition(text, "lab: nop", true)), "lab: nop\n");
  EXPECT_EQ(macro_body_text(f.a, range_definition(text, "  \t \n", false)), "");
  // This body begins with a line end, so its first line is empty and no blank is put in front.
  MacroDefinitionRecord indented = range_definition(text, "\nmove d0,d1\n", false);
  EXPECT_EQ(macro_body_text(f.a, indented), "\nmove d0,d1\n");
  MacroDefinitionRecord past = range_definition(text, "lab: nop", true);
  // Both offsets lie far behind the end of the source; the result must be an empty body, not a
  // read out of range.
  past.open = 1000;
  past.close = 2000;
  EXPECT_EQ(macro_body_text(f.a, past), "");
}

TEST(MacroDefinition, StatementBodiesFromTheParser) {
  const testing::ParsedText parsed =
      testing::parse_text("sum macro\n lab move.l \\1,d0\n  add.l \\2,d0\n endm\n", AsmDialect::Devpac3);
  ASSERT_EQ(parsed.result.statements.size(), 1u) << parsed.statements();
  const AsmStatement& s = parsed.result.statements[0];
  const auto& record = *std::get<MacroDefinitionPayload>(s.payload).record;
  Fresh f;
  // The parsed record describes places in this source, so the fixture must hold the same text
  // before the definition is executed.
  f.a.current_source_text = *parsed.source;
  execute_macro_definition(f.a, s, record);
  ASSERT_TRUE(macro_table_contains(f.a.macros, "sum"));
  const MacroDef& def = f.a.macros.definitions.at("sum");
  // The lines are taken over as written, with their indentation and the \1 and \2 references
  // unresolved; the endm line is not part of the body.
  EXPECT_EQ(def.body, " lab move.l \\1,d0\n  add.l \\2,d0\n");
}

TEST(MacroDefinition, NameLocalsAndStyle) {
  struct Case {
    AsmDialect dialect;
    MacroKind kind;
  };
  for (const Case c : {Case{AsmDialect::Gas, MacroKind::Named}, Case{AsmDialect::Rmac, MacroKind::Block},
                       Case{AsmDialect::Devpac3, MacroKind::Line}}) {
    Fresh f(dialect_options(c.dialect));
    // The record carries no name, so the name has to come from the label of the statement. The
    // names of both LocalNames statements are joined in body order, and the dialect alone decides
    // the kind.
    MacroDefinitionRecord d;
    AsmStatement local_ab(K::LocalNames, 0, 1);
    local_ab.payload = OwnedNamesPayload{{"a", "b"}};
    AsmStatement local_c(K::LocalNames, 2, 3);
    local_c.payload = OwnedNamesPayload{{"c"}};
    d.body.push_back(std::move(local_ab));
    d.body.push_back(std::move(local_c));
    AsmStatement statement(K::MacroDefinition, 0, 4);
    AsmLabel l;
    l.name = "fromlabel";
    statement.label = l;
    execute_macro_definition(f.a, statement, d);
    ASSERT_TRUE(f.a.macros.definitions.contains("fromlabel"));
    const MacroDef& def = f.a.macros.definitions.at("fromlabel");
    EXPECT_EQ(def.locals, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(def.kind, c.kind);
  }
}

// Each hand-made statement covers one position, and the tests pass its index in the body as that
// position. A reported start or region bound can therefore be read as a statement index.
AsmStatement goto_label(std::string_view name, std::uint32_t at) {
  AsmStatement s(K::ColonLabel, at, at + 1);
  s.payload = TextPayload{name};
  return s;
}
AsmStatement goto_statement(std::string_view target, std::uint32_t at) {
  AsmStatement s(K::Goto, at, at + 1);
  s.payload = TextPayload{target};
  return s;
}
// A statement that does nothing and says nothing.
AsmStatement quiet(std::uint32_t at) { return AsmStatement(K::End, at, at + 1); }

struct Body {
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // The bodies run as if inside an expansion, not at the top level, so the depth is set before the
  // first statement is executed.
  Body() { f.a.exec.expansion_depth = 1; }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
    return out;
  }
};

TEST(RmacGoto, BackwardLoopStopsAtTheLimitOnce) {
  Body b;
  std::vector<AsmStatement> body;
  body.push_back(goto_label("top", 0));
  body.push_back(goto_statement("top", 1));
  // The label and the GOTO take turns, so 10000 executed statements are 5000 rounds. The limit
  // counts statements, not jumps.
  execute_rmac_goto(b.f.a, body, false, b.sink);
  EXPECT_EQ(b.f.a.exec.executed_statements, 10000u);
  EXPECT_EQ(b.messages(), std::vector<std::string>{"RMAC GOTO iteration limit exceeded"});
  EXPECT_EQ(b.f.a.exec.top_level_counter, 10000u);  // a backward jump keeps the numbers
}

TEST(RmacGoto, PlainBodyOverTheLimit) {
  Body b;
  std::vector<AsmStatement> body;
  // One statement more than the limit and no GOTO at all: straight bodies are counted too. Indices
  // 0 to 9999 run, and the message points at index 10000, the first one refused.
  for (std::uint32_t k = 0; k < 10001; ++k) body.push_back(quiet(k));
  execute_rmac_goto(b.f.a, body, false, b.sink);
  EXPECT_EQ(b.f.a.exec.executed_statements, 10000u);
  ASSERT_EQ(b.sink.records.size(), 1u);
  EXPECT_EQ(b.sink.records[0].message, "RMAC GOTO iteration limit exceeded");
  EXPECT_EQ(b.sink.records[0].start, 10000u);
  EXPECT_EQ(b.sink.records[0].category, DiagnosticCategory::MacroError);
}

TEST(RmacGoto, ForwardJumpKeepsTheNumberingAndIsLogged) {
  for (const bool final_pass : {false, true}) {
    Body b;
    std::vector<AsmStatement> body;
    body.push_back(goto_statement("skip", 0));
    for (std::uint32_t k = 1; k <= 3; ++k) body.push_back(quiet(k));
    body.push_back(goto_label("skip", 4));
    body.push_back(quiet(5));
    execute_rmac_goto(b.f.a, body, final_pass, b.sink);
    EXPECT_TRUE(b.sink.records.empty());
    EXPECT_EQ(b.f.a.exec.executed_statements, 3u);  // the three skipped ones never ran
    // Three statements ran and three were skipped, and the skipped ones still advance the counter:
    // 3 + 3 = 6. Numbers after the jump thus stay the same as in a run without it.
    EXPECT_EQ(b.f.a.exec.top_level_counter, 6u);     // as without the jump
    // The skipped range is logged in the final pass only. Its upper end is excluded: 1 to 4 covers
    // the statements 1, 2 and 3, and 4 is the label itself.
    ASSERT_EQ(b.f.a.exec.regions_a.size(), final_pass ? 1u : 0u);
    if (final_pass) {
      EXPECT_EQ(b.f.a.exec.regions_a[0].low, 1);
      EXPECT_EQ(b.f.a.exec.regions_a[0].high, 4);
    }
  }
}

TEST(RmacGoto, DuplicateLabelsTakeTheLater) {
  Body b;
  std::vector<AsmStatement> body;
  body.push_back(goto_statement("l", 0));
  body.push_back(goto_label("l", 1));
  body.push_back(quiet(2));
  body.push_back(goto_label("l", 3));
  execute_rmac_goto(b.f.a, body, false, b.sink);
  // The jump goes from index 0 straight to index 3. Had the earlier label won, all four statements
  // would have run.
  EXPECT_EQ(b.f.a.exec.executed_statements, 2u);  // the GOTO and the later label
}

// A target this body does not hold leaves it for the enclosing body; one no
// body holds is reported at the call.
TEST(RmacGoto, TargetsOfEnclosingBodiesAndUndefinedOnes) {
  Body b;
  std::vector<AsmStatement> inner;
  inner.push_back(goto_statement("outer", 0));
  inner.push_back(quiet(1));
  // No label here is called outer, so the GOTO stores the name in pending_goto and ends the body;
  // the statement at index 1 is not run.
  execute_rmac_goto(b.f.a, inner, true, b.sink);
  EXPECT_EQ(b.f.a.exec.pending_goto, "outer");
  EXPECT_EQ(b.f.a.exec.executed_statements, 1u);
  ASSERT_EQ(b.f.a.exec.regions_b.size(), 1u);  // the body was left early
  // The range starts at the first statement that was not run.
  EXPECT_EQ(b.f.a.exec.regions_b[0].low, 1);

  report_undefined_goto(b.f.a, 40, 44, b.sink);
  EXPECT_EQ(b.messages(), std::vector<std::string>{"undefined GOTO target 'outer'"});
  EXPECT_EQ(b.sink.records[0].start, 40u);
  EXPECT_FALSE(b.f.a.exec.pending_goto.has_value());
  // The first report cleared the pending target, so a second call finds nothing to say and the
  // sink keeps its single record.
  report_undefined_goto(b.f.a, 40, 44, b.sink);
  EXPECT_EQ(b.sink.records.size(), 1u);
}

// Through a macro call: the expanded body's GOTO is taken inside it, and a
// label only the caller's body holds is found there.
TEST(RmacGoto, MacroBodyJumpsInsideItself) {
  AsmOptions o = dialect_options(AsmDialect::Rmac);
  Fresh f(o);
  define_macro(f.a.macros, "skipper", " goto over\n dc.w 1\n:over\n", {}, {}, {}, MacroKind::Block);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  std::vector<std::string_view> none;
  // A successful expansion leaves one instance record; the unknown name further down yields no
  // text and adds none.
  const std::optional<std::string> text = expand_macro_traced(f.a, false, "skipper", none, "");
  ASSERT_TRUE(text);
  ASSERT_EQ(f.a.exec.first_pass_records.size(), 1u);
  EXPECT_EQ(f.a.exec.first_pass_records[0].kind, pass_record::kExpansionInstance);
  EXPECT_EQ(f.a.exec.first_pass_records[0].value, 0);
  EXPECT_FALSE(expand_macro_traced(f.a, false, "nosuch", none, "").has_value());
  EXPECT_EQ(f.a.exec.first_pass_records.size(), 1u);
  // From here the test does by hand what follows an expansion: set the depth, parse the generated
  // text, then run its statements.
  f.a.exec.expansion_depth = 1;
  const std::vector<AsmStatement> statements = parse_generated_text(f.a, *text, sink);
  execute_rmac_goto(f.a, statements, false, sink);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(sink.records.empty()) << sink.records.front().message;
  EXPECT_FALSE(f.a.exec.pending_goto.has_value());
  EXPECT_EQ(f.a.exec.executed_statements, 2u);  // the GOTO and its label: the DC.W was jumped over
}

TEST(ExpansionBudget, ExactlyTheLimitAndOneMore) {
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // Exactly the limit is accepted. The new total comes back in the answer and is stored below
  // before the next request, which then is one byte too many.
  const BudgetAnswer full = reserve_expansion_budget(f.a, 8388608, 0, 1, sink);
  EXPECT_FALSE(full.refused);
  EXPECT_EQ(full.total, 8388608u);
  f.a.expansions.total = full.total;
  EXPECT_TRUE(reserve_expansion_budget(f.a, 1, 2, 3, sink).refused);
  EXPECT_TRUE(reserve_expansion_budget(f.a, 0, 2, 3, sink).refused);  // sticky, and said once
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "macro/REPT/IRP/IRPC expansion too large");
  EXPECT_EQ(expansion_bytes(3, 4), 12u);
  // The product would be 2 to the power of 80, which does not fit 64 bits, so it is held at the
  // maximum instead of wrapping to a small number that would pass the budget. A zero factor still
  // gives 0.
  EXPECT_EQ(expansion_bytes(std::uint64_t{1} << 40, std::uint64_t{1} << 40), UINT64_MAX);
  EXPECT_EQ(expansion_bytes(0, UINT64_MAX), 0u);
}

}  // namespace
}  // namespace vq::assembler
