// Code discovery on hand-assembled programs (each case a few instructions
// whose effect on seeds, cuts and references is worked out by hand) and on
// the real programs of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/address_set.hpp"
#include "core/relocated_text.hpp"
#include "classify/boundary_scans.hpp"
#include "classify/call_targets.hpp"
#include "classify/code_discovery.hpp"
#include "classify/code_discovery_decode.hpp"
#include "input/decode_front.hpp"
#include "input/tos_loader.hpp"
#include "stos/stos_recognisers.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
constexpr std::uint32_t kSeedBase = 0x10000;

// A GEMDOS program image: the 28-byte header (magic and text size), the text
// words, then `data_words`, and its program record. `reloc_offsets` are
// offsets from the text start.
struct Fixture {
  std::vector<std::uint8_t> bytes;
  TosProgram program;
};

void set_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

Fixture make(const std::vector<std::uint16_t>& text,
             const std::vector<std::uint16_t>& data_words = {},
             std::initializer_list<std::uint32_t> reloc_offsets = {},
             InputKind kind = InputKind::Tos, std::uint32_t base = kSeedBase) {
  Fixture f;
  f.bytes.assign(28, 0);
  f.bytes[0] = 0x60;
  f.bytes[1] = 0x1A;
  const auto text_size = static_cast<std::uint32_t>(text.size() * 2);
  set_be32(f.bytes, 2, text_size);
  set_be32(f.bytes, 6, static_cast<std::uint32_t>(data_words.size() * 2));
  for (const std::vector<std::uint16_t>* list : {&text, &data_words}) {
    for (const std::uint16_t w : *list) {
      f.bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      f.bytes.push_back(static_cast<std::uint8_t>(w));
    }
  }
  f.program.kind = kind;
  f.program.text_start = base;
  f.program.text_size = text_size;
  f.program.text_end = base + text_size;
  f.program.load_base = base;
  for (const auto o : reloc_offsets) f.program.relocs.push_back(base + o);
  f.program.has_relocs = reloc_offsets.size() != 0;
  return f;
}

CodeDiscovery run(const Fixture& f, std::vector<std::uint32_t> extra = {},
                  bool probe_embedded = true, m::CpuModel cpu = m::CpuModel::M68000) {
  return discover_code(f.bytes, f.program, true, cpu, m::FpuKind::None, probe_embedded, extra);
}

// A compiled STOS program whose line table names text offset 2, so that
// text start + 4 is a STOS code address.
StosCompiledIdentity stos_compiled(std::span<const std::uint8_t>) {
  StosCompiledIdentity id;
  id.identity = "compiled";
  return id;
}
std::vector<std::uint32_t> stos_line_at_2(std::span<const std::uint8_t>) { return {2}; }

StosRecognisers stos_with_line_at_2() {
  StosRecognisers stos;
  stos.detect_compiled = &stos_compiled;
  stos.line_offsets = &stos_line_at_2;
  return stos;
}

bool has(const AddressSet& set, std::uint32_t a) { return set.contains(a); }

TEST(CodeDiscovery, EmptyTextGivesEmptySweepsAndOnlyStosSeeds) {
  const Fixture f = make({});
  const CodeDiscovery plain = run(f);
  EXPECT_TRUE(plain.item_starts.empty());
  EXPECT_TRUE(plain.code_seeds.empty());
  EXPECT_TRUE(plain.swept_instructions.empty());
  EXPECT_TRUE(plain.split_points.empty());

  const CodeDiscovery stos = discover_code(f.bytes, f.program, true, m::CpuModel::M68000,
                                           m::FpuKind::None, true, {}, stos_with_line_at_2());
  EXPECT_TRUE(stos.item_starts.empty());
  EXPECT_EQ(stos.code_seeds, (AddressSet{kSeedBase + 4}));
  EXPECT_TRUE(stos.edges.contains({0, kSeedBase + 4}));
}

// MOVE.L #imm,D0 whose immediate long a relocation may cover: a relocated
// constant is a pointer, an unrelocated one is a number.
TEST(CodeDiscovery, RelocatedImmediateIsAnAddressAndReferrersStoreSitePlusTwo) {
  // $0000 + text start = the text start: MOVE.L #$10000,D0 once relocated.
  const std::initializer_list<std::uint16_t> text = {0x203C, 0x0000, 0x0000, 0x4E75};
  const CodeDiscovery relocated = run(make(text, {}, {2}));
  ASSERT_TRUE(relocated.referrers.contains(kSeedBase));
  EXPECT_EQ(relocated.referrers.referrers_of(kSeedBase), (std::vector<std::uint32_t>{kSeedBase + 2}));

  const CodeDiscovery unrelocated = run(make(text));
  EXPECT_FALSE(unrelocated.referrers.contains(0));
  EXPECT_FALSE(unrelocated.referrers.contains(kSeedBase));
  EXPECT_TRUE(unrelocated.data_refs.empty());
}

// The relocated long at text offset 8 runs 2 bytes into the data segment: it
// is neither applied nor a relocation target, so the immediate $10000 stays
// a number; but the long (0 + text start) is still a pointer at code.
TEST(CodeDiscovery, RelocationPastTextEndStillSeedsButIsNoTarget) {
  const Fixture f = make({0x203C, 0x0001, 0x0000, 0x4E75, 0x0000}, {0x0000, 0x0000}, {8});
  const CodeDiscovery d = run(f);
  EXPECT_FALSE(d.referrers.contains(kSeedBase));
  EXPECT_TRUE(has(d.code_seeds, kSeedBase));
  EXPECT_TRUE(d.edges.contains({kSeedBase + 8, kSeedBase}));
  EXPECT_TRUE(has(d.split_points, kSeedBase));
}

// A relocation below the text names no text offset; it must not be read as
// the long at offset 0 (which here would point at the text start).
TEST(CodeDiscovery, RelocationBelowTextIsSkipped) {
  Fixture f = make({0x0000, 0x0000, 0x4E75}, {0x0000, 0x0000, 0x0000, 0x0000});
  f.program.relocs = {kSeedBase - 4};
  const CodeDiscovery d = run(f);
  EXPECT_FALSE(has(d.code_seeds, kSeedBase));
  EXPECT_TRUE(std::none_of(d.edges.begin(), d.edges.end(),
                           [](const ReferencePair& e) { return e.first == kSeedBase - 4; }));
}

// An odd cut point shortens a first-sweep item but never a decoded
// instruction of the second sweep.
TEST(CodeDiscovery, OddCutPointCutsOnlyInTheFirstSweep) {
  const Fixture f = make({0x203C, 0x1234, 0x5678, 0x4E75});
  const CodeDiscovery d = run(f, {kSeedBase + 3});
  EXPECT_TRUE(has(d.item_starts, kSeedBase + 3));
  EXPECT_EQ(d.swept_instructions, (std::vector<std::uint32_t>{kSeedBase, kSeedBase + 6}));
}

// MOVE.L #$12345678,D0 at 0 (extension words at 2 and 4); the odd cut point
// at 1 keeps the second sweep from cutting it, so 4 stays an interior word;
// JSR $10004 makes 4 a code seed.
TEST(CodeDiscovery, PruningKeepsExtraSeedsButDropsStosAddressesInsideInstructions) {
  const Fixture f = make({0x203C, 0x1234, 0x5678, 0x4EB9, 0x0001, 0x0004, 0x4E75});

  const CodeDiscovery extra = run(f, {kSeedBase + 1, kSeedBase + 4});
  EXPECT_TRUE(has(extra.code_seeds, kSeedBase + 4));
  EXPECT_TRUE(has(extra.split_points, kSeedBase + 4));

  const std::vector<std::uint32_t> odd = {kSeedBase + 1};
  const CodeDiscovery stos = discover_code(f.bytes, f.program, true, m::CpuModel::M68000,
                                           m::FpuKind::None, true, odd, stos_with_line_at_2());
  EXPECT_FALSE(has(stos.code_seeds, kSeedBase + 4));
  EXPECT_FALSE(has(stos.split_points, kSeedBase + 4));

  // A raw image is not pruned.
  Fixture raw = f;
  raw.program.kind = InputKind::Raw;
  const CodeDiscovery unpruned = discover_code(raw.bytes, raw.program, true, m::CpuModel::M68000,
                                               m::FpuKind::None, true, odd,
                                               stos_with_line_at_2());
  EXPECT_TRUE(has(unpruned.code_seeds, kSeedBase + 4));
  EXPECT_TRUE(has(unpruned.split_points, kSeedBase + 4));
}

TEST(CodeDiscovery, JsrToAbsoluteLongIsCodeWhateverLiesThere) {
  // JSR $1234.L; RTS
  const Fixture f = make({0x4EB9, 0x0000, 0x1234, 0x4E75});
  const CodeDiscovery d = run(f);
  EXPECT_TRUE(has(d.code_seeds, 0x1234));
  EXPECT_TRUE(d.edges.contains({kSeedBase, 0x1234}));
  EXPECT_TRUE(d.call_sites == (std::vector<ReferencePair>{{kSeedBase, 0x1234}}));

  // With STOS addresses the operand is a text offset when text start +
  // offset + 2 is one of them: JSR $2.L reaches text start + 4.
  const Fixture s = make({0x4EB9, 0x0000, 0x0002, 0x4E75});
  const CodeDiscovery ds = discover_code(s.bytes, s.program, true, m::CpuModel::M68000,
                                         m::FpuKind::None, true, {}, stos_with_line_at_2());
  EXPECT_TRUE(ds.edges.contains({kSeedBase, kSeedBase + 4}));
  EXPECT_FALSE(has(ds.code_seeds, 2));
}

// A call of a routine that ends the program does not come back. The first
// case is EmuTOS 1.92 (etos192uk.img): JSR $FC62D4, a Pterm(-1), in front of
// the exception names "Bus Error", "Address Error", ... at $FC5A38.
TEST(CodeDiscovery, CallOfARoutineThatEndsTheProgramStopsTheFlow) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> call;  // 6 bytes at the text start
    std::vector<std::uint16_t> routine;  // at offset 16, after the text
    std::uint32_t after;  // offset of the instruction after the call
    bool stops;
  };
  const Case cases[] = {
      {"JSR of Pterm", {0x4EB9, 0x0001, 0x0010}, {0x3F3C, 0xFFFF, 0x3F3C, 0x004C, 0x4E41}, 6, true},
      {"JSR of Pterm0", {0x4EB9, 0x0001, 0x0010}, {0x4267, 0x4E41}, 6, true},
      {"JSR of Ptermres", {0x4EB9, 0x0001, 0x0010}, {0x3F3C, 0x0031, 0x4E41}, 6, true},
      {"BSR.W of Pterm0", {0x6100, 0x000E, 0x4E71}, {0x4267, 0x4E41}, 4, true},
      {"a bit test on the way", {0x4EB9, 0x0001, 0x0010}, {0x0800, 0x0003, 0x4267, 0x4E41}, 6, true},
      {"JSR of Cconws", {0x4EB9, 0x0001, 0x0010}, {0x3F3C, 0x0009, 0x4E41, 0x4E75}, 6, false},
      {"JSR of a routine that may branch past Pterm",
       {0x4EB9, 0x0001, 0x0010}, {0x6704, 0x3F3C, 0x004C, 0x4E41, 0x4E75}, 6, false},
      {"JSR of a routine that returns first", {0x4EB9, 0x0001, 0x0010}, {0x4E75, 0x4267, 0x4E41}, 6, false},
      {"JSR of a computed address", {0x4E90, 0x4E71, 0x4E71}, {0x4267, 0x4E41}, 2, false},
  };
  // "Bus Error",0
  const std::vector<std::uint16_t> text = {0x4275, 0x7320, 0x4572, 0x726F, 0x7200};
  for (const Case& c : cases) {
    std::vector<std::uint16_t> words = c.call;
    words.insert(words.end(), text.begin(), text.end());
    words.insert(words.end(), c.routine.begin(), c.routine.end());
    Fixture f = make({});
    for (const std::uint16_t w : words) {
      f.bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      f.bytes.push_back(static_cast<std::uint8_t>(w));
    }
    f.program.text_size = static_cast<std::uint32_t>(words.size() * 2);
    f.program.text_end = kSeedBase + f.program.text_size;
    set_be32(f.bytes, 2, f.program.text_size);
    const CodeDiscovery d = run(f);
    EXPECT_EQ(has(d.flow_stops, kSeedBase + c.after), c.stops) << c.what;
  }
}

// Each call site of a routine gets the routine's own answer, whichever
// routine the sweep met before: calls of a routine that ends the program
// (CLR.W -(SP); TRAP #1 at $20) and of one that returns (Cconws at $24),
// in turn, by JSR and by BSR.W.
TEST(CodeDiscovery, CallsOfOneRoutineFromManySitesEachTakeItsAnswer) {
  const Fixture f = make({0x4EB9, 0x0001, 0x0020,  // 0: JSR $10020
                          0x4EB9, 0x0001, 0x0024,  // 6: JSR $10024
                          0x4EB9, 0x0001, 0x0020,  // 12: JSR $10020
                          0x4EB9, 0x0001, 0x0024,  // 18: JSR $10024
                          0x6100, 0x0006,          // 24: BSR.W $10020
                          0x4E71, 0x4E71,          // 28
                          0x4267, 0x4E41,          // $20: Pterm0
                          0x3F3C, 0x0009, 0x4E41, 0x4E75});  // $24: Cconws, RTS
  const CodeDiscovery d = run(f);
  const struct {
    std::uint32_t after;
    bool stops;
  } calls[] = {{6, true}, {12, false}, {18, true}, {24, false}, {28, true}};
  for (const auto& c : calls) EXPECT_EQ(has(d.flow_stops, kSeedBase + c.after), c.stops) << c.after;
}

// The first sweep cuts an item at the first cut point above its start, when
// that lies two bytes or more into it: a cut one byte in keeps a later cut
// in the same item from applying, and the next item takes its own.
TEST(CodeDiscovery, FirstSweepTakesTheFirstCutAboveEachItem) {
  // MOVE.L #$12345678,D0 at 0 and at 6, RTS at 12.
  const Fixture f = make({0x203C, 0x1234, 0x5678, 0x203C, 0x1234, 0x5678, 0x4E75});
  const CodeDiscovery d = run(f, {kSeedBase + 1, kSeedBase + 3, kSeedBase + 9});
  EXPECT_FALSE(has(d.item_starts, kSeedBase + 1));
  EXPECT_FALSE(has(d.item_starts, kSeedBase + 3));
  EXPECT_TRUE(has(d.item_starts, kSeedBase + 9));
  EXPECT_EQ(d.swept_instructions, (std::vector<std::uint32_t>{kSeedBase, kSeedBase + 6, kSeedBase + 12}));
}

// Layout of the PC-relative fixtures: RTS at 0; a 6-byte MOVE.L at 2; RTS at
// 8; LEA d(PC),A0 at 10 pointing into or at the MOVE.L; RTS at 14.
Fixture pc_ref_fixture(std::uint16_t target_offset,
                       std::initializer_list<std::uint32_t> relocs = {},
                       std::initializer_list<std::uint16_t> data = {}) {
  const auto disp = static_cast<std::uint16_t>(target_offset - 12);
  return make({0x4E75, 0x203C, 0x1234, 0x5678, 0x4E75, 0x41FA, disp, 0x4E75}, data, relocs);
}

TEST(CodeDiscovery, PcRelativeReferenceIntoUnreachableItemCutsAtTheReference) {
  const CodeDiscovery d = run(pc_ref_fixture(4));
  EXPECT_TRUE(d.interior_refs.empty());
  EXPECT_TRUE(has(d.forced_splits, kSeedBase + 4));
  EXPECT_TRUE(has(d.split_points, kSeedBase + 4));  // kept by the pruning: forced
  EXPECT_TRUE(d.outside_refs.empty());
}

// Without relocations only the edges that no instruction made (site 0) seed
// the walk: a BSR in bytes that nothing reaches leaves its target
// unreachable. The PC-relative reference into the MOVE.L shows which: into
// a reachable item it would cut at the item's start.
TEST(CodeDiscovery, OnlySiteZeroEdgesSeedTheWalkWithoutRelocations) {
  // pc_ref_fixture's layout, then BSR.S to the MOVE.L at 16 and RTS at 18.
  const Fixture f = make({0x4E75, 0x203C, 0x1234, 0x5678, 0x4E75, 0x41FA, 0xFFF8, 0x4E75, 0x61F0, 0x4E75});
  const CodeDiscovery d = run(f);
  ASSERT_TRUE(d.edges.contains({kSeedBase + 16, kSeedBase + 2}));
  EXPECT_TRUE(d.interior_refs.empty());
  EXPECT_TRUE(has(d.forced_splits, kSeedBase + 4));
}

TEST(CodeDiscovery, PcRelativeReferenceIntoReachableItemCutsAtItsStart) {
  // A relocated long in the data segment points at the MOVE.L: a pointer
  // seed whose site is a relocation, which seeds the walk.
  const Fixture f = pc_ref_fixture(4, {16}, {0x0000, 0x0002, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const CodeDiscovery d = run(f);
  EXPECT_TRUE(d.edges.contains({kSeedBase + 16, kSeedBase + 2}));
  ASSERT_TRUE(d.interior_refs.contains(kSeedBase + 4));
  EXPECT_EQ(d.interior_refs.at(kSeedBase + 4), kSeedBase + 2);
  EXPECT_TRUE(has(d.forced_splits, kSeedBase + 2));
  EXPECT_TRUE(has(d.split_points, kSeedBase + 2));
  // The reference itself is an interior word that an interior reference
  // names: pruned.
  EXPECT_FALSE(has(d.split_points, kSeedBase + 4));
}

TEST(CodeDiscovery, PcRelativeReferenceIntoNamedRoutineLeavesItsStartUncut) {
  Fixture f = pc_ref_fixture(4);
  f.program.symbols.push_back({"routine", kSeedBase + 2, 0x0200, true, SymbolSegment::Text});
  const CodeDiscovery d = run(f);
  ASSERT_TRUE(d.interior_refs.contains(kSeedBase + 4));
  EXPECT_FALSE(has(d.forced_splits, kSeedBase + 2));
  EXPECT_FALSE(has(d.forced_splits, kSeedBase + 4));
}

TEST(CodeDiscovery, PcRelativeReferenceToItemStartIsACutAndForcedCut) {
  const CodeDiscovery d = run(pc_ref_fixture(8));
  EXPECT_TRUE(has(d.split_points, kSeedBase + 8));
  EXPECT_TRUE(has(d.forced_splits, kSeedBase + 8));
  EXPECT_TRUE(d.interior_refs.empty());
  EXPECT_TRUE(has(d.data_refs, kSeedBase + 8));
}

// An immediate compared against a PC-relative operand is only read there:
// never queued. A plain PC-relative read of the same address is.
TEST(CodeDiscovery, ImmediateAgainstPcRelativeNeverQueues) {
  struct Case {
    const char* name;
    std::initializer_list<std::uint16_t> probe;  // at 10, 6 bytes, then RTS
    bool forced;
  };
  // Targets text offset 4 (inside the unreachable MOVE.L at 2).
  const Case cases[] = {
      {"CMPI.W #1,d(PC)", {0x0C7A, 0x0001, 0xFFF6}, false},
      {"TST.W d(PC); NOP", {0x4A7A, 0xFFF8, 0x4E71}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> w = {0x4E75, 0x203C, 0x1234, 0x5678, 0x4E75};
    w.insert(w.end(), c.probe.begin(), c.probe.end());
    w.push_back(0x4E75);
    Fixture f = make({});
    for (const auto x : w) {
      f.bytes.push_back(static_cast<std::uint8_t>(x >> 8));
      f.bytes.push_back(static_cast<std::uint8_t>(x));
    }
    f.program.text_size = static_cast<std::uint32_t>(w.size() * 2);
    f.program.text_end = kSeedBase + f.program.text_size;
    set_be32(f.bytes, 2, f.program.text_size);
    const CodeDiscovery d = run(f, {}, true, m::CpuModel::M68030);
    EXPECT_EQ(has(d.forced_splits, kSeedBase + 4), c.forced) << c.name;
    EXPECT_TRUE(has(d.data_refs, kSeedBase + 4)) << c.name;
  }
}

TEST(CodeDiscovery, BranchIntoItselfIsNoCut) {
  // BRA.W with displacement 0 targets 2 bytes into itself; BRA.S +2 at 4
  // targets the item start at 8.
  const CodeDiscovery d = run(make({0x6000, 0x0000, 0x6002, 0x4E71, 0x4E75}));
  EXPECT_FALSE(has(d.split_points, kSeedBase + 2));
  EXPECT_FALSE(has(d.code_seeds, kSeedBase + 2));  // an interior word: pruned
  EXPECT_TRUE(has(d.split_points, kSeedBase + 8));
  EXPECT_TRUE(has(d.code_seeds, kSeedBase + 8));
  EXPECT_TRUE(has(d.flow_stops, kSeedBase + 4));
  EXPECT_TRUE(has(d.flow_stops, kSeedBase + 6));
}

TEST(CodeDiscovery, CutFoundInTheSecondSweepShortensALaterItem) {
  // BRA.S at 0 targets 6, inside MOVE.L #$4E714E71,D0 at 2 (to 8); the code
  // from 6 reads NOP, RTS. The cut it finds shortens the MOVE.L to 4 bytes,
  // and the second sweep goes on at 6; the items after it keep their grid.
  const CodeDiscovery d = run(make({0x6004, 0x203C, 0x4E71, 0x4E71, 0x4E75, 0x4E71, 0x4E75}));
  EXPECT_TRUE(has(d.split_points, kSeedBase + 6));
  EXPECT_EQ(d.swept_instructions,
            (std::vector<std::uint32_t>{kSeedBase, kSeedBase + 2, kSeedBase + 6, kSeedBase + 8, kSeedBase + 10,
                                        kSeedBase + 12}));
  EXPECT_TRUE(has(d.item_starts, kSeedBase + 6));
}

// Fills of TRAP words around an embedded program and up to the text's end:
// each word is an item, up to the program's header, which is one.
TEST(CodeDiscovery, FillsAreItemsWordByWordUpToAnEmbeddedProgram) {
  std::vector<std::uint16_t> text(40, 0x4E4E);
  text.insert(text.end(), {0x601A, 0x0000, 0x0004, 0x0000, 0x0004, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x4E71, 0x4E75,
                           0xFFFF, 0xFFFF});
  text.insert(text.end(), 60, 0x4E4E);
  const Fixture f = make(text);
  constexpr std::uint32_t kEmbeddedAt = kSeedBase + 80;
  const CodeDiscovery d = run(f);
  EXPECT_TRUE(d.embedded_programs.contains(kEmbeddedAt));
  const std::vector<std::uint32_t> items(d.item_starts.begin(), d.item_starts.end());
  std::vector<std::uint32_t> want;
  for (std::uint32_t a = kSeedBase; a < kEmbeddedAt; a += 2) want.push_back(a);
  want.insert(want.end(), {kEmbeddedAt, kEmbeddedAt + 28, kEmbeddedAt + 30, kEmbeddedAt + 32, kEmbeddedAt + 34});
  for (std::uint32_t a = kEmbeddedAt + 36; a < kSeedBase + 2 * text.size(); a += 2) want.push_back(a);
  EXPECT_EQ(items, want);
}

// NOP, NOP, then an embedded program (text NOP;RTS, 4 data bytes), then RTS.
TEST(CodeDiscovery, EmbeddedProgramIsOneItemWithSeedAndSkippedData) {
  const Fixture f = make({0x4E71, 0x4E71,
                          0x601A, 0x0000, 0x0004, 0x0000, 0x0004, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0x4E71, 0x4E75, 0xFFFF, 0xFFFF, 0x4E75});
  const CodeDiscovery on = run(f);
  ASSERT_TRUE(on.embedded_programs.contains(kSeedBase + 4));
  EXPECT_EQ(on.embedded_programs.at(kSeedBase + 4).data_size, 4u);
  EXPECT_TRUE(has(on.code_seeds, kSeedBase + 32));
  EXPECT_TRUE(on.edges.contains({0, kSeedBase + 32}));
  EXPECT_TRUE(has(on.flow_stops, kSeedBase + 4));
  EXPECT_TRUE(has(on.flow_stops, kSeedBase + 36));
  EXPECT_EQ(on.swept_instructions,
            (std::vector<std::uint32_t>{kSeedBase, kSeedBase + 2, kSeedBase + 32, kSeedBase + 34, kSeedBase + 40}));

  const CodeDiscovery off = run(f, {}, false);
  EXPECT_TRUE(off.embedded_programs.empty());
  EXPECT_TRUE(std::find(off.swept_instructions.begin(), off.swept_instructions.end(),
                        kSeedBase + 4) != off.swept_instructions.end());
  EXPECT_TRUE(std::find(off.swept_instructions.begin(), off.swept_instructions.end(),
                        kSeedBase + 36) != off.swept_instructions.end());
}

TEST(TrapSiteList, RunsOfBackToBackWordsOfOneNumber) {
  struct Case {
    const char* name;
    std::vector<TrapSite> sites;
    std::vector<TrapSiteList::Run> runs;
  };
  const auto run_of = [](std::uint32_t first, std::uint32_t count, std::uint32_t trap) {
    return TrapSiteList::Run{first, count << 4 | trap};
  };
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"one", {{kSeedBase, 14}}, {run_of(kSeedBase, 1, 14)}},
      {"back to back", {{kSeedBase, 14}, {kSeedBase + 2, 14}, {kSeedBase + 4, 14}}, {run_of(kSeedBase, 3, 14)}},
      {"a word between", {{kSeedBase, 1}, {kSeedBase + 4, 1}}, {run_of(kSeedBase, 1, 1), run_of(kSeedBase + 4, 1, 1)}},
      {"another number", {{kSeedBase, 14}, {kSeedBase + 2, 14}, {kSeedBase + 4, 13}, {kSeedBase + 6, 14}},
       {run_of(kSeedBase, 2, 14), run_of(kSeedBase + 4, 1, 13), run_of(kSeedBase + 6, 1, 14)}},
      {"one byte on", {{kSeedBase, 1}, {kSeedBase + 1, 1}}, {run_of(kSeedBase, 1, 1), run_of(kSeedBase + 1, 1, 1)}},
      {"the same address", {{kSeedBase, 1}, {kSeedBase, 1}}, {run_of(kSeedBase, 1, 1), run_of(kSeedBase, 1, 1)}},
      {"backwards", {{kSeedBase + 2, 1}, {kSeedBase, 1}}, {run_of(kSeedBase + 2, 1, 1), run_of(kSeedBase, 1, 1)}},
      {"no wrap at the top", {{0xFFFFFFFCu, 1}, {0xFFFFFFFEu, 1}, {0, 1}},
       {run_of(0xFFFFFFFCu, 2, 1), run_of(0, 1, 1)}},
      {"trap 0 and 15", {{0, 0}, {2, 0}, {4, 15}}, {run_of(0, 2, 0), run_of(4, 1, 15)}},
  };
  for (const Case& c : cases) {
    TrapSiteList list;
    for (const TrapSite& s : c.sites) list.push_back(s);
    EXPECT_EQ(list.size(), c.sites.size()) << c.name;
    EXPECT_EQ(list.empty(), c.sites.empty()) << c.name;
    EXPECT_TRUE(std::ranges::equal(list.runs(), c.runs)) << c.name;
    const std::vector<TrapSite> back(list.begin(), list.end());
    EXPECT_TRUE(back == c.sites) << c.name;
    EXPECT_TRUE(list == c.sites) << c.name;
  }
  TrapSiteList list{{kSeedBase, 14}, {kSeedBase + 2, 14}};
  EXPECT_TRUE(list == (TrapSiteList{{kSeedBase, 14}, {kSeedBase + 2, 14}}));
  EXPECT_FALSE(list == (TrapSiteList{{kSeedBase, 14}, {kSeedBase + 4, 14}}));
  EXPECT_FALSE(list == (std::vector<TrapSite>{{kSeedBase, 14}}));
  EXPECT_FALSE(list == (std::vector<TrapSite>{{kSeedBase, 14}, {kSeedBase + 2, 13}}));
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
}

TEST(CodeDiscovery, AFillOfTrapWordsKeepsEverySiteInFewRecords) {
  // Six TRAP #14, a TRAP #1, a TRAP #14, then TRAP #14 up to the RTS.
  const Fixture f = make({0x4E4E, 0x4E4E, 0x4E4E, 0x4E4E, 0x4E4E, 0x4E4E, 0x4E41, 0x4E4E, 0x4E4E, 0x4E75});
  const CodeDiscovery d = run(f);
  std::vector<TrapSite> expected;
  for (std::uint32_t i = 0; i < 9; ++i) {
    expected.push_back({kSeedBase + 2 * i, static_cast<std::uint8_t>(i == 6 ? 1 : 14)});
  }
  EXPECT_TRUE(d.trap_sites == expected);
  EXPECT_EQ(d.trap_sites.runs().size(), 3u);
}

TEST(CodeDiscovery, SitesAreCollectedOnlyOnRequest) {
  // TRAP #1; TRAP #2; TRAP #13; Line-A $A00A; BSR.S +0 (to 10); F-line
  // word; RTS
  const Fixture f = make({0x4E41, 0x4E42, 0x4E4D, 0xA00A, 0x6100, 0x0000, 0xF200, 0x4E75});
  const CodeDiscovery d = run(f);
  EXPECT_EQ(d.trap_sites, (std::vector<TrapSite>{{kSeedBase, 1}, {kSeedBase + 4, 13}}));
  ASSERT_EQ(d.system_call_sites.size(), 3u);
  EXPECT_EQ(d.system_call_sites[0], (SystemCallSite{kSeedBase + 2, 0, SystemCallKind::Trap2}));
  EXPECT_EQ(d.system_call_sites[1], (SystemCallSite{kSeedBase + 6, 0xA00A, SystemCallKind::LineA}));
  EXPECT_EQ(d.system_call_sites[2].address, kSeedBase + 12);
  EXPECT_EQ(d.system_call_sites[2].kind, SystemCallKind::LineF);
  EXPECT_EQ(d.call_sites, (std::vector<ReferencePair>{{kSeedBase + 8, kSeedBase + 10}}));

  const CodeDiscovery quiet =
      discover_code(f.bytes, f.program, false, m::CpuModel::M68000, m::FpuKind::None, true, {});
  EXPECT_TRUE(quiet.trap_sites.empty());
  EXPECT_TRUE(quiet.system_call_sites.empty());
  EXPECT_TRUE(quiet.call_sites.empty());
  EXPECT_TRUE(quiet.swept_instructions.empty());
  EXPECT_EQ(quiet.split_points, d.split_points);
}

// A Line-F word counts as a Line-F site even where the FPU decodes it.
TEST(CodeDiscovery, FpuInstructionIsStillALineFSite) {
  const Fixture f = make({0xF200, 0x0000, 0x4E75});  // FMOVE.X FP0,FP0; RTS
  const CodeDiscovery d = discover_code(f.bytes, f.program, true, m::CpuModel::M68030,
                                        m::FpuKind::M68882, true, {});
  ASSERT_EQ(d.system_call_sites.size(), 1u);
  EXPECT_EQ(d.system_call_sites[0], (SystemCallSite{kSeedBase, 0xF200, SystemCallKind::LineF}));
}

// A handler stored into a vector is code although nothing branches to it;
// the same constant stored elsewhere says nothing (it is not relocated).
TEST(CodeDiscovery, HandlerStoredIntoAVectorIsACodeSeed) {
  struct Case {
    const char* name;
    std::uint16_t destination;
    bool seed;
  };
  const Case cases[] = {{"MOVE.L #handler,$70.W", 0x0070, true},
                        {"MOVE.L #handler,$600.W", 0x0600, false}};
  for (const Case& c : cases) {
    // MOVE.L #handler,dest.W; RTS; NOP; handler: RTE
    const Fixture f = make({0x21FC, 0x0001, 0x000C, c.destination, 0x4E75, 0x4E71, 0x4E73});
    const CodeDiscovery d = run(f);
    EXPECT_EQ(has(d.code_seeds, kSeedBase + 12), c.seed) << c.name;
    EXPECT_EQ(has(d.split_points, kSeedBase + 12), c.seed) << c.name;
    EXPECT_EQ(d.edges.contains({kSeedBase, kSeedBase + 12}), c.seed) << c.name;
  }
}

// The store's source register loaded some instructions before it, after a
// long run of other instructions: the look-back answers as it does at the
// start of the text, a load just before the store counts and one far back
// does not.
TEST(CodeDiscovery, VectorStoreLookBackIsTheSameAfterALongRun) {
  const auto seeded = [](std::size_t lead, std::size_t distance) {
    // lead x NOP; MOVE.L #handler,D0; (distance - 1) x NOP; MOVE.L D0,$70.W;
    // RTS; handler: RTE
    const auto handler = static_cast<std::uint32_t>(kSeedBase + 2 * lead + 6 + 2 * (distance - 1) + 4 + 2);
    std::vector<std::uint16_t> text(lead + 3 + (distance - 1) + 4, 0x4E71);
    const std::array<std::uint16_t, 3> load = {0x203C, static_cast<std::uint16_t>(handler >> 16),
                                               static_cast<std::uint16_t>(handler)};
    const std::array<std::uint16_t, 4> store_and_returns = {0x21C0, 0x0070, 0x4E75, 0x4E73};
    std::copy(load.begin(), load.end(), text.begin() + static_cast<std::ptrdiff_t>(lead));
    std::copy(store_and_returns.begin(), store_and_returns.end(), text.end() - 4);
    return has(run(make(text)).code_seeds, handler);
  };
  EXPECT_TRUE(seeded(0, 1));
  EXPECT_FALSE(seeded(0, 20));
  for (std::size_t distance = 1; distance <= 16; ++distance) {
    const bool at_start = seeded(0, distance);
    for (const std::size_t lead : {1u, 63u, 64u, 65u, 120u, 127u, 128u, 129u, 300u}) {
      EXPECT_EQ(seeded(lead, distance), at_start) << "lead " << lead << ", distance " << distance;
    }
  }
}

// A PC-indexed JMP over a table of word offsets: the targets are seeds, the
// table's bounds stop the fall-through and the stops of its invalid words
// inside are cleaned away.
TEST(CodeDiscovery, OffsetDispatchTableSeedsTargetsAndStopsFlowAtItsBounds) {
  // CMPI.W #2,D0; JMP 2(PC,D0.W); offsets 8, 10, 12 from the table start
  // (ORI to an address register, invalid words); NOP; three cases; RTS.
  const Fixture f = make({0x0C40, 0x0002, 0x4EFB, 0x0002, 0x0008, 0x000A, 0x000C, 0x4E71,
                          0x7001, 0x7002, 0x7003, 0x4E75});
  const CodeDiscovery d = run(f);
  EXPECT_EQ(d.offset_tables, (std::vector<AddressSpan>{{kSeedBase + 8, kSeedBase + 14}}));
  for (const std::uint32_t target : {kSeedBase + 16, kSeedBase + 18, kSeedBase + 20}) {
    EXPECT_TRUE(has(d.code_seeds, target)) << target;
    EXPECT_TRUE(d.edges.contains({kSeedBase + 4, target})) << target;
  }
  EXPECT_TRUE(has(d.flow_stops, kSeedBase + 8));
  EXPECT_TRUE(has(d.flow_stops, kSeedBase + 14));
  EXPECT_FALSE(has(d.flow_stops, kSeedBase + 10));
  EXPECT_FALSE(has(d.flow_stops, kSeedBase + 12));
}

TEST(CodeDiscovery, TextAtTopOfAddressSpaceDoesNotFail) {
  const Fixture f = make({0x4E71, 0x6000, 0x0000, 0x4E75, 0x203C, 0x0000}, {}, {}, InputKind::Raw,
                         0xFFFFFFF4);
  const CodeDiscovery d = run(f);
  EXPECT_TRUE(has(d.item_starts, 0xFFFFFFF4));
  for (const auto a : d.item_starts) EXPECT_GE(a, 0xFFFFFFF4u);
}

// An address loaded into an address register is a routine when a stack
// frame opens there, even where the data in front of it threw the first
// sweep off so that no item starts at it. The bytes after the LEA are cut
// from EmuTOS 1.92 (etos192uk.img, $FEA5AA-$FEA5C1: the string "%02d", the
// string "*." and a LINK A6 prologue, which the ROM loads with
// LEA ($FEA5B2).L,A2 at $FE3988); the ORI.B the first sweep reads at
// "*." swallows the LINK word.
TEST(CodeDiscovery, LoadedAddressIsARoutineOnlyWhereAFrameOpens) {
  constexpr std::uint32_t kBase = 0xFEA5A2;
  const std::uint16_t rom[] = {0x2530, 0x3264, 0x002A, 0x2E00, 0x4E56, 0xFF64,
                               0x48E7, 0x3F3C, 0x486E, 0xFFFE, 0x486E, 0xFFF6};
  struct Case {
    const char* what;
    std::uint32_t target;
    bool routine;
  };
  const Case cases[] = {
      {"the LINK A6 prologue", 0xFEA5B2, true},
      {"the string in front of it", 0xFEA5AA, false},
      {"the string \"*.\" on an odd address", 0xFEA5AF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // LEA (target).L,A2; RTS; then the ROM bytes.
    const std::uint16_t lea[] = {0x45F9, static_cast<std::uint16_t>(c.target >> 16),
                                 static_cast<std::uint16_t>(c.target), 0x4E75};
    std::vector<std::uint8_t> bytes(28, 0);
    for (const std::uint16_t* part : {lea, rom}) {
      const std::size_t n = part == lea ? std::size(lea) : std::size(rom);
      for (std::size_t i = 0; i < n; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(part[i] >> 8));
        bytes.push_back(static_cast<std::uint8_t>(part[i]));
      }
    }
    const TosProgram program =
        raw_image_program(kBase, static_cast<std::uint32_t>(bytes.size() - 28));
    const CodeDiscovery d =
        discover_code(bytes, program, false, m::CpuModel::M68000, m::FpuKind::None, true, {});
    EXPECT_EQ(has(d.code_seeds, c.target), c.routine);
    if (c.routine) {
      EXPECT_TRUE(has(d.split_points, c.target));
    }
    EXPECT_EQ(d.edges.contains(ReferencePair{kBase, c.target}), c.routine);
    EXPECT_EQ(has(d.data_refs, c.target), !c.routine);
  }
}

// LEA of an address that the code runs through the register, at once or on
// the return from a branch, loads code, whatever its first instructions are.
// Cut from EmuTOS 1.92 (etos192uk.img): the routine at $FC2CC4-$FC2CD1,
// which the ROM calls with LEA $FC2CC4(PC),A3; JSR (A3) at $FC3046, and
// the memory probe at $FC01B6-$FC01C3, LEA $FC01BC(PC),A5; BRA.S $FC0206,
// whose callee returns with JMP (A5) to the instruction behind the BRA.
TEST(CodeDiscovery, AddressLoadedToBeRunThroughTheRegisterIsCode) {
  const std::vector<std::uint16_t> routine = {0x206F, 0x0004, 0x202F, 0x0008, 0x0810, 0x0000, 0x6716};
  const std::vector<std::uint16_t> probe_return = {0x6738, 0x283C, 0x0008, 0x0000};
  struct Case {
    const char* what;
    std::vector<std::uint16_t> lead;  // the LEA and what follows it
    const std::vector<std::uint16_t>* loaded;
    bool code;
  };
  const Case cases[] = {
      {"JSR (A3)", {0x47FA, 0x0006, 0x4E93, 0x4E75}, &routine, true},
      {"JMP (A3)", {0x47FA, 0x0006, 0x4ED3, 0x4E75}, &routine, true},
      {"JSR (A2), another register", {0x47FA, 0x0006, 0x4E92, 0x4E75}, &routine, false},
      {"NOP, no call", {0x47FA, 0x0006, 0x4E71, 0x4E75}, &routine, false},
      {"BRA.S, loaded address right behind it", {0x4BFA, 0x0004, 0x6048}, &probe_return, true},
      {"BRA.S, loaded address a word further", {0x4BFA, 0x0006, 0x6048, 0x4E71}, &probe_return, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint16_t> text = c.lead;
    text.insert(text.end(), c.loaded->begin(), c.loaded->end());
    const Fixture f = make(text);
    const CodeDiscovery d = run(f);
    const std::uint32_t target = kSeedBase + static_cast<std::uint32_t>(c.lead.size() * 2);
    EXPECT_EQ(has(d.code_seeds, target), c.code);
    EXPECT_EQ(d.edges.contains(ReferencePair{kSeedBase, target}), c.code);
  }
}

// A table of a function's values that code loads as data is stepped over:
// its words, read as code, branch into it, and those branches would make
// code of its tail. Cut from EmuTOS 1.92 (etos192uk.img, $FD19B0-$FD1A93,
// a sine quarter wave from $0000 to $7FFF, which the ROM loads with
// LEA $FD19B0(PC),A0 at $FD1452; from $FD1A2A on its words read as BRA.S,
// BCS.S, BMI.S, MOVEQ). Unloaded, or loaded where the words do not rise all
// the way, the words are swept as before.
TEST(CodeDiscovery, LoadedTableOfRisingWordsIsSteppedOver) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_GT(rom.size(), 0x11A94u);
  const std::vector<std::uint8_t> sine(rom.begin() + 0x119B0, rom.begin() + 0x11A94);
  constexpr std::uint32_t kBra = 0x7A;  // where BRA.S $FD1A7A lies in the table
  struct Case {
    const char* what;
    std::vector<std::uint16_t> lead;  // what the table follows
    std::size_t spoiled;              // a word index made to fall, 0 for none
    bool stepped_over;
  };
  const Case cases[] = {
      {"loaded with LEA (d16,PC)", {0x41FA, 0x0004, 0x4E75}, 0, true},
      {"not loaded", {0x4E71, 0x4E71, 0x4E75}, 0, false},
      {"loaded, but it stops rising after 15 words", {0x41FA, 0x0004, 0x4E75}, 15, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint16_t> text = c.lead;
    for (std::size_t i = 0; i + 1 < sine.size(); i += 2) {
      text.push_back(static_cast<std::uint16_t>(sine[i] << 8 | sine[i + 1]));
    }
    if (c.spoiled != 0) text[c.lead.size() + c.spoiled] = 0;
    text.push_back(0x4E75);
    const Fixture f = make(text);
    const CodeDiscovery d = run(f);
    const std::uint32_t table = kSeedBase + static_cast<std::uint32_t>(c.lead.size() * 2);
    const std::uint32_t table_end = table + static_cast<std::uint32_t>(sine.size());
    // Of the table, the instructions the second sweep analysed.
    const auto swept = std::count_if(d.swept_instructions.begin(), d.swept_instructions.end(),
                                     [&](std::uint32_t a) { return a >= table && a < table_end; });
    bool seeded = false;
    for (const std::uint32_t a : d.code_seeds) seeded |= a > table && a < table_end;
    EXPECT_EQ(swept == 0, c.stepped_over);
    EXPECT_EQ(seeded, !c.stepped_over);
    EXPECT_EQ(d.edges.contains(ReferencePair{table + kBra, table + kBra + 2 + 0x4E}), !c.stepped_over);
    if (c.stepped_over) {
      EXPECT_TRUE(d.flow_stops.contains(table));
    }
  }
}

// A headerless image that opens with lines of text is not run from its
// first byte: the plain text unpacked from the packer corpus
// (packed/test_C1.raw, "\r\n\r\n...ALICE'S ADVENTURES IN WONDERLAND"), whose
// first words read as MOVEP.W $D0A(A2),D6. The same image behind two words
// of code runs from its first byte; so does a program with a header.
TEST(CodeDiscovery, RawImageOpeningWithTextIsNotRunFromItsFirstByte) {
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  ASSERT_GT(text.size(), 512u);
  const std::vector<std::uint8_t> head(text.begin(), text.begin() + 512);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> lead;
    InputKind kind;
    bool run_from_start;
  };
  const Case cases[] = {
      {"raw text", {}, InputKind::Raw, false},
      {"raw, MOVEQ #0,D0 and RTS first", {0x70, 0x00, 0x4E, 0x75}, InputKind::Raw, true},
      {"a program of text", {}, InputKind::Tos, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> image = c.lead;
    image.insert(image.end(), head.begin(), head.end());
    for (std::size_t i = 0; i + 1 < image.size(); i += 2) {
      words.push_back(static_cast<std::uint16_t>(image[i] << 8 | image[i + 1]));
    }
    const Fixture f = make(words, {}, {}, c.kind);
    const CodeDiscovery d = run(f);
    EXPECT_EQ(d.reached.contains(kSeedBase), c.run_from_start);
    EXPECT_EQ(d.flow_stops.contains(kSeedBase), !c.run_from_start);
  }
}

// Prose read as instructions branches all over itself: in the plain text
// unpacked from the packer corpus (packed/test_C1.raw, the 474 bytes from
// $3EA6 to "...come the same as they used to do:--\r\n   `How doth"), the
// "e " of "the same" at $4002 reads as BCS.S to $4024, whose "\r\n  " then
// listed as MOVEP.W $2020(A2),D6 and five MOVE.L -(A0),D0. A target that only
// unreached text refers to is neither seeded nor cut at; the same branch
// reached by code, or in a printable stretch of a few bytes, still makes one.
TEST(CodeDiscovery, BranchesInsideUnreachedTextMakeNoCode) {
  VQ_LOAD_CORPUS(file, "packed/test_C1.raw");
  ASSERT_GT(file.size(), 0x4080u);
  const std::vector<std::uint8_t> prose(file.begin() + 0x3EA6, file.begin() + 0x4080);
  constexpr std::uint32_t kSite = 0x4002 - 0x3EA6;
  constexpr std::uint32_t kTarget = 0x4024 - 0x3EA6;
  ASSERT_EQ(prose[kSite], 0x65);
  ASSERT_EQ(prose[kSite + 1], 0x20);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> lead;
    bool short_stretch;
    bool seeded;
  };
  const Case cases[] = {
      {"raw text", {}, false, false},
      // BRA.W to the site first: the image opens with code, which runs
      // to the branch.
      {"the site reached by code", {0x60, 0x00, 0x00, static_cast<std::uint8_t>(kSite + 2)}, false, true},
      // NULs five bytes before and seven after the site: 13 printable bytes,
      // past the text the image opens with.
      {"a short printable stretch", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> image = c.lead;
    image.insert(image.end(), prose.begin(), prose.end());
    const auto lead = static_cast<std::uint32_t>(c.lead.size());
    if (c.short_stretch) {
      image[lead + kSite - 6] = 0;
      image[lead + kSite + 8] = 0;
    }
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i + 1 < image.size(); i += 2) {
      words.push_back(static_cast<std::uint16_t>(image[i] << 8 | image[i + 1]));
    }
    const CodeDiscovery d = run(make(words, {}, {}, InputKind::Raw));
    const std::uint32_t site = kSeedBase + lead + kSite;
    const std::uint32_t target = kSeedBase + lead + kTarget;
    EXPECT_TRUE(d.edges.contains(ReferencePair{site, target}));
    EXPECT_EQ(d.code_seeds.contains(target), c.seeded);
    EXPECT_EQ(d.split_points.contains(target), c.seeded);
  }
}

TEST(CallTargets, SubroutineCallTargetTakesDirectCallsOnly) {
  struct Case {
    std::initializer_list<std::uint16_t> words;
    std::optional<std::uint32_t> target;
  };
  const Case cases[] = {
      {{0x4EB9, 0x0001, 0x2345}, 0x12345},  // JSR abs.L
      {{0x4EB8, 0x8000}, 0xFFFF8000},       // JSR abs.W, sign-extended
      {{0x4EBA, 0x0010}, kSeedBase + 0x12},     // JSR d(PC)
      {{0x6100, 0x0020}, kSeedBase + 0x22},     // BSR.W
      {{0x4E90}, std::nullopt},             // JSR (A0)
      {{0x4EF9, 0x0001, 0x2345}, std::nullopt},  // JMP
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> b;
    for (const auto w : c.words) {
      b.push_back(static_cast<std::uint8_t>(w >> 8));
      b.push_back(static_cast<std::uint8_t>(w));
    }
    const auto insn = decode_insn_at(b, kSeedBase, m::CpuModel::M68000, m::FpuKind::None);
    const auto got = subroutine_call_target(convert_decoded_instruction(insn));
    if (c.target) {
      ASSERT_TRUE(got.has_value()) << std::hex << c.words.begin()[0];
      EXPECT_EQ(*got, (std::pair<std::uint32_t, std::uint32_t>{kSeedBase, *c.target}));
    } else {
      EXPECT_FALSE(got.has_value()) << std::hex << c.words.begin()[0];
    }
  }
}

// --- The real programs of the corpus ---

void check_invariants(const std::vector<std::uint8_t>& bytes, const TosProgram& p,
                      const std::string& name) {
  const auto t0 = std::chrono::steady_clock::now();
  const CodeDiscovery d = discover_code(bytes, p, true, m::CpuModel::M68030, m::FpuKind::M68882,
                                        true, {});
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(elapsed, std::chrono::seconds(20)) << name;

  const auto in_text = [&](std::uint32_t a) { return a >= p.text_start && a < p.text_end; };
  if (p.text_size > 0) {
    EXPECT_TRUE(d.item_starts.contains(p.text_start)) << name;
  }
  for (const auto a : d.item_starts) EXPECT_TRUE(in_text(a)) << name << " item " << a;
  EXPECT_TRUE(std::is_sorted(d.swept_instructions.begin(), d.swept_instructions.end())) << name;
  const std::span<const std::uint8_t> text(bytes.data() + 28, p.text_size);
  for (const auto a : d.swept_instructions) {
    ASSERT_TRUE(in_text(a)) << name;
    ASSERT_TRUE(d.item_starts.contains(a)) << name;
    const auto insn = decode_insn_at(text.subspan(a - p.text_start), a, m::CpuModel::M68030,
                                     m::FpuKind::M68882);
    EXPECT_GE(insn.length, 2u) << name;
  }
  for (const auto& [site, target] : d.call_sites) EXPECT_TRUE(in_text(site)) << name;
  for (const auto& [ref, start] : d.interior_refs) {
    EXPECT_LT(start, ref) << name;
    EXPECT_TRUE(d.item_starts.contains(start)) << name;
  }
  for (const auto& [h, header] : d.embedded_programs) EXPECT_TRUE(header.valid) << name;
  // The program's entry is an item that the second sweep decoded.
  if (p.text_size > 0) {
    EXPECT_FALSE(d.swept_instructions.empty()) << name;
    EXPECT_EQ(d.swept_instructions.front(), p.text_start) << name;
  }
  // Deterministic: the listing driver runs discovery twice and relies on
  // the same answer.
  const CodeDiscovery again = discover_code(bytes, p, true, m::CpuModel::M68030,
                                            m::FpuKind::M68882, true, {});
  EXPECT_EQ(again.split_points, d.split_points) << name;
  EXPECT_EQ(again.code_seeds, d.code_seeds) << name;
}

// --- The sweeps' decoder ---

// Every field of two decodes, the address included.
bool same_decode(const m::DecodedInstruction& a, const m::DecodedInstruction& b) {
  return a.operands == b.operands && a.mnemonic == b.mnemonic && a.address == b.address && a.bytes == b.bytes &&
         a.length == b.length && a.mnemonic_class == b.mnemonic_class && a.size.kind == b.size.kind &&
         a.size.code == b.size.code && a.status == b.status;
}

// A decode handed on to the next address must be the decode made there:
// every first word, then repeated at the next word and further off, with
// extension words of zeros and of other bits.
TEST(RepeatDecoder, AnswersWhatADecodeAtTheNewAddressGives) {
  const std::uint8_t tails[][20] = {
      {},
      {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0xFF, 0xFE, 0x00, 0x02, 0x81, 0x00, 0x7F, 0xFF, 0x80, 0x01,
       0x40, 0x20},
  };
  for (const auto& tail : tails) {
    for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
      std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
      bytes.insert(bytes.end(), std::begin(tail), std::end(tail));
      RepeatDecoder decode(m::CpuModel::M68030, m::FpuKind::M68882);
      decode(bytes, kSeedBase);
      for (const std::uint32_t at : {kSeedBase + 2, kSeedBase + 0x1234, kSeedBase - 0x100}) {
        const auto want = decode_insn_at(bytes, at, m::CpuModel::M68030, m::FpuKind::M68882);
        if (!same_decode(decode(bytes, at), want)) {
          ADD_FAILURE() << "word " << std::hex << word << " at " << at << ": " << want.mnemonic;
          return;
        }
      }
    }
  }
}

// Texts walked as the sweeps walk them, each decode checked against a fresh
// one: runs that end one word early or at the last byte, runs broken by
// another value, odd lengths, repeated instructions that count from the
// program counter, and an odd address after an even one.
// The words counted after one decode as it does, moved: a fill is counted
// up to where a decode's window would reach past it.
TEST(RepeatedDecodes, CountTheWordsThatDecodeAsTheFirst) {
  const auto words = [](std::initializer_list<std::uint16_t> unit, int n) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < n; ++i) {
      for (const std::uint16_t w : unit) {
        out.push_back(static_cast<std::uint8_t>(w >> 8));
        out.push_back(static_cast<std::uint8_t>(w));
      }
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> text;
    std::size_t from_start;
  } cases[] = {
      {"a fill to the end", words({0x4E4E}, 40), 29},
      {"a fill and one odd byte", [&] { auto t = words({0x4E4E}, 40); t.push_back(0x4E); return t; }(), 29},
      {"a fill broken by another word", words({0x4E4E, 0x4E4E, 0x4E4E, 0x4E4E, 0x4E4E, 0x4E71}, 8), 0},
      {"a fill as long as a window", words({0x4E71}, 11), 0},
      {"one word more", words({0x4E71}, 12), 1},
      {"long immediates", words({0x203C, 0x203C}, 20), 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(repeated_decodes(c.text, 0), c.from_start);
    for (std::size_t off = 0; off < c.text.size(); off += 2) {
      const std::span<const std::uint8_t> bytes(c.text);
      const auto first = decode_insn_at(bytes.subspan(off), kSeedBase + static_cast<std::uint32_t>(off),
                                        m::CpuModel::M68000, m::FpuKind::None);
      const std::size_t n = repeated_decodes(c.text, off);
      for (std::size_t k = 1; k <= n && vq::m68k::reads_nothing_of_its_place(first); ++k) {
        auto moved = first;
        moved.address += static_cast<std::uint32_t>(2 * k);
        const auto at = decode_insn_at(bytes.subspan(off + 2 * k), moved.address, m::CpuModel::M68000,
                                       m::FpuKind::None);
        EXPECT_TRUE(same_decode(at, moved)) << off << " + " << k;
      }
    }
  }
  EXPECT_EQ(repeated_decodes({}, 0), 0u);
}

TEST(RepeatDecoder, WalksRunsAndTheirEndsAsFreshDecodes) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> text;
    std::uint32_t base;
  };
  const auto times = [](std::initializer_list<std::uint8_t> unit, int n) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), unit);
    return out;
  };
  const auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Case cases[] = {
      {"TRAP #14 to the end", times({0x4E, 0x4E}, 40), kSeedBase},
      {"TRAP #14 and one odd byte", join({times({0x4E, 0x4E}, 40), {0x4E}}), kSeedBase},
      {"a run that ends one word early", join({times({0x4E, 0x4E}, 40), {0x4E, 0x71}}), kSeedBase},
      {"a run broken by another value", join({times({0x4E, 0x4E}, 20), {0x4E, 0x75}, times({0x4E, 0x4E}, 20)}),
       kSeedBase},
      {"short branches", times({0x61, 0xFE}, 30), kSeedBase},
      {"PC-relative loads", times({0x41, 0xFA, 0x00, 0x02}, 30), kSeedBase},
      {"a word branch to the next word", times({0x60, 0x00, 0x00, 0x02}, 30), kSeedBase},
      {"long immediates", times({0x20, 0x3C, 0x4E, 0x4E}, 30), kSeedBase},
      {"a long immediate run cut at the end", join({times({0x20, 0x3C}, 31)}), kSeedBase},
      {"from an odd address", times({0x4E, 0x4E}, 40), kSeedBase + 1},
  };
  for (const Case& c : cases) {
    RepeatDecoder decode(m::CpuModel::M68000, m::FpuKind::None);
    std::size_t off = 0;
    while (off < c.text.size()) {
      const std::span<const std::uint8_t> at(c.text.data() + off, c.text.size() - off);
      const std::uint32_t a = c.base + static_cast<std::uint32_t>(off);
      const auto got = decode(at, a);
      EXPECT_TRUE(same_decode(got, decode_insn_at(at, a, m::CpuModel::M68000, m::FpuKind::None)))
          << c.what << " at offset " << off;
      off += std::max<std::size_t>(got.length, 2);
    }
    // One byte on from a decode, over the same bytes of a run.
    if (c.text.size() > 2 * m::kMaxInstructionBytes) {
      const std::span<const std::uint8_t> first(c.text.data(), c.text.size() - 1);
      const std::span<const std::uint8_t> next(c.text.data() + 1, c.text.size() - 1);
      decode(first, c.base);
      EXPECT_TRUE(same_decode(decode(next, c.base + 1),
                              decode_insn_at(next, c.base + 1, m::CpuModel::M68000, m::FpuKind::None)))
          << c.what;
    }
  }
}

TEST(CodeDiscoveryCorpus, HatariTestProgramsKeepTheInvariants) {
  const char* programs[] = {
      "hatari-tests/keymap/keytest.prg",   "hatari-tests/gemdos/gmdostst.tos",
      "hatari-tests/natfeats/nf_ahcc.tos", "hatari-tests/cycles/cyccheck.prg",
      "hatari-tests/mem_end/dsnd_end.prg", "hatari-tests/mem_end/scr_end.prg",
      "hatari-tests/blitter/blitemu.ttp",  "hatari-tests/screen/flixfull.prg",
      "hatari-tests/tosboot/disk/MINIMAL.PRG", "hatari-tests/tosboot/disk/GEMDOS.PRG",
      "hatari-tests/cpu/int_test.tos",     "hatari-tests/autostart/4s_sleep.prg",
      "hatari-tests/xbios/xbiostst.prg",   "hatari-tests/serial/mfp_ser.tos",
      "hatari-tests/serial/midi_ser.tos",  "hatari-tests/serial/scc_ser.tos",
      "hatari-tests/buserror/buserr_b.prg", "hatari-tests/buserror/buserr_w.prg",
  };
  for (const char* rel : programs) {
    VQ_LOAD_CORPUS(bytes, rel);
    const auto program = parse_tos_program(bytes, kSeedBase);
    ASSERT_TRUE(program.has_value()) << rel;
    check_invariants(bytes, *program, rel);
  }
}

TEST(CodeDiscoveryCorpus, GemdosTestFindsItsTrapCallsAsCode) {
  VQ_LOAD_CORPUS(bytes, "hatari-tests/gemdos/gmdostst.tos");
  const auto program = parse_tos_program(bytes, kSeedBase);
  ASSERT_TRUE(program.has_value());
  const CodeDiscovery d = discover_code(bytes, *program, true, m::CpuModel::M68000,
                                        m::FpuKind::None, true, {});
  // A GEMDOS test calls GEMDOS: its TRAP #1 sites are decoded instructions.
  EXPECT_FALSE(d.trap_sites.empty());
  EXPECT_TRUE(std::any_of(d.trap_sites.begin(), d.trap_sites.end(),
                          [](const TrapSite& s) { return s.trap == 1; }));
}

TEST(CodeDiscoveryCorpus, EmutosRomAsRawImage) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  std::vector<std::uint8_t> bytes(28, 0);
  bytes.insert(bytes.end(), rom.begin(), rom.end());
  const TosProgram program =
      raw_image_program(0xFC0000, static_cast<std::uint32_t>(rom.size()));
  check_invariants(bytes, program, "etos192uk.img");
}

// EmuTOS installs its handlers by storing them into the vector table and
// through Setexc: each handler is a seed reached from its store.
TEST(CodeDiscoveryCorpus, EmutosHandlersAreSeededFromTheirStores) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  std::vector<std::uint8_t> bytes(28, 0);
  bytes.insert(bytes.end(), rom.begin(), rom.end());
  const TosProgram program =
      raw_image_program(0xFC0000, static_cast<std::uint32_t>(rom.size()));
  const CodeDiscovery d =
      discover_code(bytes, program, false, m::CpuModel::M68000, m::FpuKind::None, true, {});
  const ReferencePair stores[] = {
      {0xFC0048, 0xFC0056},  // MOVE.L #handler,$10 (illegal instruction)
      {0xFC0A7A, 0xFC0614},  // MOVE.L #handler,$64 (autovector 1)
      {0xFC7438, 0xFCBD28},  // pushed for Setexc (TRAP #13, function 5)
  };
  for (const auto& edge : stores) {
    EXPECT_TRUE(d.edges.contains(edge)) << std::hex << edge.first;
    EXPECT_TRUE(d.code_seeds.contains(edge.second)) << std::hex << edge.second;
  }
}


// --- The scan facts the second sweep keeps ---

// A raw image of `image` at `base`, behind the 28 zero bytes discovery reads
// as a header.
Fixture raw_fixture(std::span<const std::uint8_t> image, std::uint32_t base) {
  Fixture f;
  f.bytes.assign(28, 0);
  f.bytes.insert(f.bytes.end(), image.begin(), image.end());
  f.program = raw_image_program(base, static_cast<std::uint32_t>(image.size()));
  return f;
}

// The sweep's facts stand in for the scans' own decodes, so each must be
// what a plain decode there gives, at exactly the even items the sweep
// decoded; and a model the sweeps do not read with keeps no table at all.
// A program with relocations is read through the caller's relocated TEXT:
// the table is of those bytes, not of the file's.
void expect_facts_of_plain_decodes(const Fixture& f, const std::string& name) {
  const std::vector<std::uint8_t> relocated =
      f.program.relocs.empty() ? std::vector<std::uint8_t>{} : relocate_text(f.bytes, f.program);
  const std::span<const std::uint8_t> text =
      relocated.empty() ? std::span<const std::uint8_t>(f.bytes.data() + 28, f.program.text_size)
                        : std::span<const std::uint8_t>(relocated);
  const std::uint32_t base = f.program.text_start;
  for (int model = 0; model < m::kCpuModelCount; ++model) {
    const auto cpu = static_cast<m::CpuModel>(model);
    const m::FpuKind fpu = cpu == m::CpuModel::ColdFire ? m::FpuKind::ColdFire : m::FpuKind::M68882;
    const CodeDiscovery d = discover_code(f.bytes, f.program, true, cpu, fpu, true, {}, relocated);
    SCOPED_TRACE(name + ", model " + std::to_string(model));
    if (code_reading_model(cpu) != cpu) {
      EXPECT_EQ(d.scan_facts, nullptr);
      continue;
    }
    ASSERT_NE(d.scan_facts, nullptr);
    const InsnStartMemo::ScanFactsTable& table = *d.scan_facts;
    EXPECT_EQ(table.data, text.data());
    EXPECT_EQ(table.size, text.size());
    EXPECT_TRUE(d.quiet_steps.serves(text, base, cpu, fpu));
    std::set<std::uint32_t> swept;
    for (const std::uint32_t a : d.swept_instructions) {
      if ((a - base) % 2 == 0) swept.insert(a);
    }
    std::set<std::uint32_t> kept;
    for (std::size_t off = 0; off < text.size(); off += 2) {
      const std::uint32_t facts = table.words[off / 2].load();
      if (facts == 0) continue;
      const auto a = static_cast<std::uint32_t>(base + off);
      kept.insert(a);
      ASSERT_EQ(facts, InsnScanFacts(text.subspan(off), a, cpu, fpu).at(0)) << "at $" << std::hex << a;
    }
    EXPECT_EQ(kept, swept);
    EXPECT_GT(kept.size(), text.size() / 16);

    // Handed to a memo, the table is what the scans of the TEXT read.
    InsnStartMemo memo;
    adopt_scan_facts(memo, d.scan_facts);
    const InsnScanFacts scans(text, base, cpu, fpu, &memo);
    EXPECT_TRUE(scans.reads_table());
    EXPECT_EQ(scans.at(0), InsnScanFacts(text, base, cpu, fpu).at(0));
  }
}

// `size` bytes of a fixed pseudo-random stream from `seed`.
std::vector<std::uint8_t> noise_bytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> noise(size);
  std::uint32_t x = seed;
  for (std::uint8_t& b : noise) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return noise;
}

TEST(CodeDiscoveryScanFacts, EqualPlainDecodesOnRandomBytes) {
  expect_facts_of_plain_decodes(raw_fixture(noise_bytes(1 << 15, 0x2545F491), 0x40000), "random bytes");
}

TEST(CodeDiscoveryScanFacts, EqualPlainDecodesOnEmutos) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  expect_facts_of_plain_decodes(raw_fixture(rom, 0xFC0000), "etos192uk.img");
}

// Random TEXT with a relocated long every ten bytes, loaded where adding the
// base changes the words the sweeps decode: facts of the file's bytes would
// differ from those of the relocated ones at many items.
TEST(CodeDiscoveryScanFacts, EqualPlainDecodesOfTheRelocatedTextOnRandomBytes) {
  const std::vector<std::uint8_t> noise = noise_bytes(1 << 14, 0x1B873593);
  Fixture f;
  f.bytes.assign(28, 0);
  f.bytes[0] = 0x60;
  f.bytes[1] = 0x1A;
  set_be32(f.bytes, 2, static_cast<std::uint32_t>(noise.size()));
  f.bytes.insert(f.bytes.end(), noise.begin(), noise.end());
  const std::uint32_t base = 0x4C7A0;
  f.program.kind = InputKind::Tos;
  f.program.text_start = base;
  f.program.text_size = static_cast<std::uint32_t>(noise.size());
  f.program.text_end = base + f.program.text_size;
  f.program.load_base = base;
  for (std::uint32_t off = 0; off + 4 <= noise.size(); off += 10) f.program.relocs.push_back(base + off);
  f.program.has_relocs = true;

  // The fixture's own teeth: the relocation changes the first word of many
  // instructions.
  const std::vector<std::uint8_t> relocated = relocate_text(f.bytes, f.program);
  const std::span<const std::uint8_t> in_file(f.bytes.data() + 28, noise.size());
  std::size_t differing = 0;
  for (std::size_t off = 0; off < noise.size(); off += 2) {
    const auto a = static_cast<std::uint32_t>(base + off);
    differing += InsnScanFacts(std::span(relocated).subspan(off), a, m::CpuModel::M68040, m::FpuKind::M68882)
                     .at(0) != InsnScanFacts(in_file.subspan(off), a, m::CpuModel::M68040, m::FpuKind::M68882)
                                   .at(0);
  }
  ASSERT_GT(differing, noise.size() / 40);

  expect_facts_of_plain_decodes(f, "relocated random bytes");
}

TEST(CodeDiscoveryScanFacts, EqualPlainDecodesOfTheRelocatedTextOfCorpusPrograms) {
  for (const char* name : {"hatari-tests/tosboot/disk/GEMDOS.PRG", "hatari-tests/keymap/keytest.prg"}) {
    VQ_LOAD_CORPUS(bytes, name);
    const auto program = parse_tos_program(bytes, kSeedBase);
    ASSERT_TRUE(program.has_value()) << name;
    ASSERT_FALSE(program->relocs.empty()) << name;
    expect_facts_of_plain_decodes(Fixture{bytes, *program}, name);
  }
}

// Without the caller's relocated TEXT (or with one of another length) the
// sweeps read a copy that dies with discovery: no table may point into it.
TEST(CodeDiscoveryScanFacts, NoneForARelocatedCopy) {
  const Fixture f = make({0x2079, 0x0000, 0x0000, 0x4E75}, {}, {2});
  const std::vector<std::uint8_t> short_text = {0x20, 0x79, 0x00, 0x01};
  for (const std::span<const std::uint8_t> loaded : {std::span<const std::uint8_t>{},
                                                    std::span<const std::uint8_t>(short_text)}) {
    const CodeDiscovery d = discover_code(f.bytes, f.program, true, m::CpuModel::M68040, m::FpuKind::M68040,
                                          true, {}, loaded);
    EXPECT_EQ(d.scan_facts, nullptr) << loaded.size();
    EXPECT_FALSE(d.quiet_steps.serves(loaded, f.program.text_start, m::CpuModel::M68040, m::FpuKind::M68040))
        << loaded.size();
  }
}

}  // namespace
}  // namespace zuviz
