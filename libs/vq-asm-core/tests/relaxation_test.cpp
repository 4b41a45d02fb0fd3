#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::assembler {
namespace {

using namespace relax_rules;

// A text run of hand-made items, as the first pass and the target
// resolution leave them.
struct TextRun {
  LayoutTape tape;
  TextRun() { tape_push_marker(tape, SectionDest::text(), 0, false); }
  std::uint32_t next_offset() const {
    std::uint32_t o = 0;
    for (const TapeItem& i : tape.items) o += i.size;
    return o;
  }
  std::size_t plain(std::uint32_t size) {
    Fixup f;
    f.target_kind = -1;
    tape_push_item(tape, SectionDest::text(), next_offset(), size, 0, 0, f, 0, 0, 0);
    return tape.items.size() - 1;
  }
  std::size_t align(std::uint32_t n) {
    const std::uint32_t at = next_offset();
    Fixup f;
    f.target_kind = -1;
    tape_push_item(tape, SectionDest::text(), at, (n - at % n) % n, 0, 0, f, 0, n, 0);
    return tape.items.size() - 1;
  }
  // A branch recorded in its word form to the item `target` (-1: the end of
  // the run), free to take rungs floor to ceil.
  std::size_t branch(std::int32_t target, std::uint32_t floor = 0, std::uint32_t ceil = 1, bool zero_ok = false,
                     const RelaxRule& rule = kBranch68000, std::uint32_t at = 0) {
    Fixup f;
    f.relax_rule = &rule;
    f.target_kind = 1;
    f.target_marker = 0;
    f.target_item = target;
    f.rung = f.emitted_rung = 1;
    f.floor = floor;
    f.ceil = ceil;
    f.fallback_rung = ceil;
    f.zero_disp_ok = zero_ok ? 1 : 0;
    f.start = at;
    tape_push_item(tape, SectionDest::text(), next_offset(), 4, 0, 0, f, 0, 0, 0);
    return tape.items.size() - 1;
  }
};

TEST(Relaxation, TrivialTapesAndLimits) {
  TextRun empty;
  empty.plain(4);
  empty.plain(2);
  const RelaxOutcome none = relax_pc_index(empty.tape, 5);
  EXPECT_EQ(none.choices, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_TRUE(none.converged);
  EXPECT_EQ(none.evaluations, 0u);

  TextRun r;
  r.branch(1);
  r.plain(2);
  const RelaxOutcome zero = relax_pc_index(r.tape, 0);
  EXPECT_EQ(zero.choices, (std::vector<std::uint32_t>{0, 0}));  // the floors
  EXPECT_FALSE(zero.converged);
  EXPECT_EQ(zero.evaluations, 0u);
  // A branch to the next instruction cannot keep displacement 0 at rung 0.
  const RelaxOutcome next = relax_pc_index(r.tape, 5);
  EXPECT_EQ(next.choices[0], 1u);
  EXPECT_TRUE(next.converged);
  // One iteration that changed something is not a converged result.
  EXPECT_FALSE(relax_pc_index(r.tape, 1).converged);
  TextRun z;
  z.branch(1, 0, 1, true);
  z.plain(2);
  EXPECT_EQ(relax_pc_index(z.tape, 5).choices[0], 0u);
  EXPECT_EQ(relax_iteration_bound(r.tape), 2u);
}

TEST(Relaxation, BranchesThatNeedEachOthersGrowth) {
  TextRun r;
  const std::size_t a = r.branch(3);  // forward over the filler and b
  r.plain(126);
  const std::size_t b = r.branch(0);  // backward over the filler and a
  r.plain(2);
  const RelaxOutcome out = relax_pc_index(r.tape, relax_iteration_bound(r.tape));
  EXPECT_TRUE(out.converged);
  EXPECT_EQ(out.choices[a], 1u);
  EXPECT_EQ(out.choices[b], 1u);
  // A branch that fits stays short, and the layout agrees.
  TextRun s;
  const std::size_t c = s.branch(2);
  s.plain(100);
  s.plain(2);
  const RelaxOutcome small = relax_pc_index(s.tape, 10);
  EXPECT_EQ(small.choices[c], 0u);
  EXPECT_EQ(layout_tape(s.tape, small.choices)[c], 2);
}

TEST(Relaxation, AlignmentAbsorbsGrowthAndCeilingsStay) {
  // x grows by 2; the alignment behind it pads 2 less, so y, behind the
  // alignment, never moves and is examined once.
  TextRun r;
  const std::size_t x = r.branch(-1);
  r.plain(200);
  r.plain(2);
  r.align(4);
  const std::size_t y = r.branch(6);
  r.plain(2);
  r.plain(2);
  const RelaxOutcome out = relax_pc_index(r.tape, 10);
  EXPECT_TRUE(out.converged);
  EXPECT_EQ(out.choices[x], 1u);
  EXPECT_EQ(out.choices[y], 0u);
  EXPECT_EQ(out.evaluations, 3u);  // x twice, y once
  const std::vector<std::int32_t> sizes = layout_tape(r.tape, out.choices);
  EXPECT_EQ((sizes[0] + sizes[1] + sizes[2] + sizes[3]) % 4, 0);

  // The padding follows the growth: x's two bytes push the alignment to 8
  // from 120 to 128, which puts y 130 bytes behind its target.
  TextRun p;
  const std::size_t px = p.branch(-1);
  p.plain(118);
  p.align(8);
  const std::size_t py = p.branch(0);
  p.plain(40);
  const RelaxOutcome padded = relax_pc_index(p.tape, 10);
  EXPECT_TRUE(padded.converged);
  EXPECT_EQ(padded.choices[px], 1u);
  EXPECT_EQ(padded.choices[py], 1u);
  EXPECT_EQ(layout_tape(p.tape, padded.choices)[2], 6);

  // An item at its ceiling is examined once and keeps its rung.
  TextRun c;
  const std::size_t w = c.branch(1, 1, 1);
  c.plain(2);
  const RelaxOutcome fixed = relax_pc_index(c.tape, 10);
  EXPECT_EQ(fixed.choices[w], 1u);
  EXPECT_EQ(fixed.evaluations, 1u);
}

TEST(Relaxation, GrowthMovesLaterRunsOfTheSection) {
  TextRun r;
  const std::size_t grows = r.branch(-1);  // to the end of its run, 130 bytes on
  r.plain(130);
  tape_push_marker(r.tape, SectionDest::data(), 0, false);
  Fixup none;
  none.target_kind = -1;
  tape_push_item(r.tape, SectionDest::data(), 0, 4, 0, 0, none, 0, 0, 0);
  tape_push_marker(r.tape, SectionDest::text(), 134, false);
  // A branch to the absolute address 6 from the later text run: 128 bytes
  // back while the first run is short, 130 once it has grown.
  Fixup back;
  back.relax_rule = &kBranch68000;
  back.target_kind = 0;
  back.absolute_target = 1;
  back.target_value = 6;
  back.ref_kind = 2;
  back.rung = back.emitted_rung = 1;
  back.floor = 0;
  back.ceil = 1;
  back.fallback_rung = 1;
  tape_push_item(r.tape, SectionDest::text(), 134, 4, 0, 0, back, 0, 0, 0);
  const RelaxOutcome out = relax_pc_index(r.tape, 10);
  EXPECT_TRUE(out.converged);
  EXPECT_EQ(out.choices[grows], 1u);
  EXPECT_EQ(out.choices[3], 1u);
  EXPECT_EQ(relax_pc_index(r.tape, 0).choices[3], 0u);  // it starts at its floor
  const std::vector<std::int32_t> sizes = layout_tape(r.tape, out.choices);
  const std::vector<std::uint32_t> chosen(sizes.begin(), sizes.end());
  EXPECT_EQ(segment_starts(r.tape, chosen)[2], 134);
  // An absolute later run does not move.
  r.tape.markers[2].absolute = 1;
  r.tape.markers[2].start = 132;
  const RelaxOutcome fixed = relax_pc_index(r.tape, 10);
  EXPECT_EQ(fixed.choices[3], 0u);
}

// A branch to the absolute address `target`, as a distance the relaxation
// moves; recorded in its word form at `location`.
void push_absolute_branch(LayoutTape& tape, std::uint32_t location, std::uint32_t target) {
  Fixup f;
  f.relax_rule = &kBranch68000;
  f.target_kind = 0;
  f.absolute_target = 1;
  f.target_value = target;
  f.ref_kind = 2;
  f.rung = f.emitted_rung = 1;
  f.floor = 0;
  f.ceil = 1;
  f.fallback_rung = 1;
  tape_push_item(tape, SectionDest::text(), location, 4, 0, 0, f, 0, 0, 0);
}

TEST(Relaxation, PadAndAlignmentItemsCarryGrowthIntoLaterRuns) {
  // A pad item behind the growing branch takes its two bytes: the later
  // run keeps its start, and its branch 128 bytes back still fits.
  TextRun padded;
  const std::size_t grows = padded.branch(1);  // to the next item: cannot stay short
  Fixup none;
  none.target_kind = -1;
  tape_push_item(padded.tape, SectionDest::text(), 4, 196, 0, 0, none, 200, 0, 0);
  tape_push_marker(padded.tape, SectionDest::text(), 200, false);
  push_absolute_branch(padded.tape, 200, 74);
  const RelaxOutcome held = relax_pc_index(padded.tape, 10);
  EXPECT_TRUE(held.converged);
  EXPECT_EQ(held.choices[grows], 1u);
  EXPECT_EQ(held.choices[2], 0u);
  const std::vector<std::int32_t> held_sizes = layout_tape(padded.tape, held.choices);
  EXPECT_EQ(segment_starts(padded.tape, std::vector<std::uint32_t>(held_sizes.begin(), held_sizes.end()))[1], 200);

  // An alignment at the head of the later run pads anew when the run
  // moves: two bytes of growth move the branch behind it by eight, past
  // the reach of its short form.
  TextRun aligned;
  aligned.branch(1);
  aligned.plain(2);
  aligned.plain(204);
  tape_push_marker(aligned.tape, SectionDest::text(), 210, false);
  tape_push_item(aligned.tape, SectionDest::text(), 210, 6, 0, 0, none, 0, 8, 0);
  push_absolute_branch(aligned.tape, 216, 88);
  EXPECT_EQ(layout_tape(aligned.tape, relax_pc_index(aligned.tape, 0).choices)[3], 0);  // aligned at the start
  const RelaxOutcome moved = relax_pc_index(aligned.tape, 10);
  EXPECT_TRUE(moved.converged);
  EXPECT_EQ(moved.choices[0], 1u);
  EXPECT_EQ(moved.choices[4], 1u);
  EXPECT_EQ(layout_tape(aligned.tape, moved.choices)[3], 6);
}

TEST(Relaxation, ANegativeAddendKeepsTheItemsBeforeTheTargetItemInTheSpan) {
  // e aims 31 bytes before item t: 127 bytes ahead at the start. x, between
  // the aim and t, grows later in the same iteration and must bring e back.
  TextRun r;
  const std::size_t e = r.branch(4);
  r.plain(138);
  const std::size_t x = r.branch(-1);  // to the run's end, 220 bytes on
  r.plain(18);
  r.plain(2);  // t
  r.plain(200);
  r.tape.items[e].fixup.addend = static_cast<std::uint32_t>(-31);
  const RelaxOutcome out = relax_pc_index(r.tape, relax_iteration_bound(r.tape));
  EXPECT_TRUE(out.converged);
  EXPECT_EQ(out.choices[x], 1u);
  EXPECT_EQ(out.choices[e], 1u);
}

TEST(Relaxation, WordBranchesForTheSecondPass) {
  TextRun r;
  r.branch(-1, 0, 1, false, kBranch68000, 10);
  r.plain(200);
  r.branch(0, 0, 2, false, kJsrToBsr, 20);
  r.branch(0, 0, 1, true, kBranch68000, 30);  // a place target that may take 0: not listed
  Fixup mov;
  mov.relax_rule = &kMovelImmToMoveq;
  mov.target_kind = 0;
  tape_push_item(r.tape, SectionDest::text(), 300, 6, 0, 0, mov, 0, 0, 0);
  const std::vector<std::uint32_t> choices{1, 0, 1, 1, 1};
  const std::vector<WordBranch> list = collect_word_branches(r.tape, choices);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (WordBranch{0, 0, 10, 0}));
  EXPECT_EQ(list[1], (WordBranch{0, 204, 20, 0}));

  // All four branch rules, across sections: the list comes sorted by
  // section, then offset, whatever the tape's order; an FPU branch, a
  // branch left short and a place target that may take displacement 0 are
  // not listed, a value target that may is.
  TextRun mixed;
  mixed.branch(-1, 0, 1, false, kBranch68000, 1);  // text 0
  tape_push_marker(mixed.tape, SectionDest::data(), 0, false);
  Fixup jmp;
  jmp.relax_rule = &kJmpToBranch;
  jmp.target_kind = 1;
  jmp.target_marker = 1;
  jmp.target_item = -1;
  jmp.start = 2;
  tape_push_item(mixed.tape, SectionDest::data(), 0, 6, 0, 0, jmp, 0, 0, 0);  // data 0
  tape_push_marker(mixed.tape, SectionDest::text(), 4, false);
  const auto text_branch = [&](const RelaxRule& rule, std::int16_t kind, bool zero_ok, std::uint32_t at) {
    Fixup f;
    f.relax_rule = &rule;
    f.target_kind = kind;
    f.target_marker = 2;
    f.target_item = -1;
    f.zero_disp_ok = zero_ok ? 1 : 0;
    f.start = at;
    tape_push_item(mixed.tape, SectionDest::text(), 0, 4, 0, 0, f, 0, 0, 0);
  };
  text_branch(kBranch68020, 1, false, 3);  // text 4
  text_branch(kFpuBranch, 1, false, 4);    // text 8, not listed
  text_branch(kBranch68000, 1, false, 5);  // text 12, left short: not listed
  text_branch(kBranch68000, 1, true, 6);   // text 14, not listed
  text_branch(kBranch68000, 0, true, 7);   // text 18
  const std::vector<std::uint32_t> mixed_choices{1, 1, 1, 1, 0, 1, 1};
  EXPECT_EQ(collect_word_branches(mixed.tape, mixed_choices),
            (std::vector<WordBranch>{{0, 0, 1, 0}, {0, 4, 3, 0}, {0, 18, 7, 0}, {1, 0, 2, 0}}));
}

TEST(Relaxation, RunsStayWithinTheSectionLimit) {
  // A run as large as a section may be relaxes; one byte more cannot come
  // from a first pass and stops the assembly before its sums could wrap.
  TextRun full;
  const std::size_t b = full.branch(1);
  full.plain(kSectionLimit - 4);
  EXPECT_EQ(relax_pc_index(full.tape, 5).choices[b], 1u);
  TextRun over;
  over.branch(1);
  over.plain(kSectionLimit - 3);
  EXPECT_DEATH(relax_pc_index(over.tape, 5), "a run holds more bytes than a section may");
}

TEST(Relaxation, FenwickTree) {
  const std::vector<std::int32_t> v{3, 1, 4, 1, 5};
  const std::vector<std::int32_t> t = build_fenwick_tree(v);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t, (std::vector<std::int32_t>{0, 3, 4, 4, 9, 5}));
  // Past INT32_MAX the entries wrap like the layout's prefix sums.
  EXPECT_EQ(build_fenwick_tree(std::vector<std::int32_t>{0x7FFFFFFF, 1}),
            (std::vector<std::int32_t>{0, 0x7FFFFFFF, std::numeric_limits<std::int32_t>::min()}));
}

}  // namespace
}  // namespace vq::assembler
