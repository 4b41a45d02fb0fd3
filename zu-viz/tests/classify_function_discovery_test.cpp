/*
 * Runs discover_functions over small 68000 programs and compares the routines it finds, field by
 * field, with lists worked out by hand. Source text goes through the cross assembler in text_of,
 * reachable_code_from_slice turns the bytes into an instruction map, and the discovery starts from
 * seeds, which are addresses with a name and a reason. Two InstructionSource wrappers check that
 * an address window and the shortcut for repeated instructions leave the routines as they are. The
 * last test takes compiled C objects and holds the routines against the symbol table and objdump.
 */
#include "classify/function_discovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "corpus_c_fixtures.hpp"
#include "input/decode_front.hpp"
#include "objects/object_code.hpp"
#include "objects/object_loaders.hpp"
#include "objects_fixtures.hpp"

namespace zuviz {
namespace {

using vq::m68k::CpuModel;
using vq::m68k::FpuKind;
using Ev = FunctionEvidence;

// The .text bytes of `source` as the cross assembler makes them.
std::optional<std::vector<std::uint8_t>> text_of(std::string_view source) {
  // A failed build gives nullopt without a test failure of its own, so callers have to assert on
  // the result before they use it. The first section of the object is taken as the code.
  const auto file = testing::build_object("a.s", source, testing::kAssemble);
  if (!file) return std::nullopt;
  const auto object = load_elf_object(*file);
  if (!object || object->sections.empty()) {
    ADD_FAILURE() << "no text section";
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(object->sections[0].data.begin(), object->sections[0].data.end());
}

// The code is walked from `starts`, or from the seeds when none are given.
FunctionDiscovery discover(const std::vector<std::uint8_t>& text, std::uint32_t base,
                           const std::vector<FunctionSeed>& seeds, std::vector<std::uint32_t> starts = {}) {
  // Starts and seeds are separate because walking from a seed makes its address an instruction
  // start. A test that wants a seed in the middle of an instruction has to walk from elsewhere.
  if (starts.empty()) {
    for (const auto& s : seeds) starts.push_back(s.address);
  }
  return discover_functions(reachable_code_from_slice(text, base, CpuModel::M68000, FpuKind::None, starts, {}), seeds,
                            {}, {});
}

// What one routine must look like. A call is written as site, target, a third member that is empty
// in all cases here, and whether it is a tail call: {8, 10, nullopt, true} is the NOP at 8 running
// on into the entry at 10. A call without a target is one the discovery could not trace.
struct Expected {
  std::uint32_t address;
  std::string name;
  std::vector<Ev> evidence;
  std::vector<FunctionCall> calls;
  std::vector<std::uint32_t> returns;
  bool incomplete;
};

// Routines, evidence, calls and returns are compared in order, so the lists must follow the order
// of the discovery. Blocks, aliases and sizes are not looked at here. The assertion on the count
// leaves only this helper, and the caller goes on with its next case.
void expect_routines(const FunctionDiscovery& d, const std::vector<Expected>& want) {
  ASSERT_EQ(d.routines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const RoutineRecord& r = d.routines[i];
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(r.address, want[i].address);
    EXPECT_EQ(r.name, want[i].name);
    EXPECT_EQ(r.evidence, want[i].evidence);
    EXPECT_EQ(r.calls, want[i].calls);
    EXPECT_EQ(r.returns, want[i].returns);
    EXPECT_EQ(r.incomplete, want[i].incomplete);
  }
}

TEST(DiscoverFunctions, EntriesCallsAndTailCalls) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  struct Case {
    const char* what;
    const char* source;
    std::uint32_t base;
    std::vector<FunctionSeed> seeds;
    std::vector<Expected> want;
    // Left empty except in the case with seeds between instructions: there the walk starts at 0,
    // so the six-byte MOVE.L covers 2 and 3 and neither seed meets an instruction start.
    std::vector<std::uint32_t> starts{};
  };
  // Expected addresses follow from the instruction sizes: BSR.W, BRA.W and LEA d(PC) take 4 bytes,
  // NOP, RTS and BEQ.S take 2. In the breadth-first case the BSR at 12 is one step from the BEQ.S
  // and the one at 6 is three steps, so 12 is listed first, and likewise the RTS at 16 comes
  // before the one at 10. Generated names are in hexadecimal, so the entry at 18 is sub_000012. In
  // the last case the evidence does not follow the seeds: ProgramEntry comes first although its
  // seed is the third.
  const Case cases[] = {
      {"a call to a global symbol makes one record with both reasons",
       "start: bsr.w fn\n rts\nfn: rts\n",
       0,
       {{"start", 0, Ev::ProgramEntry}, {"fn", 6, Ev::GlobalSymbol}},
       {{0, "start", {Ev::ProgramEntry}, {{0, 6, std::nullopt, false}}, {4}, false},
        {6, "fn", {Ev::GlobalSymbol, Ev::DirectCall}, {}, {6}, false}}},
      {"unnamed entries are named by address, six digits at least",
       "start: bsr.w fn\n rts\nfn: rts\n",
       0x1000000,
       {{"", 0x1000000, Ev::ProgramEntry}},
       {{0x1000000, "sub_1000000", {Ev::ProgramEntry}, {{0x1000000, 0x1000006, std::nullopt, false}}, {0x1000004}, false},
        {0x1000006, "sub_1000006", {Ev::DirectCall}, {}, {0x1000006}, false}}},
      {"a register loaded by LEA names the JSR's target",
       "start: lea handler(%pc),%a0\n jsr (%a0)\n rts\nhandler: rts\n",
       0,
       {{"start", 0, Ev::ProgramEntry}},
       {{0, "start", {Ev::ProgramEntry}, {{4, 8, std::nullopt, false}}, {6}, false},
        {8, "sub_000008", {Ev::AddressTaken}, {}, {8}, false}}},
      {"not through a jump target",
       "start: lea handler(%pc),%a0\n bra.w next\nnext: jsr (%a0)\n rts\nhandler: rts\n",
       0,
       {{"start", 0, Ev::ProgramEntry}},
       {{0, "start", {Ev::ProgramEntry}, {{8, std::nullopt, std::nullopt, false}}, {10}, false}}},
      {"jumping or falling into another entry is a tail call",
       "a: nop\n jmp b\nb: nop\n nop\nc: rts\n",
       0,
       {{"a", 0, Ev::GlobalSymbol}, {"b", 6, Ev::GlobalSymbol}, {"c", 10, Ev::GlobalSymbol}},
       {{0, "a", {Ev::GlobalSymbol}, {{2, 6, std::nullopt, true}}, {}, false},
        {6, "b", {Ev::GlobalSymbol}, {{8, 10, std::nullopt, true}}, {}, false},
        {10, "c", {Ev::GlobalSymbol}, {}, {10}, false}}},
      {"an untraceable jump has no target",
       "f: move.l 4(%sp),%a0\n jmp (%a0)\n",
       0,
       {{"f", 0, Ev::GlobalSymbol}},
       {{0, "f", {Ev::GlobalSymbol}, {{4, std::nullopt, std::nullopt, true}}, {}, true}}},
      {"a global symbol on a lone STOP, which ends nothing, is dropped",
       "f: stop #0x2700\n",
       0,
       {{"f", 0, Ev::GlobalSymbol}},
       {}},
      {"as a program entry it is kept",
       "f: stop #0x2700\n",
       0,
       {{"f", 0, Ev::ProgramEntry}},
       {{0, "f", {Ev::ProgramEntry}, {}, {}, true}}},
      {"calls come in breadth-first order, not in the order of a depth-first walk",
       "f: beq.s far\n nop\n nop\n bsr.w a\n rts\nfar: bsr.w b\n rts\na: rts\nb: rts\n",
       0,
       {{"f", 0, Ev::GlobalSymbol}},
       {{0, "f", {Ev::GlobalSymbol}, {{12, 20, std::nullopt, false}, {6, 18, std::nullopt, false}}, {16, 10}, false},
        {18, "sub_000012", {Ev::DirectCall}, {}, {18}, false},
        {20, "sub_000014", {Ev::DirectCall}, {}, {20}, false}}},
      {"seeds between instructions make nothing",
       "f: move.l #0x12345678,%d0\n rts\n",
       0,
       {{"mid", 2, Ev::GlobalSymbol}, {"odd", 3, Ev::ProgramEntry}},
       {},
       {0}},
      {"names of one entry: first wins, repeats dropped",
       "f: rts\n",
       0,
       {{"a", 0, Ev::GlobalSymbol}, {"b", 0, Ev::GlobalSymbol}, {"a", 0, Ev::ProgramEntry}},
       {{0, "a", {Ev::ProgramEntry, Ev::GlobalSymbol}, {}, {0}, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto text = text_of(c.source);
    ASSERT_TRUE(text);
    expect_routines(discover(*text, c.base, c.seeds, c.starts), c.want);
  }
}

// The code map may hold words that decode to nothing (the pipeline keeps
// them as Illegal): a global symbol on one alone is no function, while the
// same word reached as a program entry or as a call target is.
TEST(DiscoverFunctions, GlobalSymbolOnALoneIllegalWord) {
  // BSR.W +6; RTS; then the word $FFFF.
  const std::vector<std::uint8_t> text = {0x61, 0x00, 0x00, 0x04, 0x4E, 0x75, 0xFF, 0xFF};
  // The map is filled by hand from the three known starts, so that the word at 6 is sure to be in
  // it. The BSR's displacement of 4 counts from 2, which makes 6 its target. In the third case
  // that call is what keeps the symbol, which the first case drops.
  InstructionMap code;
  for (const std::uint32_t a : {0u, 4u, 6u}) {
    code.emplace(a, decode_insn_at(std::span(text).subspan(a), a, CpuModel::M68000, FpuKind::None));
  }
  ASSERT_EQ(code.at(6).mnemonic_class, vq::m68k::MnemonicClass::Illegal);
  struct Case {
    const char* what;
    std::vector<FunctionSeed> seeds;
    std::vector<Expected> want;
  };
  const Case cases[] = {
      {"a global symbol alone", {{"f", 6, Ev::GlobalSymbol}}, {}},
      {"a program entry", {{"f", 6, Ev::ProgramEntry}}, {{6, "f", {Ev::ProgramEntry}, {}, {}, true}}},
      {"a call target",
       {{"start", 0, Ev::ProgramEntry}, {"f", 6, Ev::GlobalSymbol}},
       {{0, "start", {Ev::ProgramEntry}, {{0, 6, std::nullopt, false}}, {4}, false},
        {6, "f", {Ev::GlobalSymbol, Ev::DirectCall}, {}, {}, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_routines(discover_functions(code, c.seeds, {}, {}), c.want);
  }
}

TEST(DiscoverFunctions, BlocksSizesAndAliases) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto text = text_of("f: moveq #3,%d0\nloop: nop\n dbra %d0,loop\n rts\n");
  ASSERT_TRUE(text);
  // Both seeds share one address, so they make one routine: the first name is kept and the second
  // becomes an alias. The code is MOVEQ at $100, NOP at $102, DBRA at $104 (4 bytes) and RTS at
  // $108. A block is its start, the address after its last byte, and its successors.
  const FunctionDiscovery d = discover(*text, 0x100, {{"f", 0x100, Ev::GlobalSymbol}, {"g", 0x100, Ev::GlobalSymbol}});
  ASSERT_EQ(d.routines.size(), 1u);
  const RoutineRecord& r = d.routines[0];
  EXPECT_EQ(r.aliases, std::vector<std::string>{"g"});
  // The loop head starts a block; the DBRA ends one with both ways out.
  EXPECT_EQ(r.blocks, (std::vector<FunctionBlock>{
                          {0x100, 0x102, {0x102}}, {0x102, 0x108, {0x102, 0x108}}, {0x108, 0x10A, {}}}));
  EXPECT_EQ(r.instructions, (std::vector<std::uint32_t>{0x100, 0x102, 0x104, 0x108}));
  EXPECT_EQ(r.code_bytes, 10u);
  // MOVEQ 4, NOP 4, DBRA 10 (taken) and RTS 16 on the 68000.
  EXPECT_EQ(r.static_cycles_m68000, sum_static_cycles(d.instructions, r.instructions));
  EXPECT_GT(r.static_cycles_m68000, 0u);
  EXPECT_EQ(d.instructions.size(), 4u) << "the instruction map comes back whole";

  // A straight run ending in RTS is one block with no successors.
  const auto straight = text_of("f: nop\n nop\n rts\n");
  ASSERT_TRUE(straight);
  // The second "a" repeats the name of the routine, so it does not show up among the aliases.
  const FunctionDiscovery s =
      discover(*straight, 0, {{"a", 0, Ev::GlobalSymbol}, {"b", 0, Ev::GlobalSymbol}, {"a", 0, Ev::GlobalSymbol}});
  ASSERT_EQ(s.routines.size(), 1u);
  EXPECT_EQ(s.routines[0].blocks, (std::vector<FunctionBlock>{{0, 6, {}}}));
  EXPECT_EQ(s.routines[0].returns, std::vector<std::uint32_t>{4});
  EXPECT_EQ(s.routines[0].name, "a");
  EXPECT_EQ(s.routines[0].aliases, std::vector<std::string>{"b"});
  // NOP 4 + NOP 4 + RTS 16 on the 68000.
  EXPECT_EQ(s.routines[0].static_cycles_m68000, 24u);
}

TEST(DiscoverFunctions, DispatchTableSuccessors) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // JMP (2,PC,D0.W) at 0; the three handlers behind it end in RTS.
  const auto text = text_of("f: jmp 2(%pc,%d0.w)\na: nop\n rts\nb: rts\nc: rts\n");
  ASSERT_TRUE(text);
  // The three handlers are given as starts of their own, so the map holds them whether or not the
  // walk can follow the JMP.
  const InstructionMap code =
      reachable_code_from_slice(*text, 0, CpuModel::M68000, FpuKind::None, std::vector<std::uint32_t>{0, 4, 8, 10}, {});
  const std::vector<FunctionSeed> seeds = {{"f", 0, Ev::GlobalSymbol}};
  // The table lists c, a, c, b: the site's successors are sorted, once each,
  // and every handler starts a block of the function.
  const FunctionDiscovery d = discover_functions(code, seeds, {}, {{0, {10, 4, 10, 8}}});
  ASSERT_EQ(d.routines.size(), 1u);
  const RoutineRecord& r = d.routines[0];
  EXPECT_EQ(r.blocks, (std::vector<FunctionBlock>{{0, 4, {4, 8, 10}}, {4, 8, {}}, {8, 10, {}}, {10, 12, {}}}));
  // Returns come in the walk's order: the handlers first, then what follows a.
  EXPECT_EQ(r.returns, (std::vector<std::uint32_t>{8, 10, 6}));
  EXPECT_TRUE(r.calls.empty());
  EXPECT_FALSE(r.incomplete);
  // Without the table the jump cannot be followed: a tail call with no target.
  const FunctionDiscovery bare = discover_functions(code, seeds, {}, {});
  ASSERT_EQ(bare.routines.size(), 1u);
  // The handlers are still in the map, but with no table they are neither blocks of this routine
  // nor routines themselves.
  EXPECT_EQ(bare.routines[0].calls, (std::vector<FunctionCall>{{0, std::nullopt, std::nullopt, true}}));
  EXPECT_TRUE(bare.routines[0].incomplete);
  EXPECT_EQ(flow_target_address(0, code.at(0), code, {}, {}), std::nullopt);
}

TEST(DiscoverFunctions, OneWalkStopsAtItsAddressLimit) {
  // 100,001 NOPs and an RTS: the walk keeps the first 100,000 addresses and
  // says it did not see the whole function.
  std::vector<std::uint8_t> text;
  for (int i = 0; i < 100'001; ++i) text.insert(text.end(), {0x4E, 0x71});
  text.insert(text.end(), {0x4E, 0x75});
  InstructionMap code =
      reachable_code_from_slice(text, 0, CpuModel::M68000, FpuKind::None, std::vector<std::uint32_t>{0}, {});
  ASSERT_EQ(code.size(), 100'002u);
  const FunctionDiscovery d = discover_functions(std::move(code), std::vector<FunctionSeed>{{"", 0, Ev::ProgramEntry}},
                                                 {}, {});
  ASSERT_EQ(d.routines.size(), 1u);
  EXPECT_TRUE(d.routines[0].incomplete);
  // The NOPs kept lie at 0 to 199,998 and make 200,000 bytes. The RTS at 200,002 is beyond the
  // cut, which is why no return is recorded.
  EXPECT_EQ(d.routines[0].instructions.size(), 100'000u);
  EXPECT_TRUE(d.routines[0].returns.empty());
  EXPECT_EQ(d.routines[0].code_bytes, 200'000u);
}

// Routines that share code each hold all of it, and a walk cut at its limit
// leaves nothing behind for the next: every walk starts from an empty
// visited set, whatever the walks before it saw.
TEST(DiscoverFunctions, EachWalkSeesTheCodeItShares) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto text = text_of("f: bra.w shared\ng: nop\n bra.w shared\nshared: nop\n beq.s out\n nop\nout: rts\n");
  ASSERT_TRUE(text);
  const std::vector<FunctionSeed> seeds = {{"f", 0, Ev::GlobalSymbol}, {"g", 4, Ev::GlobalSymbol}};
  const FunctionDiscovery d = discover(*text, 0, seeds);
  ASSERT_EQ(d.routines.size(), 2u);
  // The shared part starts at 10. Both lists hold 10 to 16 in full, and they differ only in how
  // each routine gets there: f by its branch at 0, g by its NOP at 4 and its branch at 6.
  EXPECT_EQ(d.routines[0].instructions, (std::vector<std::uint32_t>{0, 10, 12, 14, 16}));
  EXPECT_EQ(d.routines[1].instructions, (std::vector<std::uint32_t>{4, 6, 10, 12, 14, 16}));
  for (const RoutineRecord& r : d.routines) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.returns, (std::vector<std::uint32_t>{16}));
    // Both end in the two ways of the shared branch.
    ASSERT_GE(r.blocks.size(), 3u);
    EXPECT_EQ(r.blocks[r.blocks.size() - 3].end, 14u);
    EXPECT_EQ(r.blocks[r.blocks.size() - 3].successors, (std::vector<std::uint32_t>{14, 16}));
    EXPECT_EQ(r.blocks[r.blocks.size() - 2], (FunctionBlock{14, 16, {16}}));
    EXPECT_EQ(r.blocks.back(), (FunctionBlock{16, 18, {}}));
    EXPECT_FALSE(r.incomplete);
  }

  // A walk stopped at its limit (100,001 NOPs and an RTS), then a short
  // one after it that branches back into the last of those NOPs.
  std::vector<std::uint8_t> nops;
  for (int i = 0; i < 100'001; ++i) nops.insert(nops.end(), {0x4E, 0x71});
  nops.insert(nops.end(), {0x4E, 0x75});
  nops.insert(nops.end(), {0x60, 0x00, 0xFF, 0xF0});  // 200,004: bra.w 199,990
  // The first walk stops after the NOP at 199,998. The second starts at 200,004 and goes back to
  // 199,990, so five of the addresses it needs, 199,990 to 199,998, were visited by the first. If
  // those marks were still set, the second routine would lose them.
  const FunctionDiscovery cut = discover(nops, 0, {{"long", 0, Ev::ProgramEntry}, {"short", 200'004, Ev::GlobalSymbol}});
  ASSERT_EQ(cut.routines.size(), 2u);
  EXPECT_TRUE(cut.routines[0].incomplete);
  EXPECT_EQ(cut.routines[0].instructions.size(), 100'000u);
  EXPECT_FALSE(cut.routines[1].incomplete);
  // The list is sorted by address, so the entry at 200,004 comes last although the walk begins
  // there.
  EXPECT_EQ(cut.routines[1].instructions,
            (std::vector<std::uint32_t>{199'990, 199'992, 199'994, 199'996, 199'998, 200'000, 200'002, 200'004}));
  EXPECT_EQ(cut.routines[1].returns, (std::vector<std::uint32_t>{200'002}));
}

// The map's instructions with a window chosen by the test.
class WindowedSource final : public InstructionSource {
 public:
  // The window is taken as given and not checked against the map, so a test can pass one that is
  // too small, too large or beside the code. The other calls answer from the map.
  WindowedSource(const InstructionMap& map, std::pair<std::uint32_t, std::uint64_t> window)
      : map_(map), window_(window) {}
  bool contains(std::uint32_t a) const override { return map_.contains(a); }
  std::optional<vq::m68k::DecodedInstruction> at(std::uint32_t a) const override { return map_.at(a); }
  std::optional<vq::m68k::DecodedInstruction> ending_at(std::uint32_t a) const override { return map_.ending_at(a); }
  void for_each(const std::function<void(const vq::m68k::DecodedInstruction&)>& visit) const override {
    map_.for_each(visit);
  }
  std::pair<std::uint32_t, std::uint64_t> address_window() const override { return window_; }

 private:
  InstructionMapSource map_;
  std::pair<std::uint32_t, std::uint64_t> window_;
};

TEST(DiscoverFunctions, TheAddressWindowChangesNoRoutine) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto text = text_of("f: beq.s far\n nop\n nop\n bsr.w a\n rts\nfar: bsr.w b\n rts\na: rts\nb: bra.w f\n");
  ASSERT_TRUE(text);
  constexpr std::uint32_t kAt = 0x1000;
  const InstructionMap map = reachable_code_from_slice(*text, kAt, CpuModel::M68000, FpuKind::None, {{kAt}}, {});
  // The last instruction starts at 20 bytes past kAt. The window counts starts and includes both
  // ends, so its size is 21, not the 24 bytes the code takes up.
  EXPECT_EQ(InstructionMapSource(map).address_window(), (std::pair<std::uint32_t, std::uint64_t>{kAt, 21}));
  const std::vector<FunctionSeed> seeds = {{"f", kAt, Ev::GlobalSymbol}};
  const FunctionDiscovery plain = discover_functions(InstructionMapSource(map), seeds, {}, {});
  ASSERT_EQ(plain.routines.size(), 3u);
  // In turn: no window, the first start alone, a stretch in the middle (6 to 13), the last start
  // alone, the whole address space, and two addresses at the very top that hold no code. The size
  // has 64 bits because the whole space, 1 << 32, does not fit in 32. Addresses outside the window
  // must still be found, since each case expects the same three routines.
  const std::pair<std::uint32_t, std::uint64_t> windows[] = {
      {0, 0}, {kAt, 1}, {kAt + 6, 8}, {kAt + 20, 1}, {0, std::uint64_t{1} << 32}, {0xFFFFFFFEu, 2}};
  for (const auto& window : windows) {
    const FunctionDiscovery d = discover_functions(WindowedSource(map, window), seeds, {}, {});
    EXPECT_EQ(d.routines, plain.routines) << window.first << " + " << window.second;
  }
}

// A source over a map that tells repeated instructions from the bytes, as
// the pipeline's source does: the discovery walks a run of them at once.
class RepeatingSource final : public InstructionSource {
 public:
  RepeatingSource(const InstructionMap& map, const std::vector<std::uint8_t>& bytes, std::uint32_t base)
      : map_(map), plain_(map), bytes_(bytes), base_(base) {}
  bool contains(std::uint32_t a) const override { return map_.contains(a); }
  std::optional<vq::m68k::DecodedInstruction> at(std::uint32_t a) const override { return plain_.at(a); }
  std::optional<vq::m68k::DecodedInstruction> ending_at(std::uint32_t a) const override {
    return plain_.ending_at(a);
  }
  void for_each(const std::function<void(const vq::m68k::DecodedInstruction&)>& visit) const override {
    plain_.for_each(visit);
  }
  std::pair<std::uint32_t, std::uint64_t> address_window() const override { return plain_.address_window(); }
  bool repeats_at(std::uint32_t address, std::uint32_t next) const override {
    // Two addresses count as repeats when as many bytes as the longest instruction can take are
    // equal at both, so the instructions decode alike whatever their length. The later window must
    // lie fully inside the bytes, which rules out a repeat close to the end. Callers must pass a
    // `next` that is not below `address`, as only the window at `next` is checked against the end.
    constexpr std::size_t window = vq::m68k::kMaxInstructionBytes;
    if (!map_.contains(next) || address < base_ || next - base_ + window > bytes_.size()) return false;
    return std::equal(bytes_.begin() + (address - base_), bytes_.begin() + (address - base_ + window),
                      bytes_.begin() + (next - base_));
  }

 private:
  // The map and the bytes are held by reference, so both must outlive the source.
  const InstructionMap& map_;
  InstructionMapSource plain_;
  const std::vector<std::uint8_t>& bytes_;
  std::uint32_t base_;
};

TEST(DiscoverFunctions, ARunOfOneInstructionIsWalkedAsItsWords) {
  // Fills of one word with calls after them, into them and past their end:
  // the routines are those of a walk that reads every word.
  constexpr std::uint32_t kAt = 0x1000;
  // Instruction words are stored high byte first, as the 68000 reads them.
  const auto word_at = [](std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t w) {
    b[off] = static_cast<std::uint8_t>(w >> 8);
    b[off + 1] = static_cast<std::uint8_t>(w);
  };
  // `code` places words at byte offsets over the fill, and `entries` are the routines expected in
  // ascending order. In the second case the BSR at 0 has displacement $1FE, counted from 2, and
  // calls $200 in the middle of the NOPs; the one at $400 calls $402 + $2FE = $700. In the third
  // no RTS stops the run, so it reaches the end of the bytes. In the last a zero word begins ORI.B
  // #0,D0, which takes two words, so the repeats lie four bytes apart.
  struct Case {
    const char* what;
    std::uint16_t fill;
    std::size_t size;
    std::vector<std::pair<std::size_t, std::vector<std::uint16_t>>> code;
    std::vector<std::uint32_t> entries;
  } cases[] = {
      {"a call after the run", 0x4E4E, 0x800,
       {{0x400, {0x4EB9, 0x0000, 0x1700}}, {0x500, {0x4E75}}, {0x700, {0x4E75}}}, {kAt, kAt + 0x700}},
      {"a call into the run and one after it", 0x4E71, 0x800,
       {{0x000, {0x6100, 0x01FE}}, {0x400, {0x6100, 0x02FE}}, {0x500, {0x4E75}}, {0x700, {0x4E75}}},
       {kAt, kAt + 0x200, kAt + 0x700}},
      {"a run to the end of the code", 0x4E4E, 0x400, {{0x000, {0x6100, 0x00FE}}}, {kAt, kAt + 0x100}},
      {"a run of two-word instructions", 0x0000, 0x400, {{0x300, {0x4EB9, 0x0000, 0x1380}}, {0x380, {0x4E75}}},
       {kAt, kAt + 0x380}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes(c.size);
    // The fill goes in first, because the code words then overwrite parts of it.
    for (std::size_t off = 0; off < c.size; off += 2) word_at(bytes, off, c.fill);
    for (const auto& [off, words] : c.code) {
      for (std::size_t k = 0; k < words.size(); ++k) word_at(bytes, off + 2 * k, words[k]);
    }
    const InstructionMap map = reachable_code_from_slice(bytes, kAt, CpuModel::M68000, FpuKind::None, {{kAt}}, {});
    const std::vector<FunctionSeed> seeds = {{"entry", kAt, Ev::ProgramEntry}};
    const FunctionDiscovery plain = discover_functions(InstructionMapSource(map), seeds, {}, {});
    // The map and seeds are the same as for the plain source, so a difference can only come from
    // repeats_at. The list of entries is checked as well, since comparing the two results alone
    // would miss a routine that both lack.
    const FunctionDiscovery taken = discover_functions(RepeatingSource(map, bytes, kAt), seeds, {}, {});
    std::vector<std::uint32_t> found;
    for (const RoutineRecord& r : taken.routines) found.push_back(r.address);
    EXPECT_EQ(found, c.entries);
    EXPECT_EQ(taken.routines, plain.routines);
  }
}

TEST(InstructionMapSource, AddressWindowSpansTheFirstToTheLastStartWhereTheyAreDense) {
  // Only the start addresses matter to the window, so the same RTS stands at each of them.
  const auto decoded = [](std::uint32_t a) {
    const std::vector<std::uint8_t> rts = {0x4E, 0x75};
    return decode_insn_at(rts, a, CpuModel::M68000, FpuKind::None);
  };
  struct Case {
    std::vector<std::uint32_t> starts;
    std::pair<std::uint32_t, std::uint64_t> window;
  };
  // The last two cases show the density rule at work: two starts that span 769 addresses get no
  // window, while three that span 768, or 256 for each start, do. With no starts the window is
  // empty too.
  const Case cases[] = {
      {{}, {0, 0}},
      {{0x100}, {0x100, 1}},
      {{0x100, 0x102, 0x200}, {0x100, 0x101}},
      // Starts scattered over the address space get no window: its bits
      // would cost 512 MiB for two records.
      {{0, 0xFFFFFFFEu}, {0, 0}},
      {{0x100, 0x100 + 256 * 3}, {0, 0}},
      {{0x100, 0x102, 0x100 + 256 * 3 - 1}, {0x100, 256 * 3}},
  };
  for (const Case& c : cases) {
    InstructionMap map;
    for (const std::uint32_t a : c.starts) map.emplace(a, decoded(a));
    EXPECT_EQ(InstructionMapSource(map).address_window(), c.window) << c.starts.size();
  }
}

TEST(LocatedError, NamesFileAndLine) {
  EXPECT_EQ(make_located_error("game.contracts", 12, "unknown key 'retrun'").message(),
            "game.contracts:12: unknown key 'retrun'");
}

TEST(ReachableCode, SeedsBoundsAndPlaceholders) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto text = text_of("start: bsr.w fn\n lea tab(%pc),%a0\n rts\nfn: rts\ntab: rts\n");
  ASSERT_TRUE(text);
  const auto addresses = [](const InstructionMap& m) {
    std::vector<std::uint32_t> out;
    for (const auto& [a, insn] : m) out.push_back(a);
    return out;
  };
  // With base $10 the BSR is at $10, the LEA at $14, the RTS at $18, fn at $1A and tab at $1C. The
  // relocated set names the addresses of the displacement words, $12 for the BSR and $16 for the
  // LEA, not those of the instructions. $1E, used as a seed below, is the first address after the
  // code.
  const auto walk = [&](std::vector<std::uint32_t> seeds, std::set<std::uint32_t> relocated) {
    return addresses(reachable_code_from_slice(*text, 0x10, CpuModel::M68000, FpuKind::None, seeds, relocated));
  };
  using V = std::vector<std::uint32_t>;
  // Calls and LEA-loaded addresses are followed.
  EXPECT_EQ(walk({0x10}, {}), (V{0x10, 0x14, 0x18, 0x1A, 0x1C}));
  // A relocated displacement is a placeholder: its target is not followed.
  EXPECT_EQ(walk({0x10}, {0x12, 0x16}), (V{0x10, 0x14, 0x18}));
  // Odd seeds and seeds outside the bytes give nothing.
  EXPECT_EQ(walk({0x11, 0x0E, 0x1E, 0xFFFFFFFE}, {}), V{});
}

// GCC's code for each processor through the object listing's analysis:
// every global function becomes a routine of that name whose instructions
// lie inside the function and start where objdump starts an instruction
// (local symbols are no entries of an object's functions).
TEST(DiscoverFunctions, GccObjectsGiveOneRoutinePerFunction) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-objdump", "m68k-linux-gnu-nm"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const auto sources = corpus_c::sources();
  ASSERT_EQ(sources.size(), 5u);
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::size_t objects = 0;
  std::size_t functions = 0;
  for (const std::string_view cpu : {"68000", "68020"}) {
    for (const auto& source : sources) {
      const std::string what = fmt::format("{} for {}", source.filename().string(), cpu);
      const auto built = corpus_c::build_object(scratch.path(), source, cpu);
      ASSERT_TRUE(built) << what;
      const auto bytes = vq::testing::read_file(*built);
      ASSERT_TRUE(bytes) << what;
      const auto object = load_elf_object(*bytes);
      ASSERT_TRUE(object) << what;
      // Objects built for either processor are analysed with the same 68030 and 68882 setting.
      const auto analysis = analyse_object_code(*object, CpuModel::M68030, FpuKind::M68882);

      // Where objdump starts an instruction, per code section.
      std::map<std::string, std::set<std::uint32_t>> starts;
      // Points into the map at the set of the current section. Sections added later do not move
      // it, since a std::map keeps its elements in place. It is null until the first section
      // heading, and lines before that are skipped.
      std::set<std::uint32_t>* section_starts = nullptr;
      std::istringstream dump(corpus_c::text_of(vq::testing::shell_output(
          fmt::format("m68k-linux-gnu-objdump -d {}", vq::testing::shell_quote(built->string())))));
      for (std::string line; std::getline(dump, line);) {
        constexpr std::string_view kSection = "Disassembly of section ";
        if (line.starts_with(kSection)) {
          // The heading ends in a colon, which the extra 1 cuts off: "Disassembly of section
          // .text:" gives ".text".
          section_starts = &starts[line.substr(kSection.size(), line.size() - kSection.size() - 1)];
          continue;
        }
        // Listing lines have a tab after the address and its colon. A label line such as "00000000
        // <f>:" has none and is passed over, and text before the colon that is no hexadecimal
        // number makes stoul throw, which skips the line.
        const auto colon = line.find(":\t");
        if (colon == std::string::npos || section_starts == nullptr) continue;
        try {
          section_starts->insert(static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16)));
        } catch (const std::exception&) {
        }
      }
      ASSERT_FALSE(starts.empty()) << what;

      for (const auto& sym : corpus_c::text_symbols(*built)) {
        // A symbol without a size gives no range to hold the instructions against.
        if (sym.size == 0 || !sym.global) continue;
        const RoutineRecord* routine = nullptr;
        for (const FunctionDiscovery& d : analysis) {
          for (const RoutineRecord& r : d.routines) {
            // Symbol values count from the start of their section, so an address alone could fit
            // routines in different sections. The name decides, and it may be an alias where
            // several symbols share the address.
            if (r.address == sym.value && (r.name == sym.name || std::ranges::find(r.aliases, sym.name) != r.aliases.end())) {
              routine = &r;
            }
          }
        }
        ASSERT_NE(routine, nullptr) << what << ": no routine named " << sym.name;
        ASSERT_TRUE(routine->section) << what;
        // If objdump listed no such section, the lookup makes an empty set and the check of the
        // first instruction fails.
        const std::set<std::uint32_t>& insns = starts[*routine->section];
        EXPECT_FALSE(routine->instructions.empty()) << what << ": " << sym.name;
        for (const std::uint32_t a : routine->instructions) {
          EXPECT_TRUE(a >= sym.value && a < sym.value + sym.size)
              << what << ": " << sym.name << fmt::format(" reaches ${:X}", a);
          EXPECT_TRUE(insns.contains(a)) << what << ": " << sym.name << fmt::format(" at ${:X}", a);
        }
        // A routine must have a way out: at least one return or one call, and a tail call counts
        // as a call.
        EXPECT_FALSE(routine->returns.empty() && routine->calls.empty()) << what << ": " << sym.name;
        ++functions;
      }
      ++objects;
    }
  }
  // Five sources for two processors make ten objects. The lower bound on functions keeps the test
  // from passing when the symbol loop finds next to nothing to check.
  EXPECT_EQ(objects, 10u);
  EXPECT_GT(functions, 30u);
}

}  // namespace
}  // namespace zuviz
