// The second text scan: a linear decode of the TEXT that steps over data and
// short zero gaps, and the evidence it collects; then the removal of
// automatic labels inside data blocks that nothing backs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <random>
#include <span>
#include <string>
#include <set>
#include <utility>
#include <vector>

#include "classify/code_discovery.hpp"
#include "input/decode_front.hpp"
#include "pipeline/region_settlement.hpp"
#include "pipeline/skip_intervals.hpp"
#include "pipeline/text_rescan.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Addrs = std::vector<std::uint32_t>;
namespace m = vq::m68k;

constexpr std::uint32_t kRescanText = 0x10000;

Addrs members(const AddressSet& set) { return {set.begin(), set.end()}; }

// A TEXT image of NOPs and what the scan reads beside it.
struct Text {
  explicit Text(std::size_t size) : image(size) {
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      image[i] = 0x4E;
      image[i + 1] = 0x71;
    }
  }
  std::uint32_t at(std::size_t offset) const { return kRescanText + static_cast<std::uint32_t>(offset); }
  std::uint32_t end() const { return at(image.size()); }
  void put(std::size_t offset, const Bytes& bytes) {
    std::memcpy(image.data() + offset, bytes.data(), bytes.size());
  }
  void zero(std::size_t from, std::size_t to) {
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(from),
              image.begin() + static_cast<std::ptrdiff_t>(to), 0);
  }

  TextRescan scan() {
    // The file as stored: a header, then the TEXT with the relocated longs
    // holding offsets from the TEXT start.
    file.assign(28, 0);
    file.insert(file.end(), stored.empty() ? image.begin() : stored.begin(),
                stored.empty() ? image.end() : stored.end());
    return rescan_text(TextRescanInputs{.text_start = kRescanText,
                                        .text_end = end(),
                                        .image = image,
                                        .skip_intervals = skips,
                                        .label_boundaries = labels,
                                        .reloc_targets = &reloc_targets,
                                        .program_headers = headers,
                                        .inline_data_ranges = inline_data,
                                        .mid_insn_refs = &mid_insn_refs,
                                        .flow_insn_starts = &flow_starts,
                                        .relocations = relocations,
                                        .file = file,
                                        .cpu = m::CpuModel::M68000,
                                        .fpu = m::FpuKind::None});
  }

  Bytes image;
  Bytes stored;  // the TEXT before relocation, when it differs
  Bytes file;
  std::vector<AddressSpan> skips;
  Addrs labels;
  AddressSet reloc_targets;
  Addrs headers;
  std::vector<AddressSpan> inline_data;
  std::unordered_map<std::uint32_t, std::uint32_t> mid_insn_refs;
  AddressSet flow_starts;
  Addrs relocations;
};

TEST(TextRescan, SetupEntriesAloneWhenEverythingIsSkipped) {
  Text t(0x40);
  t.skips = {{t.at(0), t.end()}};
  t.headers = {t.at(0x00), t.at(0x20)};
  t.inline_data = {{t.at(0x10), t.at(0x18)}};
  const TextRescan r = t.scan();
  EXPECT_EQ(members(r.code_targets), (Addrs{t.at(0x18), t.at(0x1C), t.at(0x3C)}));
  // Both embedded programs record their reference under source 0.
  const CodeRefPairs refs = {{0, t.at(0x1C)}, {0, t.at(0x3C)}};
  EXPECT_EQ(r.code_ref_srcs, refs);
  EXPECT_EQ(members(r.flow_breaks), (Addrs{t.at(0x10), t.at(0x18)}));
  EXPECT_EQ(members(r.pc_relative_refs), (Addrs{t.at(0x10)}));
  EXPECT_TRUE(r.insn_interior_words.empty());
}

TEST(TextRescan, ZeroBytesCloseBeforeALabelOrPointerTargetAreSteppedOver) {
  // Zero words decode as the 4-byte ORI.B #0,D0: an interior word at +2
  // shows where one was decoded.
  struct Case {
    const char* what;
    std::size_t zeros;  // from offset 2 up to the label
    bool pointer;       // the bound is a pointer target, not a label
    bool nonzero;       // one byte of the gap is not zero
    Addrs interior;
  } cases[] = {
      {"8 bytes before a label", 8, false, false, {}},
      {"8 bytes before a pointer target", 8, true, false, {}},
      {"32 bytes before a label", 32, false, false, {}},
      {"34 bytes: decoded until 32 remain", 34, false, false, {kRescanText + 4}},
      {"not all zero", 8, false, true, {kRescanText + 4, kRescanText + 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Text t(0x40);
    t.zero(2, 2 + c.zeros);
    if (c.nonzero) t.image[2 + c.zeros - 1] = 0x01;
    const std::uint32_t bound = t.at(2 + c.zeros);
    if (c.pointer) {
      t.reloc_targets = {bound, bound + 1, t.end() + 2};  // odd and outside members do not count
    } else {
      t.labels = {bound};
    }
    EXPECT_EQ(members(t.scan().insn_interior_words), c.interior);
  }
}

TEST(TextRescan, ALabelInsideAnInstructionCutsIt) {
  Text t(0x20);
  // MOVE.L #$12344E71,D0: cut at the label, its last word is a NOP.
  t.put(0x04, {0x20, 0x3C, 0x12, 0x34, 0x4E, 0x71});
  t.labels = {t.at(0x08)};
  const TextRescan r = t.scan();
  EXPECT_EQ(members(r.insn_interior_words), (Addrs{t.at(0x06)}));

  // A label at an odd distance cuts nothing.
  Text odd(0x20);
  odd.put(0x04, {0x20, 0x3C, 0x12, 0x34, 0x4E, 0x71});
  odd.labels = {odd.at(0x07)};
  EXPECT_EQ(members(odd.scan().insn_interior_words), (Addrs{odd.at(0x06), odd.at(0x08)}));
}

TEST(TextRescan, CodeTargetsFromBranchesJumpsAndVectorStores) {
  struct Case {
    const char* what;
    Bytes insn;
    Addrs targets;
  } cases[] = {
      {"JSR $12345678", {0x4E, 0xB9, 0x12, 0x34, 0x56, 0x78}, {0x12345678}},
      {"MOVE.L #$12345678,D0", {0x20, 0x3C, 0x12, 0x34, 0x56, 0x78}, {}},
      {"MOVE.L #handler,$70.W", {0x21, 0xFC, 0x00, 0x01, 0x00, 0x20, 0x00, 0x70}, {kRescanText + 0x20}},
      {"BSR.S", {0x61, 0x06}, {kRescanText + 0x0A}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Text t(0x30);
    t.put(0x02, c.insn);
    const TextRescan r = t.scan();
    EXPECT_EQ(members(r.code_targets), c.targets);
    CodeRefPairs refs;
    for (const auto target : c.targets) refs.emplace_back(t.at(0x02), target);
    EXPECT_EQ(r.code_ref_srcs, refs);
  }
}

TEST(TextRescan, AVectorStoreFindsItsLoadUpToTwelveInstructionsBackDeepInTheText) {
  // Hundreds of instructions lie before the store; only the nearest ones
  // count, whatever came long before.
  struct Case {
    std::size_t nops_between;
    Addrs targets;
  } cases[] = {{0, {kRescanText + 0x20}}, {11, {kRescanText + 0x20}}, {12, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nops_between);
    Text t(0x400);
    t.put(0x300, {0x20, 0x3C, 0x00, 0x01, 0x00, 0x20});           // MOVE.L #handler,D0
    const std::size_t store = 0x306 + 2 * c.nops_between;
    t.put(store, {0x21, 0xC0, 0x00, 0x70});                       // MOVE.L D0,$70.W
    const TextRescan r = t.scan();
    EXPECT_EQ(members(r.code_targets), c.targets);
    CodeRefPairs refs;
    for (const auto target : c.targets) refs.emplace_back(t.at(store), target);
    EXPECT_EQ(r.code_ref_srcs, refs);
  }
}

TEST(TextRescan, FlowBreaksAfterReturnsJumpsAndWordsThatDoNotDecode) {
  // MOVEC on a 68000 does not decode.
  ASSERT_NE(decode_insn_at(Bytes{0x4E, 0x7A, 0x00, 0x01}, kRescanText, m::CpuModel::M68000,
                           m::FpuKind::None)
                .status,
            m::kStatusComplete);
  struct Case {
    const char* what;
    Bytes insn;
    bool breaks;
  } cases[] = {
      {"BRA.S", {0x60, 0x02}, true},
      {"BSR.S", {0x61, 0x02}, false},
      {"BNE.S", {0x66, 0x02}, false},
      {"RTS", {0x4E, 0x75}, true},
      {"RTE", {0x4E, 0x73}, true},
      {"RTR", {0x4E, 0x77}, true},
      {"JMP (A0)", {0x4E, 0xD0}, true},
      {"JSR (A0)", {0x4E, 0x90}, false},
      {"a word that does not decode", {0x4E, 0x7A}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Text t(0x10);
    t.put(0x04, c.insn);
    EXPECT_EQ(t.scan().flow_breaks.contains(t.at(0x06)), c.breaks);
  }
}

TEST(TextRescan, ARunOfOneWordIsTakenAtOnceUpToWhatEndsIt) {
  // Long fills of NOPs or TRAP words, which the scan takes at once: what
  // follows them, a skip interval inside them and the end of the text are
  // read as they are with every word decoded.
  for (const Bytes& word : {Bytes{0x4E, 0x71}, Bytes{0x4E, 0x4E}}) {
    SCOPED_TRACE(word[1]);
    const auto filled = [&word](std::size_t size) {
      Text t(size);
      for (std::size_t off = 0; off + 1 < size; off += 2) t.put(off, word);
      return t;
    };
    {
      Text t = filled(0x800);
      t.put(0x700, {0x61, 0x06});  // BSR.S
      const TextRescan r = t.scan();
      EXPECT_EQ(members(r.code_targets), Addrs{t.at(0x708)});
      EXPECT_EQ(r.code_ref_srcs, (CodeRefPairs{{t.at(0x700), t.at(0x708)}}));
      EXPECT_TRUE(r.flow_breaks.empty());
    }
    {
      // The interval ends at an odd offset: the items from there on are
      // read a byte out of step, up to a last one of a byte. $714E does
      // not decode; $4E4E does.
      Text t = filled(0x800);
      t.skips = {{t.at(0x401), t.at(0x411)}};
      const TextRescan r = t.scan();
      EXPECT_FALSE(r.flow_breaks.contains(t.at(0x402)));
      EXPECT_EQ(r.flow_breaks.contains(t.at(0x413)), word[1] == 0x71);
      EXPECT_TRUE(r.flow_breaks.contains(t.at(0x801)));
    }
    {
      // A fill to the text's end, whose last byte is no word.
      Text t = filled(0x801);
      t.put(0x100, {0x4E, 0x75});  // RTS
      const TextRescan r = t.scan();
      EXPECT_EQ(members(r.flow_breaks), (Addrs{t.at(0x102), t.at(0x802)}));
    }
  }
}

TEST(TextRescan, PcRelativeReferencesReachTheTextEndInclusive) {
  for (const std::uint8_t d : {std::uint8_t{0x02}, std::uint8_t{0x04}}) {
    SCOPED_TRACE(d);
    Text t(0x10);
    t.put(0x0C, {0x41, 0xFA, 0x00, d});  // LEA d(PC),A0 at end - 4
    t.mid_insn_refs = {{t.end(), t.at(0x08)}};
    const TextRescan r = t.scan();
    EXPECT_EQ(members(r.pc_relative_refs), d == 2 ? (Addrs{t.at(0x08), t.end()}) : Addrs{});
  }
}

TEST(TextRescan, RelocatedPointersToFlowInstructionsAreCodeReferences) {
  Text t(0x30);
  t.put(0x10, {0x4E, 0xB9, 0x00, 0x01, 0x00, 0x20});  // JSR $10020 (relocated)
  t.put(0x20, {0x70, 0x01, 0x4E, 0x75});               // MOVEQ #1,D0; RTS
  t.put(0x28, {0x00, 0x01, 0x00, 0x20});               // a pointer to it
  t.put(0x2C, {0x00, 0x01, 0x00, 0x22});               // a pointer to its RTS
  t.stored = t.image;
  t.stored[0x13] = 0x00;  // the stored longs hold offsets
  t.stored[0x12] = 0x00;
  t.stored[0x29] = 0x00;
  t.stored[0x2D] = 0x00;
  t.relocations = {t.at(0x12), t.at(0x28), t.at(0x2C)};
  t.skips = {{t.at(0x28), t.at(0x30)}};
  t.flow_starts = {t.at(0x10), t.at(0x20)};
  const TextRescan r = t.scan();
  // The JSR's operand is no pointer; the one at +$28 is; the RTS is no flow
  // instruction start.
  const CodeRefPairs refs = {{t.at(0x10), t.at(0x20)}, {t.at(0x28), t.at(0x20)}};
  EXPECT_EQ(r.code_ref_srcs, refs);
}

// ---------------------------------------------------------------------------
// Fake automatic labels

struct Labels {
  AddressSet starts, candidates, code_targets, pc_refs, relocs, code_ref_targets;
  DataBlockEnds block_ends;
  std::map<std::uint32_t, std::uint32_t> computed;  // answers of the block-end query
  std::set<std::uint32_t> auto_labels;
  Addrs asked;

  Addrs run() {
    return remove_fake_auto_labels(
        FakeLabelInputs{.blob_starts = &starts,
                        .blob_candidates = &candidates,
                        .data_block_ends = &block_ends,
                        .block_end =
                            [this](std::uint32_t a) {
                              asked.push_back(a);
                              return computed.at(a);
                            },
                        .code_targets = &code_targets,
                        .pc_relative_refs = &pc_refs,
                        .reloc_targets = &relocs},
        auto_labels, code_ref_targets);
  }
};

TEST(FakeAutoLabels, UnbackedLabelsInsideACandidatesBlockGo) {
  Labels l;
  l.starts = {0x1000, 0x2000};
  l.candidates = {0x1000};
  l.block_ends = {{0x1000, 0x1040}};
  l.auto_labels = {0x1000, 0x1008, 0x1010, 0x1018, 0x1020, 0x1028, 0x1040, 0x2008};
  l.code_targets = {0x1010};
  l.pc_refs = {0x1018};
  l.relocs = {0x1020};
  l.code_ref_targets = {0x1008, 0x1010};
  EXPECT_EQ(l.run(), (Addrs{0x1008, 0x1028}));
  // The block's bounds stay, and so does everything in the block of a blob
  // start that is no candidate.
  EXPECT_EQ(l.auto_labels, (std::set<std::uint32_t>{0x1000, 0x1010, 0x1018, 0x1020, 0x1040, 0x2008}));
  EXPECT_EQ(members(l.code_ref_targets), (Addrs{0x1010}));
  EXPECT_TRUE(l.asked.empty());
}

TEST(FakeAutoLabels, BlockEndsNotKnownAreAskedAndOverlappingBlocksAgree) {
  Labels l;
  l.starts = {0x1000, 0x1010, 0x1100};
  l.candidates = {0x1000, 0x1010, 0x1100};
  l.block_ends = {{0x1000, 0x1030}};
  l.computed = {{0x1010, 0x1020}, {0x1100, 0x1100}};  // the last ends at its start
  l.auto_labels = {0x1010, 0x1018, 0x1028, 0x1030, 0x1104};
  l.code_targets = {0x1018};
  EXPECT_EQ(l.run(), (Addrs{0x1010, 0x1028}));
  EXPECT_EQ(l.auto_labels, (std::set<std::uint32_t>{0x1018, 0x1030, 0x1104}));
  EXPECT_EQ(l.asked, (Addrs{0x1010, 0x1100}));

  Labels none;
  none.auto_labels = {0x1000};
  EXPECT_TRUE(none.run().empty());
}

// ---------------------------------------------------------------------------
// The quiet instructions: the sweeps that step over them read the same as
// the sweeps that decode them.

// A text of the instructions whose operands or flow the sweeps read, among
// quiet ones: vector stores of either kind, pushes for a system call, calls,
// jumps, branches, a dispatch table, PC-relative reads, immediates and words
// that do not decode.
Bytes quiet_fixture_text() {
  Bytes out;
  const auto put = [&](std::initializer_list<std::uint8_t> b) { out.insert(out.end(), b); };
  for (int round = 0; round < 4; ++round) {
    put({0x70, 0x01, 0x58, 0x8F, 0x22, 0xC0});                   // MOVEQ, ADDQ, MOVE.L D0,(A1)+
    put({0x21, 0xFC, 0x00, 0x01, 0x02, 0x00, 0x00, 0x70});       // MOVE.L #handler,$70.W
    put({0x20, 0x3C, 0x00, 0x01, 0x02, 0x00, 0x21, 0xC0, 0x00, 0x74});  // via D0
    put({0x48, 0x7A, 0x00, 0xA0, 0x3F, 0x3C, 0x00, 0x26, 0x4E, 0x4E});  // PEA d(PC); Supexec
    put({0x2F, 0x3C, 0x00, 0x01, 0x02, 0x00, 0x3F, 0x3C, 0x00, 0x26, 0x4E, 0x4E});
    put({0x4E, 0xB9, 0x00, 0x01, 0x02, 0x00, 0x61, 0x02, 0x4E, 0x71});  // JSR abs, BSR.S
    put({0x41, 0xFA, 0x00, 0x10, 0x32, 0x3B, 0x00, 0x04});       // LEA d(PC),A0; MOVE.W d(PC,D0)
    put({0x4E, 0xFB, 0x00, 0x02, 0x60, 0x04, 0x60, 0x06, 0x60, 0x08});  // JMP (PC,D0), BRA table
    put({0x4E, 0x7A, 0x00, 0x01, 0x4E, 0x75, 0x4E, 0x73});       // MOVEC, RTS, RTE
    put({0x30, 0x39, 0x00, 0x01, 0x00, 0x40, 0x4E, 0xD0});       // MOVE.W abs,D0; JMP (A0)
  }
  while (out.size() < 0x200) put({0x4E, 0x71});
  put({0x4E, 0x75});
  return out;
}

struct QuietFixture {
  std::string name;
  Bytes image;
};

std::vector<QuietFixture> quiet_fixtures(const Bytes& rom) {
  std::vector<QuietFixture> out;
  out.push_back({"hand-made", quiet_fixture_text()});
  out.push_back({"EmuTOS", Bytes(rom.begin(), rom.begin() + 0x10000)});
  std::mt19937 gen(20261229);
  Bytes noise(0x10000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(gen());
  out.push_back({"random bytes", std::move(noise)});
  return out;
}

void expect_same_rescan(const TextRescan& got, const TextRescan& want, const std::string& where) {
  EXPECT_EQ(members(got.code_targets), members(want.code_targets)) << where;
  EXPECT_EQ(got.code_ref_srcs, want.code_ref_srcs) << where;
  EXPECT_EQ(members(got.pc_relative_refs), members(want.pc_relative_refs)) << where;
  EXPECT_EQ(members(got.flow_breaks), members(want.flow_breaks)) << where;
  EXPECT_EQ(members(got.insn_interior_words), members(want.insn_interior_words)) << where;
}

// The rescan and the settlement's sweep with the record of code discovery
// (made over the raw image in place) and with one that holds every quiet
// instruction of every even address, against the same sweeps decoding, on
// each model: the references, breaks and interior words are the same.
TEST(QuietSteps, SweepsReadingTheRecordAnswerAsSweepsDecoding) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_GE(rom.size(), 0x10000u);
  for (const auto& fixture : quiet_fixtures(rom)) {
    Bytes file(28, 0);
    file.insert(file.end(), fixture.image.begin(), fixture.image.end());
    const std::span<const std::uint8_t> image = std::span<const std::uint8_t>(file).subspan(28);
    const auto size = static_cast<std::uint32_t>(image.size());
    TosProgram program;
    program.kind = InputKind::Raw;
    program.text_start = kRescanText;
    program.text_size = size;
    program.text_end = kRescanText + size;
    program.data_start = program.data_end = program.bss_start = program.bss_end = kRescanText + size;
    program.load_base = kRescanText;
    // Labels inside instructions cut them; so does every 97th word.
    Addrs labels;
    for (std::uint32_t off = 6; off < size; off += 194) labels.push_back(kRescanText + off);
    const std::vector<AddressSpan> extents = {{kRescanText + 0x100, kRescanText + 0x10A}};
    for (const auto cpu : {m::CpuModel::M68000, m::CpuModel::M68030}) {
      const auto fpu = cpu == m::CpuModel::M68000 ? m::FpuKind::None : m::FpuKind::M68881;
      const CodeDiscovery found = discover_code(file, program, true, cpu, fpu, false, {});
      // The record is of the model discovery reads with; for any other the
      // sweeps decode themselves.
      EXPECT_EQ(found.quiet_steps.serves(image, kRescanText, cpu, fpu), code_reading_model(cpu) == cpu)
          << fixture.name;
      ASSERT_TRUE(found.quiet_steps.serves(image, kRescanText, code_reading_model(cpu), fpu)) << fixture.name;
      QuietSteps every(image, kRescanText, cpu, fpu);
      int quiet = 0;
      for (std::uint32_t off = 0; off + 2 <= size; off += 2) {
        every.note(decode_insn_at(image.subspan(off), kRescanText + off, cpu, fpu));
        quiet += every.length_at(kRescanText + off) != 0;
      }
      EXPECT_GT(quiet, static_cast<int>(size / 20)) << fixture.name;
      AddressSet flow;
      flow.insert(kRescanText);
      const auto rescan = [&](const QuietSteps* steps) {
        return rescan_text(TextRescanInputs{.text_start = kRescanText,
                                            .text_end = kRescanText + size,
                                            .image = image,
                                            .skip_intervals = {},
                                            .label_boundaries = labels,
                                            .reloc_targets = nullptr,
                                            .program_headers = {},
                                            .inline_data_ranges = {},
                                            .mid_insn_refs = nullptr,
                                            .flow_insn_starts = &flow,
                                            .relocations = {},
                                            .file = file,
                                            .cpu = cpu,
                                            .fpu = fpu,
                                            .quiet_steps = steps});
      };
      const auto sweep = [&](const QuietSteps* steps) {
        return sweep_code_refs(CodeRefSweepInputs{.text_start = kRescanText,
                                                  .text_end = kRescanText + size,
                                                  .image = image,
                                                  .data_item_extents = extents,
                                                  .relocations = {},
                                                  .file = file,
                                                  .flow_insn_starts = &flow,
                                                  .cpu = cpu,
                                                  .fpu = fpu,
                                                  .quiet_steps = steps});
      };
      const TextRescan plain = rescan(nullptr);
      const auto plain_refs = sweep(nullptr);
      EXPECT_FALSE(plain_refs.empty()) << fixture.name;
      EXPECT_FALSE(plain.code_ref_srcs.empty()) << fixture.name;
      for (const QuietSteps* steps : {&found.quiet_steps, static_cast<const QuietSteps*>(&every)}) {
        const std::string where = fixture.name + (steps == &every ? ", every address" : ", discovery's");
        expect_same_rescan(rescan(steps), plain, where);
        EXPECT_EQ(sweep(steps), plain_refs) << where;
      }
    }
  }
}

}  // namespace
}  // namespace zuviz
