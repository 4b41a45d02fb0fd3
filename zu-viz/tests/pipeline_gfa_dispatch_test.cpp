#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gfa/gfa_catalogue.hpp"
#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/gfa_dispatch.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/pre_walk.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

constexpr std::uint32_t kGfaText = 0x00010000;
// With this base, d(A6) reaches text start + d + $8000 in a loaded program.
constexpr std::uint32_t kA6Base = 0x8100;

// The displacement that reaches text offset `offset`.
std::uint16_t disp_to(std::uint32_t offset) {
  return static_cast<std::uint16_t>(offset - 0x8000);
}

constexpr std::uint16_t kJsrA6 = 0x4EAE;
constexpr std::uint16_t kJmpA6 = 0x4EEE;
constexpr std::uint16_t kRts = 0x4E75;
constexpr std::uint16_t kNop = 0x4E71;

void put_words(std::vector<std::uint8_t>& image, std::uint32_t offset,
               std::initializer_list<std::uint16_t> words) {
  for (const auto w : words) {
    if (image.size() < offset + 2) image.resize(offset + 2);
    image[offset] = static_cast<std::uint8_t>(w >> 8);
    image[offset + 1] = static_cast<std::uint8_t>(w & 0xFF);
    offset += 2;
  }
}

// A TEXT and the run's collections around it; `context()` borrows them.
struct Fixture {
  std::vector<std::uint8_t> image;
  std::vector<std::uint32_t> flow;  // ascending
  AddressSet flow_set;
  AddressSet blob_starts;
  AddressSet code_targets;
  std::vector<AddressSpan> extents;
  std::vector<std::uint32_t> relocations;
  AddressSet relocation_set;
  std::vector<std::uint32_t> labels;  // ascending
  std::vector<std::uint32_t> routine_hits;
  std::unordered_map<std::uint32_t, std::string> named;
  std::uint32_t user_code_start = kGfaText;

  GfaDispatchContext context() {
    flow_set = AddressSet(flow.begin(), flow.end());
    relocation_set = AddressSet(relocations.begin(), relocations.end());
    return GfaDispatchContext{.flow_insn_list = flow,
                              .flow_insn_starts = flow_set,
                              .image = CodeImage{kGfaText, image},
                              .text_start = kGfaText,
                              .text_end = kGfaText + static_cast<std::uint32_t>(image.size()),
                              .basepage_offset = 256,
                              .a6_base = kA6Base,
                              .user_code_start = user_code_start,
                              .cpu = m::CpuModel::M68000,
                              .fpu = m::FpuKind::None,
                              .blob_starts = blob_starts,
                              .code_targets = code_targets,
                              .pre_walk_item_extents = extents,
                              .gfa_item_extents = extents,
                              .relocations = relocations,
                              .relocation_set = relocation_set,
                              .label_addresses = labels,
                              .routine_hits = routine_hits,
                              .named_addresses = named};
  }
};

TEST(GfaA6Target, BasepageCorrectionAndEvenSum) {
  EXPECT_EQ(gfa_basepage_offset(InputKind::Tos), 256u);
  EXPECT_EQ(gfa_basepage_offset(InputKind::Raw), 256u);
  EXPECT_EQ(gfa_basepage_offset(InputKind::Dri), 0u);
  EXPECT_EQ(gfa_basepage_offset(InputKind::Elf), 0u);
  EXPECT_EQ(gfa_a6_target(-4, 0x8100, kGfaText, 256), kGfaText + 0x7FFC);
  EXPECT_EQ(gfa_a6_target(-4, 0x8100, kGfaText, 0), kGfaText + 0x80FC);
  // The sum wraps in 32 bits.
  EXPECT_EQ(gfa_a6_target(-2, 0, 0, 0), 0xFFFFFFFEu);
  EXPECT_EQ(gfa_a6_target(-3, 0x8100, kGfaText, 256), std::nullopt);
  EXPECT_EQ(gfa_a6_target(2, 0x8101, kGfaText, 256), std::nullopt);
}

TEST(GfaSortedRanges, MembershipByTheLastRangeStartingAtOrBelow) {
  const std::vector<AddressSpan> ranges = {{0x10, 0x20}, {0x20, 0x24}, {0x40, 0x41}};
  struct Case {
    std::uint32_t address;
    bool inside;
  };
  for (const Case c : {Case{0x0F, false}, Case{0x10, true}, Case{0x1F, true}, Case{0x23, true},
                       Case{0x24, false}, Case{0x40, true}, Case{0x41, false}}) {
    EXPECT_EQ(in_sorted_ranges(ranges, c.address), c.inside) << c.address;
  }
  EXPECT_FALSE(in_sorted_ranges({}, 0));
}

TEST(GfaAdvanceOverBoundaries, StopsWhereARelocatedLongStarts) {
  const std::vector<std::uint32_t> boundaries = {0x100, 0x102, 0x104, 0x106};
  struct Case {
    const char* name;
    std::uint32_t p, length;
    AddressSet relocs;
    std::optional<std::uint32_t> next;
  };
  const Case cases[] = {
      {"relocation at the boundary", 0x100, 6, {0x104}, 0x104},
      {"relocation three bytes before", 0x100, 6, {0xFF}, 0x102},
      {"relocation four bytes before is too far", 0x102, 4, {0xFE}, std::nullopt},
      {"boundary at p + length is not inside", 0x100, 4, {0x104}, std::nullopt},
      {"the boundary at p itself is passed", 0x100, 6, {0x100}, 0x102},
      {"no relocation", 0x100, 8, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(advance_over_boundaries(boundaries, c.p, c.length, c.relocs), c.next) << c.name;
  }
}

TEST(GfaAlignmentWalk, LandsOnlyOnInstructionStartsAndStopsAtRelocatedMoves) {
  Fixture f;
  // MOVE.W #$4E75,D0 ; RTS ; MOVE.L 16(A0),D0 ; NOP
  put_words(f.image, 0, {0x303C, kRts, kRts, 0x2028, 0x0010, kNop});
  EXPECT_TRUE(gfa_alignment_walk_lands(f.context(), {}, kGfaText, kGfaText + 4));
  EXPECT_FALSE(gfa_alignment_walk_lands(f.context(), {}, kGfaText, kGfaText + 2));
  EXPECT_TRUE(gfa_alignment_walk_lands(f.context(), {}, kGfaText, kGfaText + 10));
  // A relocation over the MOVE.L: its bytes are a pointer, the walk stops.
  f.relocations = {kGfaText + 8};
  EXPECT_FALSE(gfa_alignment_walk_lands(f.context(), {}, kGfaText, kGfaText + 10));
  // A blob start on the way ends the walk.
  f.relocations.clear();
  f.blob_starts = {kGfaText + 6};
  EXPECT_FALSE(gfa_alignment_walk_lands(f.context(), {}, kGfaText, kGfaText + 10));
}

TEST(GfaAlignmentWalk, BoundaryWithARelocationCutsAnInstructionShort) {
  Fixture f;
  // MOVE.L #$00010008,D0 decodes as 6 bytes, but a relocated long starts
  // at +2 and a boundary lies there, so the walk goes on from +2.
  put_words(f.image, 0, {0x203C, 0x0001, 0x0008, kNop});
  f.relocations = {kGfaText + 2};
  const std::vector<std::uint32_t> boundaries = {kGfaText + 2};
  EXPECT_TRUE(gfa_alignment_walk_lands(f.context(), boundaries, kGfaText, kGfaText + 2));
  EXPECT_FALSE(gfa_alignment_walk_lands(f.context(), {}, kGfaText, kGfaText + 2));
}

// A JSR d(A6) at the text start to a routine at +6 that runs into labelled
// code at +10 (BRA.S to itself), then one more instruction at +12.
Fixture jsr_only_target(std::uint16_t opcode, std::uint16_t last) {
  Fixture f;
  put_words(f.image, 0, {opcode, disp_to(6), kRts, 0x7001, 0x7202, 0x60FE, last});
  f.flow = {kGfaText, kGfaText + 4};
  f.labels = {kGfaText, kGfaText + 10};
  f.code_targets = {kGfaText + 10};
  return f;
}

TEST(GfaDispatchCode, AJsrOnlyTargetNeedsALandingOrANearbyReturn) {
  // Neither lands (the run does not end in a return) nor meets one.
  auto no_return = jsr_only_target(kJsrA6, 0x7003);
  EXPECT_TRUE(find_gfa_dispatch_code(no_return.context()).code_starts.empty());
  // The same with an RTS after the labelled code.
  auto with_return = jsr_only_target(kJsrA6, kRts);
  EXPECT_EQ(find_gfa_dispatch_code(with_return.context()).code_starts, AddressSet{kGfaText + 6});
  // A JMP target is accepted once its scan reaches code.
  auto jumped = jsr_only_target(kJmpA6, 0x7003);
  EXPECT_EQ(find_gfa_dispatch_code(jumped.context()).code_starts, AddressSet{kGfaText + 6});
}

// JSR d(A6) ; RTS ; routine: MOVEQ #1,D0 ; RTS ; MOVEQ #3,D0 (not padding)
Fixture returning_target(std::uint16_t disp = disp_to(6)) {
  Fixture f;
  put_words(f.image, 0, {kJsrA6, disp, kRts, 0x7001, kRts, 0x7003});
  f.flow = {kGfaText, kGfaText + 4};
  f.labels = {kGfaText};
  return f;
}

TEST(GfaDispatchCode, AReturningJsrTargetIsAcceptedWhenTheWalkLands) {
  auto landed = returning_target();
  EXPECT_EQ(find_gfa_dispatch_code(landed.context()).code_starts, AddressSet{kGfaText + 6});
  // Not when the boundary the walk starts from is a blob start.
  auto from_blob = returning_target();
  from_blob.labels = {kGfaText, kGfaText + 4};
  from_blob.blob_starts = {kGfaText + 4};
  EXPECT_TRUE(find_gfa_dispatch_code(from_blob.context()).code_starts.empty());
  // Nor when the walk steps over the target: a data word in front of it
  // decodes as MOVE.W #$7001,D0.
  Fixture over;
  put_words(over.image, 0, {kJsrA6, disp_to(8), kRts, 0x303C, 0x7001, kRts, 0x7003});
  over.flow = {kGfaText, kGfaText + 4};
  over.labels = {kGfaText};
  EXPECT_TRUE(find_gfa_dispatch_code(over.context()).code_starts.empty());
}

TEST(GfaDispatchCode, OddOrOutsideTargetsAndEarlyOrExcludedCallsAreIgnored) {
  struct Case {
    const char* name;
    std::uint16_t disp;
    std::uint32_t user_code_start;
    bool in_extent;
    bool accepted;
  };
  const Case cases[] = {
      {"the plain call", disp_to(6), kGfaText, false, true},
      {"odd target", static_cast<std::uint16_t>(disp_to(6) + 1), kGfaText, false, false},
      {"target beyond the text", disp_to(0x400), kGfaText, false, false},
      {"target below the text", static_cast<std::uint16_t>(disp_to(0) - 2), kGfaText, false, false},
      {"call before the user code", disp_to(6), kGfaText + 2, false, false},
      {"call inside a data item", disp_to(6), kGfaText, true, false},
  };
  for (const auto& c : cases) {
    auto f = returning_target(c.disp);
    f.user_code_start = c.user_code_start;
    if (c.in_extent) f.extents = {{kGfaText, kGfaText + 4}};
    EXPECT_EQ(find_gfa_dispatch_code(f.context()).code_starts.contains(kGfaText + 6), c.accepted)
        << c.name;
  }
}

TEST(GfaDispatchCode, KnownRoutineOpeningNamesTheTargetInsteadOfMakingCode) {
  const auto& hidem = gfa_routine_samples()[0];
  auto layout = [&](bool exact) {
    Fixture f;
    put_words(f.image, 0, {kJmpA6, disp_to(4)});
    for (std::size_t i = 0; i < hidem.opening.size(); ++i) f.image.push_back(hidem.opening[i]);
    if (!exact) f.image.back() ^= 1;  // past the routine's RTS: still code
    f.flow = {kGfaText};
    f.labels = {kGfaText};
    return f;
  };
  const auto d = static_cast<std::int16_t>(disp_to(4));
  auto named = layout(true);
  const auto routine = resolve_gfa_a6_routine(named.context(), d);
  ASSERT_TRUE(routine);
  EXPECT_EQ(routine->label, "_gfa_hidem");
  EXPECT_EQ(routine->description, "HIDEM (hide mouse cursor)");
  EXPECT_TRUE(find_gfa_dispatch_code(named.context()).code_starts.empty());
  // One byte off and it is plain compiled code reached by a JMP.
  auto plain = layout(false);
  EXPECT_FALSE(resolve_gfa_a6_routine(plain.context(), d));
  EXPECT_EQ(find_gfa_dispatch_code(plain.context()).code_starts, AddressSet{kGfaText + 4});
}

TEST(GfaDispatchCode, RoutineHitsAreCodeStartsAndAJmpMarksTheNextInstruction) {
  Fixture f;
  put_words(f.image, 0, {kJmpA6, disp_to(0x100), 0x7001, kRts});
  f.flow = {kGfaText, kGfaText + 4};
  f.routine_hits = {kGfaText + 4};
  const auto found = find_gfa_dispatch_code(f.context());
  EXPECT_EQ(found.code_starts, AddressSet{kGfaText + 4});
  EXPECT_EQ(found.after_jmp_starts, AddressSet{kGfaText + 4});
  // Not when the next instruction is no flow instruction start.
  f.flow = {kGfaText};
  EXPECT_TRUE(find_gfa_dispatch_code(f.context()).after_jmp_starts.empty());
}

TEST(GfaDispatchCode, LastRoutineBeforePaddingIsACandidateConfirmedByAlignment) {
  Fixture f;
  // JSR d(A6) ; BRA.S * ; target: MOVEQ #1,D0 ; BRA.S * ; NOP ; 0
  // The run ends in a branch (not trusted by the second pass); only the
  // padding up to the TEXT end and the landing make it code.
  put_words(f.image, 0, {kJsrA6, disp_to(6), 0x60FE, 0x7001, 0x60FE, kNop, 0x0000});
  f.flow = {kGfaText, kGfaText + 4};
  f.labels = {kGfaText};
  EXPECT_EQ(find_gfa_dispatch_code(f.context()).code_starts, AddressSet{kGfaText + 6});
  // Anything but padding after the run leaves it unconfirmed.
  put_words(f.image, 14, {0x7003});
  EXPECT_TRUE(find_gfa_dispatch_code(f.context()).code_starts.empty());
}

// JSR d(A6) at the text start, the parameter word behind it, data, and the
// routine at +0x200: MOVEA.L (A7)+,A0 ; MOVE.W (A0)+,D0 ; PEA 0(A0,D0.W) ; RTS
Fixture inline_data_program(std::uint16_t count, std::uint16_t pea_extension = 0x0000) {
  Fixture f;
  f.image.assign(0x220, 0);
  put_words(f.image, 0, {kJsrA6, disp_to(0x200), count});
  put_words(f.image, 0x200, {0x205F, 0x3018, 0x4870, pea_extension, kRts});
  f.flow = {kGfaText};
  return f;
}

TEST(GfaInlineData, RoutineThatSkipsItsParametersMarksThemAsData) {
  struct Case {
    const char* name;
    std::uint16_t count;
    std::uint16_t pea_extension;
    std::vector<GfaInlineData> expected;
  };
  const Case cases[] = {
      {"four bytes of data", 4, 0x0000, {{kGfaText, kGfaText + 4, kGfaText + 10}}},
      {"256 bytes reach the limit", 254, 0x0000, {{kGfaText, kGfaText + 4, kGfaText + 260}}},
      {"257 bytes are too many", 255, 0x0000, {}},
      {"farther than 256 bytes", 300, 0x0000, {}},
      {"the displacement counts", 4, 0x0002, {{kGfaText, kGfaText + 4, kGfaText + 12}}},
      {"a negative count ends before the return address", 0xFFF0, 0x0000, {}},
      {"a long index is not the word count", 4, 0x0800, {}},
  };
  for (const auto& c : cases) {
    auto f = inline_data_program(c.count, c.pea_extension);
    EXPECT_EQ(find_gfa_inline_data(f.context()), c.expected) << c.name;
  }
}

TEST(GfaInlineData, OnlyTheFirstPopKnowsTheReturnAddress) {
  auto f = inline_data_program(4);
  // MOVEA.L (A7)+,A0 twice: A0 no longer holds the return address.
  put_words(f.image, 0x200, {0x205F, 0x205F, 0x3018, 0x4870, 0x0000, kRts});
  EXPECT_TRUE(find_gfa_inline_data(f.context()).empty());
  // Before the user code nothing is looked at.
  auto early = inline_data_program(4);
  early.user_code_start = kGfaText + 2;
  EXPECT_TRUE(find_gfa_inline_data(early.context()).empty());
}

class GfaDispatchPass : public ::testing::Test {
 protected:
  GfaDispatchPass() {
    auto f = inline_data_program(4);
    image = f.image;
    program.text_start = kGfaText;
    program.text_end = kGfaText + static_cast<std::uint32_t>(image.size());
    program.load_base = kGfaText;
    program.kind = InputKind::Tos;
    st.inputs.program = &program;
    st.options = default_dis_options();
    st.setup.text_start = kGfaText;
    st.setup.text_end = program.text_end;
    st.setup.kind = InputKind::Tos;
    st.shared.cache.relocated_image = std::make_shared<const LoadedText>(image);
    st.pre_walk.flow_insn_list = {kGfaText, kGfaText + 0x200, kGfaText + 0x202, kGfaText + 0x204,
                                  kGfaText + 0x208};
    st.pre_walk.gfa_a6_base = kA6Base;
    st.pre_walk.gfa_user_code_start = kGfaText;
    st.pre_walk.auto_labels = {kGfaText};
  }
  // What the pass reads, from the run above, in dispatch mode.
  GfaDispatchInputs inputs() const {
    return GfaDispatchInputs{.dispatch_mode = true,
                             .image = image,
                             .image_loaded = true,
                             .kind = InputKind::Tos,
                             .relocations = program.relocs,
                             .text_start = kGfaText,
                             .text_end = program.text_end,
                             .cpu = st.options.cpu,
                             .fpu = st.options.fpu,
                             .flow_insn_list = st.pre_walk.flow_insn_list,
                             .a6_base = kA6Base,
                             .user_code_start = kGfaText,
                             .auto_labels = &st.pre_walk.auto_labels,
                             .label_symbols = {},
                             .labelling_symbols = {},
                             .blob_starts = &st.blobs.blob_starts,
                             .code_targets = &st.blobs.code_targets,
                             .item_extents = {},
                             .routine_hits = {}};
  }
  std::vector<std::uint8_t> image;
  TosProgram program;
  PipelineState st;
};

TEST_F(GfaDispatchPass, NothingHappensOutsideDispatchModeOrWithoutAnImage) {
  struct Case {
    const char* what;
    bool dispatch;
    bool loaded;
  };
  for (const Case& c : {Case{"outside dispatch mode", false, true}, Case{"no image loaded", true, false}}) {
    GfaDispatchInputs in = inputs();
    in.dispatch_mode = c.dispatch;
    in.image_loaded = c.loaded;
    if (!c.loaded) in.image = {};
    const GfaDispatchProduct made = run_gfa_dispatch_pass(in);
    EXPECT_TRUE(made.code.code_starts.empty()) << c.what;
    EXPECT_TRUE(made.inline_data.empty()) << c.what;
    EXPECT_TRUE(made.inline_data_spans.empty()) << c.what;
    EXPECT_TRUE(made.inline_data_labels.empty()) << c.what;
  }
  EXPECT_EQ(st.pre_walk.auto_labels, (std::set<std::uint32_t>{kGfaText}));
}

TEST_F(GfaDispatchPass, InlineDataBecomesALabelledDataItem) {
  const GfaDispatchProduct made = run_gfa_dispatch_pass(inputs());
  EXPECT_EQ(made.inline_data_spans,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kGfaText, kGfaText + 10}}));
  // The data behind the call: a data item from the return address on.
  EXPECT_EQ(made.inline_data, (std::vector<GfaInlineData>{{kGfaText, kGfaText + 4, kGfaText + 10}}));
  // The pass hands the labels back; they join the set when added.
  EXPECT_EQ(made.inline_data_labels, (std::vector<std::uint32_t>{kGfaText + 4, kGfaText + 10}));
  EXPECT_EQ(st.pre_walk.auto_labels, (std::set<std::uint32_t>{kGfaText}));
  RunLabelState labels(st);
  add_automatic_labels(st.pre_walk.auto_labels, labels.state(), made.inline_data_labels);
  EXPECT_TRUE(st.pre_walk.auto_labels.contains(kGfaText + 4));
  EXPECT_TRUE(st.pre_walk.auto_labels.contains(kGfaText + 10));
  EXPECT_TRUE(st.pre_walk.label_names.contains(kGfaText + 4));
  EXPECT_TRUE(st.pre_walk.label_names.contains(kGfaText + 10));
  EXPECT_NE(st.pre_walk.label_names.at(kGfaText + 4), st.pre_walk.label_names.at(kGfaText + 10));
  // The called routine returns: landing from the text start it is code.
  EXPECT_TRUE(made.code.code_starts.contains(kGfaText + 0x200));
}

}  // namespace
}  // namespace zuviz
