// The layout driver over hand-made tapes: labels, numeric labels and
// equates laid out again, reservations whose count the layout changes, and
// the refusals before any layout is made.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/layout.hpp"
#include "vq/assembler/passes.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::assembler {
namespace {

using testing::define_label;
using testing::Fresh;

DiagnosticSink sink_of() { return new_diagnostic_sink(kDefaultDiagnosticLevels); }

Fixup plain() {
  Fixup f;
  f.target_kind = -1;
  return f;
}

// Text: item 0 of 4 bytes at 0, item 1 of 0 bytes at 4, item 2 of 2 bytes
// at 4, then the label "end" at 6. The sections hold what the items say.
struct Tape {
  Fresh f;
  DiagnosticSink sink = sink_of();
  Tape() {
    LayoutTape& t = f.a.tape;
    tape_push_marker(t, SectionDest::text(), 0, false);
    tape_record_label(t, "start", SectionDest::text(), 0);
    tape_push_item(t, SectionDest::text(), 0, 4, 0, 1, plain(), 0, 0, 0);
    tape_push_item(t, SectionDest::text(), 4, 0, 1, 2, plain(), 0, 0, 0);
    tape_push_item(t, SectionDest::text(), 4, 2, 2, 3, plain(), 0, 0, 0);
    tape_record_label(t, "end", SectionDest::text(), 6);
    reserve_space(f.a, 6);
    define_label(f.a, "start", 0);
    define_label(f.a, "end", 6);
  }
  Assembler& a() { return f.a; }
  std::uint32_t value(std::string_view name) const { return find_symbol(f.a.symbols, name)->value; }
  bool relax() { return relax_layout(f.a, sink, false); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
    return out;
  }
  // The tapes have no statements behind them: the final pass emits
  // nothing, and its check finds the text section short of the layout.
  static std::string text_moved(std::uint32_t converged) {
    return "internal: pass 2 did not reproduce the converged pass-1 layout (text section holds 0 bytes pass-2 vs " +
           std::to_string(converged) +
           " converged); refusing to emit an object whose sections moved between the layout the branches were sized "
           "against and the one emitted (if this was not triggered by a local change, please report the input)";
  }
  static std::string numeric_moved(std::size_t converged) {
    return "internal: pass 2 did not reproduce the converged pass-1 layout (0 numeric labels after pass 2 vs " +
           std::to_string(converged) +
           " in the converged layout); refusing to emit an object whose labels moved between the layout the branches "
           "were sized against and the one emitted (if this was not triggered by a local change, please report the "
           "input)";
  }
  const std::vector<NumericLabelRecord>& numeric() const { return f.a.exec.converged.numeric_labels; }
};

TEST(LayoutDriver, WithoutSpanDependentItemsTheLayoutIsThatOfPassOne) {
  Tape t;
  t.a().exec.numeric_labels.push_back(NumericLabelRecord{SectionDest::text(), true, 1, 4, 99});
  t.a().exec.numeric_labels.push_back(NumericLabelRecord{SectionDest::text(), true, 2, 6, 99});
  EXPECT_FALSE(t.relax());
  // The final pass records no numeric label: the first check that fails.
  EXPECT_EQ(t.messages(), std::vector<std::string>{Tape::numeric_moved(2)});
  EXPECT_EQ(t.value("start"), 0u);
  EXPECT_EQ(t.value("end"), 6u);
  EXPECT_EQ(t.numeric()[0].value, 4u);
  EXPECT_EQ(t.numeric()[1].value, 6u);
  EXPECT_TRUE(t.a().symbols.final_pass);
}

// A reservation whose count the layout settles moves everything after it:
// labels, a numeric label found through the last item at its location, and
// one at the end of the section found through the end of the run.
TEST(LayoutDriver, DeferredCountMovesWhatFollowsIt) {
  Tape t;
  t.a().exec.numeric_labels.push_back(NumericLabelRecord{SectionDest::text(), true, 1, 4, 99});
  t.a().exec.numeric_labels.push_back(NumericLabelRecord{SectionDest::text(), true, 2, 6, 99});
  t.a().exec.numeric_labels.push_back(NumericLabelRecord{SectionDest::text(), false, 3, 77, 0});
  t.a().exec.deferred_counts.push_back(DeferredCount{0, 2, 4, 0});
  t.relax();
  EXPECT_EQ(t.messages(), std::vector<std::string>{Tape::numeric_moved(3)});
  EXPECT_EQ(t.a().tape.items[0].size_pass1, 8u);
  EXPECT_EQ(t.value("end"), 10u);
  EXPECT_EQ(t.numeric()[0].value, 8u);
  EXPECT_EQ(t.numeric()[1].value, 10u);
  EXPECT_EQ(t.numeric()[2].value, 77u);  // not placed: kept
}

TEST(LayoutDriver, DeferredCountAboveTheReservationCapKeepsItsSize) {
  Tape t;
  t.a().exec.deferred_counts.push_back(DeferredCount{0, 0x1000001, 4, 0});
  t.relax();
  EXPECT_EQ(t.a().tape.items[0].size_pass1, 4u);
  EXPECT_EQ(t.value("end"), 6u);
  // Exactly the cap is taken.
  Tape at_cap;
  at_cap.a().exec.deferred_counts.push_back(DeferredCount{0, 0x1000000, 4, 0});
  at_cap.relax();
  EXPECT_EQ(at_cap.a().tape.items[0].size_pass1, 0x4000000u);
}

// An equate shadowed by a later label of its name leaves the symbol to the
// label, but an equate between the two still reads the shadowed value.
TEST(LayoutDriver, ShadowedEquateFeedsLaterEquatesOnly) {
  Tape t;
  LayoutTape& tape = t.a().tape;
  t.a().exec.deferred_counts.push_back(DeferredCount{0, 4, 2, 0});  // item 0 grows to 8
  const std::uint32_t s1 = tape_pool_push_zero(tape);
  tape_record_equate(tape, "foo", std::string_view("end"), 1, std::monostate{}, 0, 4, s1, 0);
  const std::uint32_t s2 = tape_pool_push_zero(tape);
  tape_record_equate(tape, "bar", std::string_view("foo"), 1, std::monostate{}, 0, 1, s2, 0);
  const std::uint32_t s3 = tape_pool_push_zero(tape);
  tape_record_equate(tape, "twice", std::string_view("end"), 2, std::string_view("start"), -1, 0, s3, 0);
  tape_record_label(tape, "foo", SectionDest::text(), 6);
  define_label(t.a(), "foo", 6);
  define_label(t.a(), "bar", 11);
  define_label(t.a(), "twice", 12);
  t.relax();
  EXPECT_EQ(t.messages(), std::vector<std::string>{Tape::text_moved(10)});
  EXPECT_EQ(t.value("end"), 10u);
  EXPECT_EQ(t.value("foo"), 10u);  // the label's, not end + 4
  EXPECT_EQ(t.value("bar"), 15u);  // the equate's end + 4, plus 1
  EXPECT_EQ(t.value("twice"), 20u);
}

// Items 1 (empty) and 2 began at 4 in pass 1; once item 1 grows, a numeric
// label recorded at 4 without its item goes with the later one.
TEST(LayoutDriver, ANumericLabelAtTwoItemsGoesWithTheLaterOne) {
  Tape t;
  t.a().exec.numeric_labels.push_back(NumericLabelRecord{SectionDest::text(), true, 1, 4, 99});
  t.a().exec.numeric_labels.push_back(NumericLabelRecord{SectionDest::text(), true, 2, 4, 1});
  t.a().exec.deferred_counts.push_back(DeferredCount{0, 3, 2, 1});  // item 1 grows to 6
  t.relax();
  EXPECT_EQ(t.a().tape.items[1].size_pass1, 6u);
  EXPECT_EQ(t.value("end"), 12u);
  EXPECT_EQ(t.numeric()[0].value, 10u);  // item 2, not item 1 at 4
  EXPECT_EQ(t.numeric()[1].value, 4u);   // its own item
}

// A label whose name is not text is the symbol "?".
TEST(LayoutDriver, ALabelNameThatIsNotTextIsLookedUpAsAQuestionMark) {
  const std::string odd = "\xff\xfe";
  {
    Tape t;
    tape_record_label(t.a().tape, odd, SectionDest::text(), 6);
    define_label(t.a(), "?", 0);
    t.a().exec.deferred_counts.push_back(DeferredCount{0, 2, 4, 0});  // item 0 grows to 8
    t.relax();
    EXPECT_EQ(t.value("?"), 10u);
  }
  Tape t;
  tape_record_label(t.a().tape, odd, SectionDest::text(), 6);
  EXPECT_FALSE(t.relax());
  EXPECT_EQ(t.messages(), std::vector<std::string>{"internal: relaxed layout names label '?', which pass 1 did not "
                                                   "define (if this was not triggered by a local change, please "
                                                   "report the input)"});
}

TEST(LayoutDriver, ANameOfTheLayoutThatPassOneDidNotDefineIsInternal) {
  Tape t;
  const std::uint32_t s = tape_pool_push_zero(t.a().tape);
  tape_record_equate(t.a().tape, "ghost", std::string_view("end"), 1, std::monostate{}, 0, 2, s, 0);
  EXPECT_FALSE(t.relax());
  EXPECT_EQ(t.messages(),
            std::vector<std::string>{"internal: relaxed layout re-derives equate 'ghost', which pass 1 did not define "
                                     "(if this was not triggered by a local change, please report the input)"});
}

TEST(LayoutDriver, RefusesATapeThatDisagreesWithTheSections) {
  Tape t;
  reserve_space(t.a(), 2);
  EXPECT_FALSE(t.relax());
  ASSERT_EQ(t.messages().size(), 1u);
  EXPECT_EQ(t.messages()[0],
            "internal: layout tape inconsistent after pass 1 (text section holds 8 bytes but its items sum to 6); "
            "refusing to continue (if this was not triggered by a local change, please report the input)");
  EXPECT_FALSE(t.a().symbols.final_pass);
}

// The statements of a source; their names point into `text`.
std::vector<AsmStatement> parsed(const std::string& text, AsmDialect dialect) {
  DiagnosticSink sink = sink_of();
  std::vector<AsmStatement> out =
      parse_source(dialect, dialect_features(dialect), text, "t.s", nullptr, MacroSnapshot{}, sink).statements;
  EXPECT_FALSE(sink.has_errors) << text;
  return out;
}

std::vector<std::string> source_errors(const std::string& text, AsmDialect dialect = AsmDialect::Devpac3) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = dialect;
  o.output_kind = AsmOutputKind::Raw;
  const AsmBytesResult r = assemble_source(text, "t.s", o);
  std::vector<std::string> out;
  if (r) return out;
  for (const AsmDiagnostic& d : r.error()) {
    if (d.severity == Severity::Error) out.push_back(d.message);
  }
  return out;
}

// A reservation as large as the distance across itself grows with every
// round: the driver gives up after the eighth.
TEST(LayoutDriver, AReservationThatKeepsGrowingEndsAfterTheEighthRound) {
  EXPECT_EQ(source_errors("start: ds.b end-start\n dc.w 1\nend:\n"),
            std::vector<std::string>{"internal: reserve counts did not stabilize within 8 relaxation rounds (if this "
                                     "was not triggered by a local change, please report the input)"});
  // One that settles is laid out.
  EXPECT_EQ(source_errors(" ds.b end-start\nstart: dc.w 1\nend:\n"), std::vector<std::string>{});
  // Each round grew the reservation by the two bytes after it: eight rounds.
  const std::string text = "start: ds.b end-start\n dc.w 1\nend:\n";
  DiagnosticSink sink = sink_of();
  const std::vector<AsmStatement> statements = parsed(text, AsmDialect::Devpac3);
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  AsmOptions o = testing::fully_optimised();
  o.dialect = AsmDialect::Devpac3;
  Assembler a = new_assembler(fs, statements, text, "t.s", o, {});
  EXPECT_FALSE(run_passes(a, sink));
  ASSERT_FALSE(a.tape.items.empty());
  EXPECT_EQ(a.tape.items[0].size_pass1, 16u);
}

// From a source the named-section limit is met where the 253rd section is
// opened: that directive's error, and no object.
TEST(LayoutDriver, ASourceWithTooManyNamedSectionsGivesNoObject) {
  std::string text;
  for (int i = 0; i <= 252; ++i) text += fmt::format(" .section .s{},\"a\"\n .byte 1\n", i);
  EXPECT_EQ(source_errors(text, AsmDialect::Gas),
            std::vector<std::string>{
                "section '.s252' cannot be opened (conflicting attributes, or the 252 named-section limit)"});
}

TEST(LayoutDriver, MoreNamedSectionsThanKeysAreALayoutError) {
  Tape t;
  t.a().named_sections.resize(kMaxNamedSections + 1);
  EXPECT_FALSE(t.relax());
  ASSERT_EQ(t.sink.records.size(), 1u);
  EXPECT_EQ(t.sink.records[0].message, "too many named sections (at most 252)");
  EXPECT_EQ(t.sink.records[0].category, DiagnosticCategory::LayoutError);
}

}  // namespace
}  // namespace vq::assembler

namespace vq::assembler {
namespace {

struct Final {
  explicit Final(AsmOptions options = {}) : f(options) {}
  testing::Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  std::string text;
  std::vector<AsmStatement> statements;
  // The statements the final pass runs.
  void source(std::string source_text, AsmDialect dialect) {
    text = std::move(source_text);
    statements = parsed(text, dialect);
    f.a.statements = statements;
    f.a.source_text = text;
    f.a.current_source_text = text;
  }
  bool run(bool redef = false) { return run_final_stage(f.a, sink, {}, redef); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
    return out;
  }
};

DeferredRept rept(bool known, std::int64_t pass1, std::uint8_t status, std::int64_t count) {
  DeferredRept r;
  r.pass1_known = known;
  r.pass1_count = pass1;
  r.status = status;
  r.count = count;
  r.error = "bad count";
  r.start = 3;
  r.end = 9;
  return r;
}

TEST(FinalStage, DeferredReptCountsMustAgreeWithPassOne) {
  const std::string changes =
      "REPT count changes after deferred definitions; only scalar definitions and INCDIR support deferred execution";
  const std::string forward =
      "forward REPT count must be known before executing this body; only scalar definitions and INCDIR support "
      "deferred execution";
  struct Case {
    DeferredRept r;
    std::string message;
    DiagnosticCategory category;
  };
  Case cases[] = {
      {rept(true, 2, 0, 3), changes, DiagnosticCategory::MacroError},
      {rept(true, 2, 0, 2), "", DiagnosticCategory::None},
      {rept(true, -5, 0, 0), "", DiagnosticCategory::None},
      {rept(false, 0, 0, 0), "", DiagnosticCategory::None},
      {rept(false, 0, 0, -5), "", DiagnosticCategory::None},
      {rept(false, 0, 0, 1), forward, DiagnosticCategory::MacroError},
      {rept(true, 1, 2, 0), "forward REPT count must resolve to an absolute integer", DiagnosticCategory::MacroError},
      {rept(true, 1, 4, 0), "bad count", DiagnosticCategory::ExprError},
  };
  for (Case& c : cases) {
    Final s;
    s.f.a.exec.deferred_repts.push_back(std::move(c.r));
    const bool ok = s.run();
    EXPECT_TRUE(s.f.a.exec.deferred_repts.empty());
    if (c.message.empty()) {
      EXPECT_TRUE(ok) << (s.messages().empty() ? "" : s.messages().front());
      continue;
    }
    EXPECT_FALSE(ok);
    ASSERT_EQ(s.messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(s.sink.records[0].category, c.category);
    EXPECT_EQ(s.sink.records[0].start, 3u);
  }
}

TEST(FinalStage, ReptInsideAnExcludedRegionOrAnotherOutcomeIsPassedOver) {
  const ExpansionPath outer{{1, 0, 0, 0}};
  ExpansionPath inside = outer;
  inside.push_back({4, 0, 0, 0});
  {
    Final s;
    DeferredRept r = rept(true, 2, 0, 3);
    r.path = inside;
    s.f.a.exec.deferred_repts.push_back(std::move(r));
    s.f.a.exec.regions_a.push_back({outer, 2, 5});
    EXPECT_TRUE(s.run());
  }
  {
    Final s;
    DeferredRept r = rept(true, 2, 0, 3);
    r.path = inside;
    s.f.a.exec.deferred_repts.push_back(std::move(r));
    s.f.a.exec.regions_a.push_back({outer, 5, 9});  // 4 lies outside
    EXPECT_FALSE(s.run());
  }
  {
    Final s;
    DeferredRept r = rept(true, 2, 0, 3);
    r.dependencies.push_back({outer, 1});
    s.f.a.exec.deferred_repts.push_back(std::move(r));
    s.f.a.exec.outcomes[outer] = 0;
    EXPECT_TRUE(s.run());
  }
}

TEST(FinalStage, DifferentPassRecordsAskForAnotherAttempt) {
  Final s;
  PassRecord r;
  r.kind = pass_record::kConditionOutcome;
  s.f.a.exec.first_pass_records.push_back(r);
  EXPECT_FALSE(s.run());
  EXPECT_TRUE(s.f.a.exec.rerun_requested);
  EXPECT_TRUE(s.messages().empty());
  // The same records in both passes settle.
  Final same;
  same.f.a.exec.first_pass_records.push_back(r);
  same.f.a.exec.final_pass_records.push_back(r);
  // The final pass keeps its own list: what it would record again.
  EXPECT_TRUE(same.run());
  EXPECT_FALSE(same.f.a.exec.rerun_requested);
}

TEST(FinalStage, RedefinitionInPassOneEndsWithoutChecks) {
  Final s;
  testing::define_label(s.f.a, "moved", 4);
  s.f.a.initial_options.predefined_symbols = {{"late", 1}};
  EXPECT_FALSE(s.run(true));
  EXPECT_TRUE(s.messages().empty());
}

std::string labels_moved(std::string_view detail) {
  return fmt::format("internal: pass 2 did not reproduce the converged pass-1 layout ({}); refusing to emit an object "
                     "whose labels moved between the layout the branches were sized against and the one emitted (if "
                     "this was not triggered by a local change, please report the input)",
                     detail);
}

TEST(FinalStage, ASymbolOnlyTheFinalPassDefinesMovesTheLabels) {
  Final s;
  s.f.a.initial_options.predefined_symbols = {{"late", 1}};
  EXPECT_FALSE(s.run());
  EXPECT_EQ(s.messages(), std::vector<std::string>{labels_moved("1 symbols after pass 2 vs 0 in the converged layout")});
}

// A label the final pass places elsewhere than the converged layout is
// reported at its own definition, so that whoever reads the report (the
// round trips name the refused line) is shown the statement that moved.
TEST(FinalStage, ALabelThatMovedIsReportedWhereItIsDefined) {
  Final s;
  s.source("\tnop\n\tnop\nlab:\tnop\n", AsmDialect::Devpac3);
  testing::define_label(s.f.a, "lab", 8);
  EXPECT_FALSE(s.run());
  ASSERT_EQ(s.messages(), std::vector<std::string>{labels_moved("'lab' at 4 pass-2 vs lab.8 converged")});
  EXPECT_EQ(s.text.substr(s.sink.records[0].start, s.sink.records[0].end - s.sink.records[0].start), "lab");
}

// The final pass opens a named section that the converged layout lacks.
TEST(FinalStage, ANamedSectionOfTheFinalPassAloneMovesTheSections) {
  AsmOptions gas = testing::fully_optimised();
  gas.dialect = AsmDialect::Gas;
  Final s(gas);
  s.source(" .section .extra,\"a\"\n", AsmDialect::Gas);
  EXPECT_FALSE(s.run());
  EXPECT_EQ(s.messages(),
            std::vector<std::string>{
                "internal: pass 2 did not reproduce the converged pass-1 layout (4 destinations after pass 2 vs 3 in "
                "the converged layout); refusing to emit an object whose sections moved between the layout the "
                "branches were sized against and the one emitted (if this was not triggered by a local change, "
                "please report the input)"});
}

TEST(FinalStage, ANamedSectionOfPassOneAloneMovesTheSections) {
  Final s;
  s.f.a.named_sections.emplace_back();
  s.f.a.named_sections.back().name = ".extra";
  EXPECT_FALSE(s.run());
  EXPECT_EQ(s.messages(),
            std::vector<std::string>{
                "internal: pass 2 did not reproduce the converged pass-1 layout (3 destinations after pass 2 vs 4 in "
                "the converged layout); refusing to emit an object whose sections moved between the layout the "
                "branches were sized against and the one emitted (if this was not triggered by a local change, "
                "please report the input)"});
}

}  // namespace
}  // namespace vq::assembler
