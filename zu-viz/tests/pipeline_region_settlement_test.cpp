// The settlement after the region walks: walked runs merge only where they
// overlap, the user's regions and the STOS tables are laid over the walks'
// results, pointers into an instruction move to its start, and the sweep
// records the code address each instruction refers to.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "classify/code_discovery.hpp"
#include "core/address_set.hpp"
#include "pipeline/naming_services.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/region_settlement.hpp"
#include "pipeline/stage_runner.hpp"
#include "classify/region_walk_cache.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Addresses = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;
using Runs = std::map<std::uint32_t, std::uint32_t>;
using Refs = std::unordered_map<std::uint32_t, std::uint32_t>;
using SweptRefs = SweptCodeRefs;

constexpr std::uint32_t kSettledText = 0x10000;
constexpr std::uint32_t kSize = 0x100;

constexpr std::uint32_t at(std::uint32_t offset) { return kSettledText + offset; }

Addresses sorted(const AddressSet& set) {
  Addresses out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

// ---------------------------------------------------------------------------
// Walked runs

TEST(MergeWalkedRuns, OverlappingRunsMergeTouchingOnesStayApart) {
  struct Case {
    const char* what;
    Runs runs;
    Addresses starts;
    Runs runs_after;
    Addresses starts_after;
  } cases[] = {
      {"overlapping: the inner start goes with its run",
       {{0x10, 0x20}, {0x15, 0x30}}, {0x10, 0x15}, {{0x10, 0x30}}, {0x10}},
      {"touching", {{0x10, 0x20}, {0x20, 0x30}}, {0x10, 0x20}, {{0x10, 0x20}, {0x20, 0x30}},
       {0x10, 0x20}},
      {"contained", {{0x10, 0x40}, {0x18, 0x20}}, {0x10, 0x18}, {{0x10, 0x40}}, {0x10}},
      {"a chain raises every run to the end of the last",
       {{0x10, 0x20}, {0x1E, 0x28}, {0x26, 0x30}}, {0x10}, {{0x10, 0x30}}, {0x10}},
      {"blob starts inside a run go, those at its ends stay",
       {{0x10, 0x20}}, {0x08, 0x10, 0x12, 0x1F, 0x20}, {{0x10, 0x20}}, {0x08, 0x10, 0x20}},
      {"a run that starts at no blob start is dropped",
       {{0x10, 0x20}, {0x40, 0x50}}, {0x10}, {{0x10, 0x20}}, {0x10}},
      {"no runs", {}, {0x10}, {}, {0x10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Runs runs = c.runs;
    AddressSet starts(c.starts.begin(), c.starts.end());
    merge_walked_runs(runs, starts);
    EXPECT_EQ(runs, c.runs_after);
    EXPECT_EQ(sorted(starts), c.starts_after);
  }
}

// ---------------------------------------------------------------------------
// A run's state over a small TEXT of kSize bytes at kSettledText

struct Fixture {
  Fixture() {
    program.text_start = kSettledText;
    program.text_end = at(kSize);
    program.text_size = kSize;
    program.load_base = kSettledText;
    st.inputs.program = &program;
    st.setup.text_start = kSettledText;
    st.setup.text_end = at(kSize);
    st.options.cpu = m::CpuModel::M68000;
    st.options.fpu = m::FpuKind::None;
    // NOPs everywhere unless a case puts code or data in.
    for (std::uint32_t k = 0; k < kSize; k += 2) put(k, {0x4E, 0x71});
  }
  void put(std::uint32_t offset, std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), text.begin() + offset);
  }
  void region(std::uint32_t start, std::uint32_t end, UserRegionKind kind) {
    UserRegion r;
    r.start = start;
    r.end = end;
    r.kind = kind;
    st.options.regions.push_back(r);
  }
  // The file (header, then TEXT as stored) and the relocated image; the
  // relocated longs of the TEXT hold offsets from the text start in the file.
  void load() {
    file.assign(28, 0);
    file[0] = 0x60;
    file[1] = 0x1A;
    file[2] = static_cast<std::uint8_t>(kSize >> 24);
    file[3] = static_cast<std::uint8_t>(kSize >> 16);
    file[4] = static_cast<std::uint8_t>(kSize >> 8);
    file[5] = static_cast<std::uint8_t>(kSize);
    file.insert(file.end(), text.begin(), text.end());
    Bytes image = text;
    for (const std::uint32_t r : program.relocs) {
      const std::uint32_t o = r - kSettledText;
      if (o + 4 > image.size()) continue;  // as the loader leaves it
      std::uint32_t v = (std::uint32_t{image[o]} << 24 | std::uint32_t{image[o + 1]} << 16 |
                         std::uint32_t{image[o + 2]} << 8 | image[o + 3]) + kSettledText;
      for (int k = 3; k >= 0; --k, v >>= 8) image[o + k] = static_cast<std::uint8_t>(v);
    }
    st.inputs.bytes = file;
    st.shared.cache.relocated_image = std::make_shared<const LoadedText>(std::move(image));
    st.shared.cache.insn_start_memo = std::make_shared<InsnStartMemo>();
  }

  // What the settlement steps read of the state.
  SettlementInputs inputs() const { return settlement_inputs_of(st, st.inputs.bytes, program, st.options); }
  SettledRuns runs() const {
    return SettledRuns{.walked_runs = st.blobs.walked_runs,
                       .blob_regions = st.blobs.blob_regions,
                       .blob_starts = st.blobs.blob_starts};
  }
  void take(SettledRuns r) {
    st.blobs.walked_runs = std::move(r.walked_runs);
    st.blobs.blob_regions = std::move(r.blob_regions);
    st.blobs.blob_starts = std::move(r.blob_starts);
  }
  // The user regions and the STOS ranges laid over the state's runs, their
  // products put back where the later steps read them.
  void lay(std::span<const StosRange> ranges) {
    LaidRegions laid = lay_user_and_stos_regions(inputs(), ranges, runs());
    take(std::move(laid.runs));
    st.blobs.data_ranges = std::move(laid.data_ranges);
    st.blobs.region_boundaries = std::move(laid.region_boundaries);
    st.discovery.views.auto_labels.insert(laid.labels_added.begin(), laid.labels_added.end());
  }
  void place() {
    SettlementLabels labels = place_pointer_targets(
        inputs(), runs(),
        SettlementLabels{.auto_labels = st.discovery.views.auto_labels,
                         .interior_refs = st.discovery.record.interior_refs,
                         .label_boundaries = st.blobs.label_boundaries});
    st.discovery.views.auto_labels = std::move(labels.auto_labels);
    st.discovery.record.interior_refs = std::move(labels.interior_refs);
    st.blobs.label_boundaries = std::move(labels.label_boundaries);
  }

  TosProgram program;
  PipelineState st;
  Bytes text = Bytes(kSize, 0);
  Bytes file;
};

// ---------------------------------------------------------------------------
// User regions and STOS data ranges

TEST(UserAndStosRegions, DataRegionsAddStartsInsideTheTextOnly) {
  Fixture f;
  f.region(at(0x40), at(0x50), UserRegionKind::Data);
  f.region(at(kSize), at(kSize + 0x10), UserRegionKind::Data);  // at the text end
  f.region(at(0x40), at(0x60), UserRegionKind::Data);           // the later one wins
  f.lay({});
  EXPECT_EQ(f.st.blobs.data_ranges, (Runs{{at(0x40), at(0x60)}, {at(kSize), at(kSize + 0x10)}}));
  EXPECT_EQ(sorted(f.st.blobs.blob_starts), (Addresses{at(0x40)}));
  EXPECT_EQ(f.st.discovery.views.auto_labels, (std::set<std::uint32_t>{at(0x40)}));
  EXPECT_EQ(f.st.blobs.region_boundaries, (Addresses{at(0x40), at(0x40), at(kSize)}));
}

TEST(UserAndStosRegions, CodeRegionsClearWhatStartsInsideAndBoundariesCut) {
  Fixture f;
  auto& b = f.st.blobs;
  b.blob_starts = {at(0x10), at(0x20), at(0x2E), at(0x30)};
  b.walked_runs = {{at(0x10), at(0x28)}, {at(0x20), at(0x24)}, {at(0x2E), at(0x60)},
                   {at(0x70), at(0x90)}};
  b.blob_regions = {{at(0x00), at(0x40)}, {at(0x22), at(0x30)}, {at(0x70), at(0x80)}};
  f.region(at(0x20), at(0x30), UserRegionKind::Code);
  f.region(at(0x80), at(0x88), UserRegionKind::Data);
  f.lay({});
  // Starts in [$20, $30) go; runs and regions crossing $20 or $80 are cut.
  EXPECT_EQ(sorted(b.blob_starts), (Addresses{at(0x10), at(0x30), at(0x80)}));
  EXPECT_EQ(b.walked_runs, (Runs{{at(0x10), at(0x20)}, {at(0x70), at(0x80)}}));
  EXPECT_EQ(b.blob_regions, (Runs{{at(0x00), at(0x20)}, {at(0x70), at(0x80)}}));
  EXPECT_EQ(f.st.discovery.views.auto_labels, (std::set<std::uint32_t>{at(0x20), at(0x80)}));
  EXPECT_EQ(b.data_ranges, (Runs{{at(0x80), at(0x88)}}));
}

TEST(UserAndStosRegions, StosRangesOutsideUserCode) {
  Fixture f;
  f.region(at(0x20), at(0x30), UserRegionKind::Code);
  const std::vector<StosRange> ranges = {
      {at(0x00), at(0x10)},                // applied, its end labelled
      {at(0x2C), at(0x40)},                // overlaps the code region: ignored
      {at(0x30), at(0x34)},                // touches it only: applied
      {at(0xF0), at(kSize + 0x20)},        // clipped at the text end, no end label
      {at(kSize), at(kSize + 0x10)},       // at the text end: ignored
  };
  f.lay(ranges);
  const auto& b = f.st.blobs;
  EXPECT_EQ(b.data_ranges,
            (Runs{{at(0x00), at(0x10)}, {at(0x30), at(0x34)}, {at(0xF0), at(kSize)}}));
  EXPECT_EQ(sorted(b.blob_starts), (Addresses{at(0x00), at(0x30), at(0xF0)}));
  EXPECT_EQ(f.st.discovery.views.auto_labels,
            (std::set<std::uint32_t>{at(0x00), at(0x10), at(0x20), at(0x30), at(0x34), at(0xF0)}));
  EXPECT_EQ(b.region_boundaries, (Addresses{at(0x00), at(0x20), at(0x30), at(0xF0)}));
}

TEST(UserAndStosRegions, WhichStosTablesAreRead) {
  struct Case {
    const char* what;
    bool compiled;
    bool banks;
    bool extension;
    std::size_t file_size;
    std::vector<StosRange> expected;
  } cases[] = {
      {"a compiled program with banks", true, true, true, 28 + kSize, {{1, 2}}},
      {"a compiled program without banks has none", true, false, true, 28 + kSize, {}},
      {"a compiled program shorter than its header", true, true, false, 20, {}},
      {"a compiler extension", false, true, true, 28 + kSize, {{3, 4}}},
      {"neither", false, true, false, 28 + kSize, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.load();
    f.file.resize(c.file_size);
    std::size_t text_seen = 0;
    NamingServices services;
    services.parse_stos_banks = [&](ByteView text) -> std::optional<StosProgramLayout> {
      text_seen = text.size();
      if (!c.banks) return std::nullopt;
      return StosProgramLayout{};
    };
    services.stos_compiled_data_ranges = [](const StosProgramLayout&, ByteView, std::uint32_t base) {
      EXPECT_EQ(base, kSettledText);
      return std::vector<StosRange>{{1, 2}};
    };
    services.detect_stos_compiler_extension =
        [&](ByteView) -> std::optional<StosCompilerExtension> {
      if (!c.extension) return std::nullopt;
      return StosCompilerExtension{};
    };
    services.stos_compiler_extension_data_ranges = [](ByteView, std::uint32_t base) {
      EXPECT_EQ(base, kSettledText);
      return std::vector<StosRange>{{3, 4}};
    };
    EXPECT_EQ(stos_data_ranges(f.file, c.compiled, kSettledText, services), c.expected);
    if (c.compiled && c.file_size >= 28) {
      EXPECT_EQ(text_seen, kSize);
    }
  }
}

// ---------------------------------------------------------------------------
// Pointer targets inside instructions

TEST(MidInstructionTargets, InsideAnInstructionMovesToItsStart) {
  // MOVE.W #$1234,D0 at $20, RTS at $24; MOVE.W #$1234,D0 at the text end,
  // which no flow end follows.
  struct Case {
    const char* what;
    std::uint32_t target;
    std::optional<std::uint32_t> labelled;  // none: no label
    std::optional<std::uint32_t> moved_to;
    bool blob_start_at_end = false;
    bool walk_start = false;
  } cases[] = {
      {"an instruction start", at(0x20), at(0x20), std::nullopt},
      {"2 bytes into the instruction", at(0x22), at(0x20), at(0x20)},
      {"just past it", at(0x24), at(0x24), std::nullopt},
      {"odd", at(0x21), std::nullopt, std::nullopt},
      {"outside the TEXT", at(kSize + 2), std::nullopt, std::nullopt},
      {"no flow instruction below", at(0x04), at(0x04), std::nullopt},
      {"before code that runs off the text", at(kSize - 2), at(kSize - 4), at(kSize - 4)},
      {"... unless that code starts a blob", at(kSize - 2), at(kSize - 2), std::nullopt, true},
      {"... or is an isolated stretch", at(kSize - 2), at(kSize - 2), std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.put(0x20, {0x30, 0x3C, 0x12, 0x34, 0x4E, 0x75});
    f.put(kSize - 4, {0x30, 0x3C, 0x12, 0x34});
    f.load();
    auto& views = f.st.discovery.views;
    views.flow_insn_starts = {at(0x10), at(0x20), at(kSize - 4)};
    if (c.blob_start_at_end) f.st.blobs.blob_starts.insert(at(kSize - 4));
    if (c.walk_start) views.walk_starts.insert(at(0x40));
    f.st.blobs.code_targets.insert(at(0x30));  // below the walk start: not in the stretch
    f.st.targets.reloc_targets.insert(c.target);
    f.place();
    std::set<std::uint32_t> labels;
    if (c.labelled) labels.insert(*c.labelled);
    EXPECT_EQ(views.auto_labels, labels);
    const auto& moved = f.st.discovery.record.interior_refs;
    if (c.moved_to) {
      EXPECT_EQ(moved, (Refs{{c.target, *c.moved_to}}));
    } else {
      EXPECT_TRUE(moved.empty());
    }
  }
}

TEST(MidInstructionTargets, InteriorReferencesLoseTheirLabelsAndTheBoundariesAreRebuilt) {
  Fixture f;
  f.put(0x20, {0x30, 0x3C, 0x12, 0x34, 0x4E, 0x75});
  f.load();
  auto& views = f.st.discovery.views;
  views.flow_insn_starts = {at(0x20), at(0x24)};
  views.auto_labels = {at(0x12), at(0x22)};
  f.st.discovery.record.interior_refs = {{at(0x12), at(0x10)}};
  f.st.targets.reloc_targets = {at(0x22), at(0x24)};
  f.st.blobs.blob_candidates = {at(0x24), at(0x80)};
  f.st.blobs.label_boundaries = {at(0x12), at(0x40)};
  f.place();
  EXPECT_EQ(views.auto_labels, (std::set<std::uint32_t>{at(0x20), at(0x24)}));
  EXPECT_EQ(f.st.blobs.label_boundaries, (Addresses{at(0x20), at(0x24), at(0x80)}));
}

// ---------------------------------------------------------------------------
// The code-reference sweep

TEST(CodeRefSweep, WhatEachInstructionRefersTo) {
  Fixture f;
  f.put(0x00, {0x4E, 0xB9, 0x00, 0x00, 0x00, 0x40});  // JSR $40 (relocated)
  f.put(0x06, {0x4E, 0xF8, 0x00, 0x44});              // JMP $0044.W
  f.put(0x0A, {0x20, 0x39, 0x00, 0x00, 0x00, 0x48});  // MOVE.L $48,D0 (relocated)
  f.put(0x10, {0x61, 0x2E});                          // BSR.S $40
  f.put(0x12, {0x66, 0x2C});                          // BNE.S $40
  f.put(0x14, {0x51, 0xC8, 0x00, 0x2A});              // DBRA D0,$40
  f.put(0x18, {0x21, 0xFC, 0x00, 0x00, 0x00, 0x40,    // MOVE.L #$40,$0070.W (relocated)
               0x00, 0x70});
  f.put(0x20, {0x00, 0x00, 0x00, 0x40});              // data: a pointer to $40 (relocated)
  f.put(0x24, {0x4E, 0xB9, 0x00, 0x00, 0x00, 0x40});  // data: no JSR in here
  f.put(0x2A, {0x00, 0x00, 0x00, 0x2A});              // data: points at itself, no code
  f.put(0x30, {0x60, 0x0E});                          // BRA.S $40, after the data
  f.put(0x40, {0x4E, 0x75});                          // RTS
  // Out of address order, as a relocation table may be: the pointer in the
  // data still lands between the instructions around it.
  f.program.relocs = {at(0x2A), at(0x02), at(0x20), at(0x0C), at(0x1A), at(kSize - 2)};
  f.load();
  const AddressSet flow = {at(0x00), at(0x06), at(0x0A), at(0x10), at(0x12), at(0x14),
                           at(0x18), at(0x30), at(0x40)};
  const std::vector<AddressSpan> extents = {{at(0x20), at(0x30)}};
  CodeRefSweepInputs in{.text_start = kSettledText,
                        .text_end = at(kSize),
                        .image = *f.st.shared.cache.relocated_image,
                        .data_item_extents = extents,
                        .relocations = f.program.relocs,
                        .file = f.file,
                        .flow_insn_starts = &flow,
                        .cpu = m::CpuModel::M68000,
                        .fpu = m::FpuKind::None};
  const SweptRefs expected = {
      {at(0x00), at(0x40)},  // a call records its absolute operand
      {at(0x06), 0x44},      // so does a jump
      {at(0x10), at(0x40)},  // and every branch its target
      {at(0x12), at(0x40)},
      {at(0x14), at(0x40)},
      {at(0x18), at(0x40)},  // a vector store the handler it stores
      {at(0x20), at(0x40)},  // a relocated long in data that points at code
      {at(0x30), at(0x40)},
  };
  // The long at $2A points at no instruction of the flow, and the one at the
  // text end would reach past the file.
  EXPECT_EQ(sweep_code_refs(in), expected);
}

TEST(CodeRefSweep, ARunOfOneWordIsTakenAtOnceUpToWhatEndsIt) {
  // Long fills of NOPs or TRAP words, which the sweep takes at once: a
  // branch after one and a data item inside one, after which the items are
  // read a byte out of step, give what they give with every word decoded.
  for (const std::uint8_t low : {std::uint8_t{0x71}, std::uint8_t{0x4E}}) {
    SCOPED_TRACE(low);
    struct Case {
      const char* what;
      std::vector<AddressSpan> extents;
      std::uint32_t branch;
    } cases[] = {{"a branch after the run", {}, 0x700}, {"a data item inside it", {{at(0x401), at(0x411)}}, 0x501}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Bytes image(0x800);
      for (std::size_t off = 0; off < image.size(); off += 2) {
        image[off] = 0x4E;
        image[off + 1] = low;
      }
      image[c.branch] = 0x61;  // BSR.S *+8
      image[c.branch + 1] = 0x06;
      Bytes file(28, 0);
      file.insert(file.end(), image.begin(), image.end());
      const CodeRefSweepInputs in{.text_start = kSettledText,
                                  .text_end = at(0x800),
                                  .image = image,
                                  .data_item_extents = c.extents,
                                  .relocations = {},
                                  .file = file,
                                  .flow_insn_starts = nullptr,
                                  .cpu = m::CpuModel::M68000,
                                  .fpu = m::FpuKind::None};
      EXPECT_EQ(sweep_code_refs(in), (SweptRefs{{at(c.branch), at(c.branch + 8)}}));
    }
  }
}

// ---------------------------------------------------------------------------
// The stage

TEST(RegionSettlement, TheRecordIsWrittenOnlyWhenTheWalksRan) {
  for (const bool walked : {false, true}) {
    SCOPED_TRACE(walked ? "walked" : "taken from the record");
    Fixture f;
    f.load();
    auto earlier = std::make_shared<const RegionWalkCache>();
    f.st.shared.cache.region_walk_cache = earlier;
    f.st.region_walk.walked = walked;
    f.st.region_walk.walked_image = f.st.shared.cache.relocated_image;
    f.st.blobs.blob_starts = {at(0x10), at(0x15)};
    f.st.blobs.walked_runs = {{at(0x10), at(0x20)}, {at(0x15), at(0x30)}};
    run_pipeline_stage(PipelineStage::RegionSettlement, f.st, default_pipeline_services());
    EXPECT_EQ(f.st.blobs.walked_runs, (Runs{{at(0x10), at(0x30)}}));
    const auto& record = f.st.shared.cache.region_walk_cache;
    if (!walked) {
      EXPECT_EQ(record, earlier);
      continue;
    }
    ASSERT_NE(record, earlier);
    // The record keeps the runs as the walks left them, before they merged.
    EXPECT_EQ(extents_of(record->walked_runs), (Runs{{at(0x10), at(0x20)}, {at(0x15), at(0x30)}}));
    EXPECT_EQ(record->image, f.st.shared.cache.relocated_image);
    // The merged run is one data item, which the sweep steps over.
    EXPECT_EQ(f.st.settlement.data_item_extents,
              (std::vector<AddressSpan>{{at(0x10), at(0x30)}}));
  }
}

// A raw image (a ROM) has no relocations: a table of longs that hold
// addresses of its code is a table of pointers. A walked run that stops
// inside one reaches to the table's end, unless an instruction outside the
// run and the table refers to a place the run would grow over: the run
// stops there. The instruction right after the table and the one right
// before the run are outside; the table's own words (an address's low word
// reads as a BRA.S) and the run's first word are not.
TEST(RegionSettlement, ARunOverARawPointerTableStopsWhereOutsideCodeRefersIntoIt) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> site;  // the instruction that refers to $4C
    std::uint32_t end;
  };
  const Case cases[] = {
      {"nothing refers into the table", std::nullopt, 0x50},
      {"the instruction right after the table", 0x50, 0x4C},
      {"an instruction of the table's own words", 0x48, 0x50},
      {"the run's first word", 0x40, 0x50},
      {"the instruction right before the run", 0x3E, 0x4C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.program.kind = InputKind::Raw;
    // Four pointers to instructions at $80..$8C; the walk took the first two.
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::uint32_t target = at(0x80 + 4 * k);
      f.put(0x40 + 4 * k, {static_cast<std::uint8_t>(target >> 24), static_cast<std::uint8_t>(target >> 16),
                           static_cast<std::uint8_t>(target >> 8), static_cast<std::uint8_t>(target)});
      f.st.discovery.views.flow_insn_starts.insert(target);
    }
    f.st.blobs.blob_starts = {at(0x40)};
    f.st.blobs.walked_runs = {{at(0x40), at(0x48)}};
    if (c.site) {
      f.st.discovery.views.code_ref_targets.insert(at(0x4C));
      f.st.discovery.record.referrers = ReferrerTable{{at(0x4C), {at(*c.site) + 2}}};
    }
    f.load();
    run_pipeline_stage(PipelineStage::RegionSettlement, f.st, default_pipeline_services());
    ASSERT_TRUE(f.st.blobs.walked_runs.contains(at(0x40)));
    EXPECT_EQ(f.st.blobs.walked_runs.at(at(0x40)), at(c.end));
  }
}

// The stage owns the automatic labels, the interior references and the
// code reference targets while it settles, and hands each back where the
// stages after it read them: what one of its steps adds, the steps after it
// see, and the run keeps.
TEST(RegionSettlement, TheStageHandsBackWhatItsStepsChanged) {
  struct Case {
    const char* what;
    bool user_code;     // a user code region at $80..$90
    bool mid_pointer;   // a relocated pointer to $22, inside MOVE.W #$1234,D0 at $20
    bool data_only_ref; // a label at $50 that only the string at $40 "refers" to
  };
  const Case cases[] = {
      {"a user code region", true, false, false},
      {"a pointer into an instruction", false, true, false},
      {"a label only data refers to", false, false, true},
      {"all three", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    auto& views = f.st.discovery.views;
    f.put(0x20, {0x30, 0x3C, 0x12, 0x34, 0x4E, 0x75});
    views.flow_insn_starts = {at(0x20), at(0x24)};
    if (c.user_code) f.region(at(0x80), at(0x90), UserRegionKind::Code);
    if (c.mid_pointer) f.st.targets.reloc_targets.insert(at(0x22));
    if (c.data_only_ref) {
      const std::string text = "Press any key to go on, or not!";
      for (std::size_t k = 0; k < text.size(); ++k) f.text[0x40 + k] = static_cast<std::uint8_t>(text[k]);
      f.text[0x40 + text.size()] = 0;
      f.st.blobs.blob_starts = {at(0x40)};
      f.st.blobs.walked_runs = {{at(0x40), at(0x60)}};
      views.auto_labels.insert(at(0x50));
      views.code_ref_targets.insert(at(0x50));
      // The "instruction" at $44 inside the text refers to $50.
      f.st.discovery.record.referrers = ReferrerTable{{at(0x50), {at(0x44) + 2}}};
    }
    f.load();
    run_pipeline_stage(PipelineStage::RegionSettlement, f.st, default_pipeline_services());
    const auto& labels = views.auto_labels;
    const auto& boundaries = f.st.blobs.label_boundaries;
    const auto bounded = [&](std::uint32_t a) { return std::ranges::binary_search(boundaries, a); };
    EXPECT_EQ(labels.contains(at(0x80)), c.user_code);
    EXPECT_EQ(bounded(at(0x80)), c.user_code);
    EXPECT_EQ(std::ranges::binary_search(f.st.blobs.region_boundaries, at(0x80)), c.user_code);
    EXPECT_EQ(labels.contains(at(0x20)), c.mid_pointer);
    EXPECT_EQ(bounded(at(0x20)), c.mid_pointer);
    // The pointer moved to the instruction's start: no label of its own.
    EXPECT_FALSE(labels.contains(at(0x22)));
    EXPECT_FALSE(labels.contains(at(0x50)));
    EXPECT_FALSE(bounded(at(0x50)));
    EXPECT_FALSE(views.code_ref_targets.contains(at(0x50)));
    if (c.data_only_ref) {
      EXPECT_EQ(f.st.settlement.data_item_extents, (std::vector<AddressSpan>{{at(0x40), at(0x60)}}));
    }
  }
}

}  // namespace
}  // namespace zuviz
