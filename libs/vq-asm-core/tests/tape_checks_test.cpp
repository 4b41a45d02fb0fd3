#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/layout.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/tape_checks.hpp"
#include "assembler_fixture.hpp"

namespace vq::assembler {
namespace {

using namespace relax_rules;

using testing::Fresh;

void statement(Assembler& a, const std::function<void(Assembler&)>& operation) {
  ++a.tape.depth;
  tape_begin_statement(a);
  tape_record_prologue(a, 0, 0);
  operation(a);
  tape_record_statement(a, 0, 0, false);
  --a.tape.depth;
}

void label(Assembler& a, std::string_view name) {
  tape_record_label(a.tape, name, SectionDest{a.current_kind, 0}, static_cast<std::int32_t>(section_address(a)));
}

TEST(TapeChecks, AFirstPassTapeAccountsForEveryByteAndLabel) {
  Fresh f;
  label(f.a, "start");
  statement(f.a, [](Assembler& a) { emit_long(a, 1); });
  f.a.current_kind = 1;
  tape_push_marker(f.a.tape, SectionDest::data(), section_address(f.a), false);
  label(f.a, "table");
  statement(f.a, [](Assembler& a) { EXPECT_TRUE(reserve_space(a, 6)); });
  f.a.current_kind = 0;
  tape_push_marker(f.a.tape, SectionDest::text(), section_address(f.a), false);
  statement(f.a, [](Assembler& a) { emit_word(a, 2); });
  label(f.a, "end");  // at the very end: checked after the walk
  EXPECT_EQ(check_tape_against_sections(f.a.tape, f.a), std::nullopt);

  // The label at the end is wrong on the tape.
  f.a.tape.labels[2].value = 0x10;
  EXPECT_EQ(check_tape_against_sections(f.a.tape, f.a),
            "label 'end' resolves to 0x6 on the tape but the symbol table holds 0x10");
  f.a.tape.labels[2].value = 6;
  f.a.tape.name_pool[f.a.tape.labels[0].name_start] = '\xFF';
  f.a.tape.labels[0].value = 2;
  EXPECT_EQ(check_tape_against_sections(f.a.tape, f.a),
            "label '?' resolves to 0x0 on the tape but the symbol table holds 0x2");
  f.a.tape.labels[0].value = 0;

  f.a.tape.items[1].size = 5;
  EXPECT_EQ(check_tape_against_sections(f.a.tape, f.a), "data section holds 6 bytes but its items sum to 5");
  f.a.tape.items[1].size = 6;
  f.a.named_sections.push_back({".extra", {}, 0, 0, 0, 0, 1});
  f.a.named_sections[0].section.pending_fill = 3;
  EXPECT_EQ(check_tape_against_sections(f.a.tape, f.a), "extra section '.extra' holds 3 bytes but its items sum to 0");
}

// A text run of hand-made items.
struct Items {
  LayoutTape tape;
  Items() { tape_push_marker(tape, SectionDest::text(), 0, false); }
  std::uint32_t at() const {
    std::uint32_t o = 0;
    for (const TapeItem& i : tape.items) o += i.size;
    return o;
  }
  std::size_t plain(std::uint32_t size, std::uint32_t pad_target = 0) {
    Fixup f;
    f.target_kind = -1;
    tape_push_item(tape, SectionDest::text(), at(), size, 0, 0, f, pad_target, 0, 0);
    return tape.items.size() - 1;
  }
  std::size_t align(std::uint32_t n) {
    Fixup f;
    f.target_kind = -1;
    tape_push_item(tape, SectionDest::text(), at(), (n - at() % n) % n, 0, 0, f, 0, n, 0);
    return tape.items.size() - 1;
  }
  std::size_t branch(std::int32_t target, std::uint32_t size, SectionDest d = SectionDest::text()) {
    Fixup f;
    f.relax_rule = &kBranch68000;
    f.target_kind = 1;
    f.target_marker = 0;
    f.target_item = target;
    f.rung = f.emitted_rung = size == 2 ? 0 : 1;
    f.floor = 0;
    f.ceil = 1;
    f.start = 77;
    tape_push_item(tape, d, at(), size, 0, 0, f, 0, 0, 0);
    return tape.items.size() - 1;
  }
  std::optional<AuditFinding> audit(const std::vector<std::uint32_t>& choices) {
    return audit_relaxed_layout(tape, choices, layout_tape(tape, choices));
  }
};

TEST(RelaxationAudit, SizingLaw) {
  // A backward branch left at rung 1 that rung 0 would hold.
  Items back;
  back.plain(10);
  back.branch(0, 4);
  const auto found = back.audit({0, 1});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->message,
            "item 1 (BRANCH_68000, floor 0, ceil 1) is at rung 1 but rung 0 accepts its displacement -12 at the lowered "
            "layout — the layout is not locally minimal (emitted 4 bytes at 0xa)");
  EXPECT_EQ(found->start, 77u);
  EXPECT_EQ(back.audit({0, 0}), std::nullopt);

  // At rung 0 a branch 200 bytes ahead does not fit.
  Items far;
  far.branch(2, 2);
  far.plain(200);
  far.plain(2);
  const auto refused = far.audit({0, 0, 0});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message,
            "item 0 (BRANCH_68000, floor 0, ceil 1) is at rung 0 which does not accept its displacement 200 (emitted 2 "
            "bytes at 0x0)");
  EXPECT_EQ(far.audit({1, 0, 0}), std::nullopt);

  // Beyond every ranged form: not audited.
  Items huge;
  huge.branch(2, 4);
  huge.plain(40000);
  huge.plain(2);
  EXPECT_EQ(huge.audit({0, 0, 0}), std::nullopt);

  // A forward branch whose target lies behind a pad item: lowering it moves
  // nothing, so 129 bytes stay out of reach of rung 0.
  Items padded;
  padded.branch(2, 4);
  padded.plain(124, 0x83);
  padded.plain(2);
  EXPECT_EQ(padded.audit({1, 0, 0}), std::nullopt);
  // Without the pad item, the target comes 2 bytes nearer: rung 0 holds it.
  Items unpadded;
  unpadded.branch(2, 4);
  unpadded.plain(124);
  unpadded.plain(2);
  const auto minimal = unpadded.audit({1, 0, 0});
  ASSERT_TRUE(minimal);
  EXPECT_NE(minimal->message.find("not locally minimal"), std::string::npos);
}

TEST(RelaxationAudit, LoweringPadsTheAlignmentsOnTheWay) {
  // A word branch 128 bytes short of its target, over three EVENs and then
  // an ALIGN 4 or an ALIGN 2. Lowered, it moves the alignment up by two:
  // the EVENs pad as before, an ALIGN 4 pads two bytes more and keeps the
  // target out of reach, while behind an ALIGN 2 the target comes to 126.
  for (const std::uint32_t last : {4u, 2u}) {
    Items t;
    t.branch(7, 4);
    t.align(2);
    t.align(2);
    t.align(2);
    t.plain(124);
    t.align(last);
    t.plain(2);
    t.plain(2);  // the target
    const auto found = t.audit({1, 0, 0, 0, 0, 0, 0, 0});
    if (last == 4) {
      EXPECT_EQ(found, std::nullopt);
    } else {
      ASSERT_TRUE(found);
      EXPECT_NE(found->message.find("rung 0 accepts its displacement 126 at the lowered layout"), std::string::npos)
          << found->message;
    }
  }
}

TEST(RelaxationAudit, LoweringMovesTheLaterRunsOfTheSection) {
  // The same walk when the target lies in the next run of the text: the
  // alignment at that run's head decides.
  for (const std::uint32_t head : {4u, 2u}) {
    Items t;
    const std::size_t b = t.branch(4, 4);
    t.plain(124);
    tape_push_marker(t.tape, SectionDest::text(), 128, false);
    t.align(head);
    t.plain(2);
    t.plain(2);  // the target
    t.tape.items[b].fixup.target_marker = 1;
    const auto found = t.audit({1, 0, 0, 0, 0});
    EXPECT_EQ(found.has_value(), head == 2) << (found ? found->message : "");
  }
}

TEST(RelaxationAudit, TheFinalStageReportsAViolationAtTheBranch) {
  // A backward branch left at rung 1 though rung 0 holds it: after the
  // final pass the layout driver stops with the audit's finding, placed at
  // the branch's source.
  Fresh f;
  tape_push_marker(f.a.tape, SectionDest::text(), 0, false);
  Fixup none;
  none.target_kind = -1;
  tape_push_item(f.a.tape, SectionDest::text(), 0, 10, 0, 0, none, 0, 0, 0);
  Fixup back;
  back.relax_rule = &kBranch68000;
  back.target_kind = 1;
  back.target_item = 0;
  back.start = 40;
  back.end = 47;
  tape_push_item(f.a.tape, SectionDest::text(), 10, 4, 40, 47, back, 0, 0, 0);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_FALSE(run_final_stage(f.a, sink, std::vector<std::uint32_t>{0, 1}, false));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message,
            "internal: the relaxed layout violates the sizing law (item 1 (BRANCH_68000, floor 0, ceil 1) is at rung 1 "
            "but rung 0 accepts its displacement -12 at the lowered layout — the layout is not locally minimal "
            "(emitted 4 bytes at 0xa)); a span-dependent sizing rule is inconsistent (if this was not triggered by a "
            "local change, please report the input)");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::None);
  EXPECT_EQ(sink.records[0].start, 40u);
  EXPECT_EQ(sink.records[0].end, 47u);
}

TEST(RelaxationAudit, TheLayoutDriverStopsAtTheIterationLimit) {
  // A branch to the next instruction must grow: with one iteration allowed
  // that iteration changes something, and the driver stops on it.
  AsmOptions o = testing::fully_optimised();
  o.relax_pass_limit = 1;
  Fresh f(o);
  emit_word(f.a, 0x6000);
  emit_word(f.a, 0);
  emit_word(f.a, 0x4E71);
  tape_push_marker(f.a.tape, SectionDest::text(), 0, false);
  Fixup next;
  next.relax_rule = &kBranch68000;
  next.target_kind = 0;
  next.target_value = 4;
  next.ref_kind = 2;
  tape_push_item(f.a.tape, SectionDest::text(), 0, 4, 0, 0, next, 0, 0, 0);
  Fixup none;
  none.target_kind = -1;
  tape_push_item(f.a.tape, SectionDest::text(), 4, 2, 0, 0, none, 0, 0, 0);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_FALSE(relax_layout(f.a, sink, false));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message,
            "internal: branch relaxation did not converge within 1 iterations; raise the limit with "
            "`--opt-relax-passes=<N>` (if a large value is needed, please report the input)");
}

TEST(RelaxedEncoding, EmittedDisplacementsFitTheirRungs) {
  Fresh f;
  emit_word(f.a, 0x6000 | 0x7E);  // bra.s +126
  Fixup b;
  b.relax_rule = &kBranch68000;
  b.target_kind = 1;
  tape_push_item(f.a.tape, SectionDest::text(), 0, 2, 5, 6, b, 0, 0, 0);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_TRUE(verify_relaxed_encoding(f.a, sink, std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(sink.records.empty());

  // A 16-bit field of 200 where the chosen rung (ADDQ) accepts 1 to 8.
  Fresh q;
  for (const std::uint8_t byte : std::array<std::uint8_t, 4>{0xD1, 0xFC, 0x00, 0xC8}) emit_byte(q.a, byte);
  Fixup add;
  add.relax_rule = &kAddaImmLea;
  add.target_kind = 0;
  add.emitted_rung = 0;
  tape_push_item(q.a.tape, SectionDest::text(), 0, 2, 5, 6, add, 0, 0, 0);
  Fixup none;
  none.target_kind = -1;
  tape_push_item(q.a.tape, SectionDest::text(), 2, 2, 0, 0, none, 0, 0, 0);
  // Laid out at 2 bytes the item holds too little of the image: passed over.
  EXPECT_TRUE(verify_relaxed_encoding(q.a, sink, std::vector<std::uint32_t>{0}));
  q.a.tape.items[0].size = 4;
  q.a.tape.items[1].size = 0;
  EXPECT_FALSE(verify_relaxed_encoding(q.a, sink, std::vector<std::uint32_t>{0}));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message,
            "internal: emitted displacement 200 does not fit the 0 rung of ADDA_IMM_LEA (accepts Some((1, 8))) — "
            "pass 2 encoded a field the relaxed layout cannot justify (if this was not triggered by a local change, "
            "please report the input)");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::None);
  EXPECT_EQ(sink.records[0].start, 5u);
  // At rung 1 the long field holds 40000 where a word was assumed.
  Fresh w;
  for (const std::uint8_t byte : std::array<std::uint8_t, 6>{0xD1, 0xFC, 0x00, 0x00, 0x9C, 0x40}) emit_byte(w.a, byte);
  add.emitted_rung = 1;
  tape_push_item(w.a.tape, SectionDest::text(), 0, 6, 8, 9, add, 0, 0, 0);
  DiagnosticSink wide = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_FALSE(verify_relaxed_encoding(w.a, wide, std::vector<std::uint32_t>{1}));
  ASSERT_EQ(wide.records.size(), 1u);
  EXPECT_NE(wide.records[0].message.find("emitted displacement 40000 does not fit the 1 rung of ADDA_IMM_LEA (accepts "
                                         "Some((-32768, 32767)))"),
            std::string::npos)
      << wide.records[0].message;
  // A short branch's displacement is one signed byte: 200 (0xC8) reads
  // back as -56, which its rung holds, so an 8-bit field can never leave
  // the -128..127 of its rung.
  f.a.text.content[1] = 200;
  EXPECT_TRUE(verify_relaxed_encoding(f.a, sink, std::vector<std::uint32_t>{0}));

  // The same bytes in bss or in a named section are never read.
  Fresh g;
  g.a.bss.content = {0xD1, 0xFC, 0x00, 0xC8};
  g.a.named_sections.push_back({".x", {}, 0, 0, 0, 0, 0});
  g.a.named_sections[0].section.content = g.a.bss.content;
  add.emitted_rung = 0;
  tape_push_item(g.a.tape, SectionDest::bss(), 0, 4, 0, 0, add, 0, 0, 0);
  tape_push_item(g.a.tape, SectionDest::named(0), 0, 4, 0, 0, add, 0, 0, 0);
  DiagnosticSink other = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_TRUE(verify_relaxed_encoding(g.a, other, std::vector<std::uint32_t>{0, 0}));
  EXPECT_TRUE(other.records.empty());
}

}  // namespace
}  // namespace vq::assembler
