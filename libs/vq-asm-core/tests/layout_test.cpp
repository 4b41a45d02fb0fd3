// The layout driver over hand-made tapes: labels, numeric labels and
// equates laid out again, reservations whose count the layout changes, and
// the refusals before any layout is made.
#include <gtest/gtest.h>

#include <string>

#include "assembler_fixture.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/layout.hpp"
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
    for (const AsmDiagnostic& d : sink.records) {
      if (d.message.find("run_final_stage is not available") == std::string::npos) out.push_back(d.message);
    }
    return out;
  }
};

TEST(LayoutDriver, WithoutSpanDependentItemsTheLayoutIsThatOfPassOne) {
  Tape t;
  t.a().exec.numeric_labels.push_back(NumericLabelRecord{SectionDest::text(), true, 1, 4, 99});
  t.a().exec.numeric_labels.push_back(NumericLabelRecord{SectionDest::text(), true, 2, 6, 99});
  t.relax();
  EXPECT_TRUE(t.messages().empty()) << t.messages().front();
  EXPECT_EQ(t.value("start"), 0u);
  EXPECT_EQ(t.value("end"), 6u);
  EXPECT_EQ(t.a().exec.numeric_labels[0].value, 4u);
  EXPECT_EQ(t.a().exec.numeric_labels[1].value, 6u);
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
  EXPECT_TRUE(t.messages().empty()) << t.messages().front();
  EXPECT_EQ(t.a().tape.items[0].size_pass1, 8u);
  EXPECT_EQ(t.value("end"), 10u);
  EXPECT_EQ(t.a().exec.numeric_labels[0].value, 8u);
  EXPECT_EQ(t.a().exec.numeric_labels[1].value, 10u);
  EXPECT_EQ(t.a().exec.numeric_labels[2].value, 77u);  // not placed: kept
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
  EXPECT_TRUE(t.messages().empty()) << t.messages().front();
  EXPECT_EQ(t.value("end"), 10u);
  EXPECT_EQ(t.value("foo"), 10u);  // the label's, not end + 4
  EXPECT_EQ(t.value("bar"), 15u);  // the equate's end + 4, plus 1
  EXPECT_EQ(t.value("twice"), 20u);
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
