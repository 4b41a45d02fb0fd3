// The automatic labels after the second text scan: which targets of its
// references become labels, which labels its evidence (or code discovery's,
// where the scan did not read) keeps, and the stage that rebuilds the
// boundaries and walks the unreached stretches behind the scan's flow breaks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/insn_start_map.hpp"
#include "core/referrer_table.hpp"
#include "input/decisions.hpp"
#include "input/tos_loader.hpp"
#include "labels/label_update.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/stage_runner.hpp"
#include "pipeline/unreachable_walk.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;
using Labels = std::set<std::uint32_t>;

constexpr std::uint32_t kUpdateText = 0x10000;
constexpr std::size_t kSize = 0x100;

constexpr std::uint32_t at(std::size_t offset) { return kUpdateText + static_cast<std::uint32_t>(offset); }

// A TEXT of NOPs, every word an instruction start of code discovery, and the
// evidence beside it.
struct Fixture {
  Fixture() : image(kSize) {
    for (std::size_t i = 0; i < kSize; i += 2) {
      image[i] = 0x4E;
      image[i + 1] = 0x71;
      flow_starts.insert(at(i));
    }
  }
  void put(std::size_t offset, const Bytes& bytes) {
    std::memcpy(image.data() + offset, bytes.data(), bytes.size());
  }
  // An instruction of `bytes.size()` bytes at `offset`: its interior words
  // are no instruction starts of code discovery.
  void put_insn(std::size_t offset, const Bytes& bytes) {
    put(offset, bytes);
    for (std::size_t k = 2; k < bytes.size(); k += 2) flow_starts.erase(at(offset + k));
  }

  Labels update(Labels labels) {
    referrers.seal();
    update_auto_labels(LabelUpdateInputs{.text_start = kUpdateText,
                                         .text_end = at(kSize),
                                         .image = image,
                                         .code_ref_srcs = &code_ref_srcs,
                                         .code_targets = &code_targets,
                                         .pc_relative_refs = &pc_relative_refs,
                                         .insn_interior_words = &interior_words,
                                         .blob_candidates = &blob_candidates,
                                         .reloc_targets = &reloc_targets,
                                         .flow_insn_starts = &flow_starts,
                                         .code_refs = &code_refs,
                                         .mid_insn_refs = &mid_insn_refs,
                                         .referrers = &referrers,
                                         .skip_intervals = skips,
                                         .absolute_pointers = absolute_pointers,
                                         .cpu = m::CpuModel::M68000,
                                         .fpu = m::FpuKind::None},
                       labels);
    return labels;
  }

  Bytes image;
  AddressSet flow_starts;
  CodeRefPairs code_ref_srcs;
  AddressSet code_targets;
  AddressSet pc_relative_refs;
  AddressSet interior_words;
  AddressSet blob_candidates;
  AddressSet reloc_targets;
  std::map<std::uint32_t, std::uint32_t> code_refs;
  std::unordered_map<std::uint32_t, std::uint32_t> mid_insn_refs;
  ReferrerTable referrers;
  std::vector<AddressSpan> skips;
  bool absolute_pointers = false;
};

// A target of the scan's references that nothing backs is added and taken
// back in one update: the update's additions come before its removals.
TEST(LabelUpdate, ATargetNothingBacksGetsNoLabel) {
  Fixture f;
  f.put(0x10, {0x61, 0x2E});  // BSR.S to $40, which no code target backs
  f.code_ref_srcs.emplace_back(at(0x10), at(0x40));
  EXPECT_EQ(f.update({}), Labels{});
  f.code_targets.insert(at(0x40));
  EXPECT_EQ(f.update({}), Labels{at(0x40)});
}

TEST(LabelUpdate, TargetsOfTheScansReferencesBecomeLabels) {
  enum Exclusion { None, Odd, Candidate, ScanInterior, FlowInterior, OutsideText };
  struct Case {
    const char* what;
    Exclusion exclusion;
    bool labelled;
  } cases[] = {
      {"an even BSR target inside the TEXT", None, true},
      {"an odd target", Odd, false},
      {"a blob candidate", Candidate, false},
      {"an interior word of the scan", ScanInterior, false},
      // The scan read the bytes out of step after a data extent: the target
      // is the displacement word of a DBRA that discovery decoded.
      {"inside an instruction found by flow", FlowInterior, false},
      {"at the TEXT end", OutsideText, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    std::uint32_t t = at(0x40);
    switch (c.exclusion) {
      case None: break;
      case Odd: t = at(0x41); break;
      case Candidate: f.blob_candidates.insert(t); break;
      case ScanInterior: f.interior_words.insert(t); break;
      case FlowInterior:
        f.put_insn(0x3E, {0x51, 0xCA, 0xFF, 0xB0});  // DBRA D2,*-78
        break;
      case OutsideText: t = at(kSize); break;
    }
    // BSR.S from $10; the scan records the target as a code target as well.
    f.put(0x10, {0x61, static_cast<std::uint8_t>(t - at(0x12))});
    f.code_ref_srcs.emplace_back(at(0x10), t);
    f.code_targets.insert(t);
    const Labels labels = f.update({});
    EXPECT_EQ(labels.contains(t), c.labelled);
  }
}

TEST(LabelUpdate, LabelsStayOnlyWithEvidence) {
  constexpr std::uint32_t x = at(0x80);
  constexpr std::uint32_t src = at(0x20);
  enum Support {
    Nothing, CodeTarget, RelocTarget, PcRelative, LedInto,
    FlowBranch, FlowBranchFromData, TextBranchShort, TextBranchWord, RealBranchWord, FromZero,
  };
  struct Case {
    const char* what;
    Support support;
    bool kept;
  } cases[] = {
      {"nothing refers to it", Nothing, false},
      {"a code target of the scan", CodeTarget, true},
      {"a relocated pointer's target", RelocTarget, true},
      {"a PC-relative target of the scan", PcRelative, true},
      {"the start of an instruction a reference leads into", LedInto, true},
      {"BRA.S with displacement $FE from a flow instruction", FlowBranch, true},
      {"the same branch where discovery found no instruction", FlowBranchFromData, false},
      {"the bytes $60 $41: text read as a branch", TextBranchShort, false},
      {"BRA.W whose displacement is the text \"AB\"", TextBranchWord, false},
      {"BRA.W with displacement $0010", RealBranchWord, true},
      {"only a reference from address 0", FromZero, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    switch (c.support) {
      case Nothing: break;
      case CodeTarget: f.code_targets.insert(x); break;
      case RelocTarget: f.reloc_targets.insert(x); break;
      case PcRelative: f.pc_relative_refs.insert(x); break;
      case LedInto: f.mid_insn_refs.emplace(at(0x90), x); break;
      case FlowBranch: f.put(0x20, {0x60, 0xFE}); break;
      case FlowBranchFromData:
        f.put(0x20, {0x60, 0xFE});
        f.flow_starts.erase(src);
        break;
      case TextBranchShort: f.put(0x20, {0x60, 0x41}); break;
      case TextBranchWord: f.put(0x20, {0x60, 0x00, 0x41, 0x42}); break;
      case RealBranchWord: f.put(0x20, {0x60, 0x00, 0x00, 0x10}); break;
      case FromZero: f.code_refs.emplace(0, x); break;
    }
    // Discovery's reference, whatever the bytes at its source say.
    if (c.support >= FlowBranch && c.support != FromZero) f.code_refs.emplace(src, x);
    const Labels labels = f.update({x});
    EXPECT_EQ(labels.contains(x), c.kept);
  }
}

TEST(LabelUpdate, ALabelInsideAnInstructionGoesEvenWhenItIsACodeTarget) {
  Fixture f;
  f.mid_insn_refs.emplace(at(0x42), at(0x40));
  f.code_targets.insert(at(0x42));
  const Labels labels = f.update({at(0x40), at(0x42)});
  EXPECT_EQ(labels, (Labels{at(0x40)}));
}

// Where the scan stepped over a span it saw nothing; the references that
// discovery found in there stand, text-like or not, since such spans reach
// up to the next label and may hold real code.
TEST(LabelUpdate, ReferencesFromSkippedSpansAndRawAbsoluteOperandsKeepTheirTargets) {
  constexpr std::uint32_t src = at(0x20);
  struct Case {
    const char* what;
    Bytes insn;
    std::uint32_t target;
    bool skipped;
    bool raw;
    bool kept;
  } cases[] = {
      {"BNE.S over $4E bytes, skipped", {0x66, 0x4E}, at(0x70), true, false, true},
      {"the same, read by the scan", {0x66, 0x4E}, at(0x70), false, false, false},
      {"LEA d16(PC), skipped", {0x41, 0xFA, 0x00, 0x5E}, at(0x80), true, false, true},
      {"LEA d16(PC), read by the scan", {0x41, 0xFA, 0x00, 0x5E}, at(0x80), false, false, false},
      {"LEA abs.L in a raw image", {0x41, 0xF9, 0x00, 0x01, 0x00, 0x80}, at(0x80), false, true, true},
      {"LEA abs.L in a program", {0x41, 0xF9, 0x00, 0x01, 0x00, 0x80}, at(0x80), false, false, false},
      // Discovery's referrer table may hold an address the bytes do not name.
      {"a referrer whose operand names another address", {0x41, 0xF9, 0x00, 0x01, 0x00, 0x84},
       at(0x80), true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.put_insn(0x20, c.insn);
    f.referrers.add(c.target, src + 2);
    if (c.skipped) f.skips = {{at(0x18), at(0x30)}};
    f.absolute_pointers = c.raw;
    const Labels labels = f.update({c.target});
    EXPECT_EQ(labels.contains(c.target), c.kept);
  }
  // A referrer that is no instruction start of discovery supports nothing.
  Fixture f;
  f.put(0x20, {0x41, 0xF9, 0x00, 0x01, 0x00, 0x80});
  f.flow_starts.erase(src);
  f.referrers.add(at(0x80), src + 2);
  f.absolute_pointers = true;
  EXPECT_TRUE(f.update({at(0x80)}).empty());
}

// ---------------------------------------------------------------------------
// The stage

struct StageFixture {
  StageFixture() {
    program.text_start = kUpdateText;
    program.text_end = at(kSize);
    program.data_end = at(kSize);
    program.bss_end = at(kSize);
    st.inputs.program = &program;
    st.setup.text_start = kUpdateText;
    st.setup.text_end = at(kSize);
    st.options.cpu = m::CpuModel::M68000;
    st.options.fpu = m::FpuKind::None;
    image.assign(kSize, 0xFF);
    st.shared.cache.insn_start_memo = std::make_shared<InsnStartMemo>();
  }
  void run() {
    st.shared.cache.relocated_image = std::make_shared<const LoadedText>(image);
    run_pipeline_stage(PipelineStage::LabelUpdateAndFlowBreakWalk, st, default_pipeline_services());
  }

  TosProgram program;
  PipelineState st;
  Bytes image;
};

TEST(UnreachableStringPass2, RebuildsTheBoundariesNarrowsPcDataAndReleasesTheScanState) {
  StageFixture f;
  // MOVEQ #0,D0; RTS at $00 and a BSR.S at $04 to $10.
  f.image[0] = 0x70;
  f.image[1] = 0x00;
  f.image[2] = 0x4E;
  f.image[3] = 0x75;
  f.image[4] = 0x61;
  f.image[5] = 0x0A;
  for (std::size_t i = 0; i < kSize; i += 2) f.st.discovery.views.flow_insn_starts.insert(at(i));
  f.st.blobs.code_ref_srcs.emplace_back(at(4), at(0x10));
  f.st.blobs.code_targets.insert(at(0x10));
  f.st.discovery.views.auto_labels = {at(0x40), at(kSize + 0x10)};  // the second lies in DATA
  f.st.targets.reloc_targets.insert(at(kSize + 0x10));
  f.st.blobs.blob_candidates.insert(at(0x60));
  f.st.blobs.label_boundaries = {at(0x40), at(0x60), at(0x80)};
  f.st.blobs.pc_data_refs = {at(0x50), at(0x54)};
  f.st.rescan.pc_relative_refs.insert(at(0x54));
  f.st.skips.skip_intervals = {{at(0x60), at(0x70)}};
  f.st.skips.data_block_ends.emplace_back(at(0x60), at(0x70));
  f.run();

  const std::set<std::uint32_t> labels = {at(0x10), at(kSize + 0x10)};
  EXPECT_EQ(f.st.discovery.views.auto_labels, labels);
  EXPECT_EQ(f.st.blobs.label_boundaries,
            (std::vector<std::uint32_t>{at(0x10), at(0x60), at(kSize + 0x10)}));
  EXPECT_EQ(std::vector<std::uint32_t>(f.st.blobs.pc_data_refs.begin(), f.st.blobs.pc_data_refs.end()),
            (std::vector<std::uint32_t>{at(0x54)}));
  EXPECT_TRUE(f.st.rescan.pc_relative_refs.empty());
  EXPECT_TRUE(f.st.skips.skip_intervals.empty());
  EXPECT_TRUE(f.st.skips.data_block_ends.empty());
}

TEST(UnreachableStringPass2, WalksFromTheFlowBreaksOfTheScan) {
  // MOVEQ #0,D0; RTS, then a message that nothing reaches. This pass walks
  // from the scan's flow breaks only, not from discovery's walk starts.
  const std::string text = "Press any key to continue";
  for (const bool with_break : {false, true}) {
    SCOPED_TRACE(with_break ? "a flow break after the RTS" : "no flow break");
    StageFixture f;
    f.image[0] = 0x70;
    f.image[1] = 0x00;
    f.image[2] = 0x4E;
    f.image[3] = 0x75;
    std::memcpy(f.image.data() + 4, text.data(), text.size());
    f.image[4 + text.size()] = 0;
    f.st.discovery.views.walk_starts.insert(at(4));
    if (with_break) f.st.rescan.flow_breaks.insert(at(4));
    f.st.options.record_decisions = true;
    f.st.shared.decision_log.emplace();
    f.run();
    EXPECT_EQ(f.st.blobs.blob_starts.contains(at(4)), with_break);
    const auto* rec = record_at(*f.st.shared.decision_log, at(4));
    ASSERT_EQ(rec != nullptr, with_break);
    if (rec != nullptr) {
      EXPECT_EQ(rec->kind, RegionKind::Data);
      EXPECT_TRUE(rec->rule.starts_with("unreachable.")) << rec->rule;
    }
  }
}

}  // namespace
}  // namespace zuviz
