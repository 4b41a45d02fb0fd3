// The walker's routine tests on 68000 code assembled at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/host_dsp_walker.hpp"
#include "input/decode_front.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

constexpr std::uint32_t kAt = 0x10000;

// The decoded instructions and the bytes they came from. Both use addresses from kAt on, so a test
// can hand them to the walker together.
struct Code {
  HostInstructionMap map;
  LoadableImage image;
};

// Decodes straight through from the first byte without following branches, so sources must hold
// code and no data. If assembly fails, both members stay empty.
Code code_of(std::string_view source) {
  Code c;
  const auto bytes = stos_test::assemble_68k(source);
  if (!bytes) return c;
  c.image.bytes = *bytes;
  c.image.length = bytes->size();
  c.image.load_base = kAt;
  for (std::size_t at = 0; at < bytes->size();) {
    const auto insn = decode_insn_at(std::span(*bytes).subspan(at), kAt + static_cast<std::uint32_t>(at),
                                     vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
    // A length of 0 would leave the position where it is and the loop would never end.
    if (insn.length == 0) break;
    c.map.emplace(insn.address, insn);
    at += insn.length;
  }
  return c;
}

TEST(HostWalker, InstructionMapMakesRecordsWhenAsked) {
  const Code whole = code_of(" move.l #0x12345678,%d0\n lea 0xffffa204,%a0\nl: dbra %d0,l\n nop\n rts\n");
  ASSERT_EQ(whole.map.size(), 5u);
  std::size_t made = 0;
  // The callback counts its calls, so the test can tell a new decode from a record that was kept.
  HostInstructionMap lazy([&](std::uint32_t address) {
    ++made;
    const std::size_t at = address - kAt;
    return decode_insn_at(std::span(whole.image.bytes).subspan(at), address, vq::m68k::CpuModel::M68000,
                          vq::m68k::FpuKind::None);
  });
  // Addresses go in from the highest to the lowest; iteration must still run in ascending order.
  for (auto it = whole.map.end(); it != whole.map.begin();) lazy.add((--it)->first);  // out of order too
  ASSERT_EQ(lazy.size(), whole.map.size());
  EXPECT_EQ(made, 0u);
  // Walks both maps side by side, and reading each record is what makes the lazy map decode it.
  // The length check comes first because the loop stops on the whole map's end alone.
  const auto same = [&] {
    ASSERT_EQ(lazy.end() - lazy.begin(), 5);
    for (auto a = whole.map.begin(), b = lazy.begin(); a != whole.map.end(); ++a, ++b) {
      EXPECT_EQ(b->first, a->first);
      EXPECT_EQ(b->second.mnemonic, a->second.mnemonic);
      EXPECT_EQ(b->second.length, a->second.length);
      EXPECT_EQ(b->second.bytes, a->second.bytes);
    }
  };
  same();
  EXPECT_EQ(made, 5u);
  const auto* first = &lazy.at(kAt);
  same();
  EXPECT_EQ(made, 5u);  // asked again: the same records
  EXPECT_EQ(&lazy.at(kAt), first);
  lazy.forget_decoded();  // five is below what it keeps
  EXPECT_EQ(&lazy.at(kAt), first);
  // Keeping 0 records drops the five, so the next pass decodes them again: 5 + 5 = 10. The pointer
  // taken above may now be stale, and nothing below uses it.
  lazy.forget_decoded(0);
  same();
  EXPECT_EQ(made, 10u);
  // kAt + 1 lies inside the 6-byte MOVE.L. An exact search finds nothing there, while lower_bound
  // goes on to the next instruction at kAt + 6.
  EXPECT_EQ(lazy.find(kAt + 1), lazy.end());
  EXPECT_EQ(lazy.lower_bound(kAt + 1)->first, kAt + 6);
  EXPECT_THROW((void)lazy.at(kAt + 1), std::out_of_range);

  // Entries given whole are never dropped nor decoded.
  HostInstructionMap given([&](std::uint32_t) -> vq::m68k::DecodedInstruction {
    ADD_FAILURE() << "an entry given whole was decoded";
    return {};
  });
  for (const auto& [address, insn] : whole.map) given.emplace(address, insn);
  given.forget_decoded(0);
  EXPECT_EQ(given.at(kAt + 6).mnemonic, "LEA");
}

// With true the count follows DBF: the low word plus one, so 0xFFFF gives 0x10000 and 0x10000
// gives 1. A table entry passes through unchanged, and a register or stack-relative value becomes
// unknown. With false the value is returned as it is, so 0x10000 stays 0x10000.
TEST(HostWalker, CountedLoopRounds) {
  using V = HostValue;
  const V entry = V::table_entry(0x2000, 8, HostInput::reg(1));
  EXPECT_EQ(counted_loop_rounds(true, V::constant(0xFFFF)), V::constant(0x10000));
  EXPECT_EQ(counted_loop_rounds(true, V::constant(0x10000)), V::constant(1));
  EXPECT_EQ(counted_loop_rounds(true, V::word(2)), V::constant(3));
  EXPECT_EQ(counted_loop_rounds(true, entry), entry);
  EXPECT_EQ(counted_loop_rounds(true, V::linear(1, 0, HostInput::reg(0))), V::unknown());
  EXPECT_EQ(counted_loop_rounds(true, V::stack_rel(4)), V::unknown());
  EXPECT_EQ(counted_loop_rounds(false, V::stack_rel(4)), V::stack_rel(4));
  EXPECT_EQ(counted_loop_rounds(false, V::constant(0x10000)), V::constant(0x10000));
}

TEST(HostWalker, EmptyRoutines) {
  // 0: rts; 2: nop, nop, bsr to 0; 8: bsr to itself; 10: moveq; rts;
  // 14: four nested calls down to an rts.
  const Code c = code_of(R"(r0: rts
r1: nop
 nop
 bsr.s r0
 rts
r2: bsr.s r2
r3: moveq #1,%d0
 rts
n1: bsr.s n2
 rts
n2: bsr.s n3
 rts
n3: bsr.s n4
 rts
n4: bsr.s r0
 rts)");
  struct Case {
    std::string_view what;
    std::uint32_t at;
    int budget;
    bool empty;
  };
  // By offset, r0 is at 0, r1 at 2, r2 at 10, r3 at 12, and n1 to n4 are at 16, 20, 24 and 28. r1
  // has four instructions and its callee one, so a budget of 4 runs out. From n1 the calls go
  // through n2, n3 and n4 to r0, four deep; starting at n2 leaves three.
  const Case cases[] = {
      {"rts alone", kAt, 16, true},
      {"nops and a call of an empty routine", kAt + 2, 16, true},
      {"the budget covers the callee too", kAt + 2, 4, false},
      {"a routine that calls itself", kAt + 10, 16, false},
      {"anything else", kAt + 12, 16, false},
      {"an odd address", kAt + 1, 16, false},
      {"outside the image", kAt - 2, 16, false},
      {"four calls deep is too deep", kAt + 16, 16, false},
      {"three calls deep", kAt + 20, 16, true},
  };
  for (const Case& k : cases) {
    std::vector<std::uint32_t> stack;
    // The budget is used up by the call, so each case starts with a fresh one.
    int budget = k.budget;
    std::uint64_t counter = 0;
    EXPECT_EQ(is_empty_routine(k.at, c.image, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None, stack, budget,
                               counter),
              k.empty)
        << k.what;
    // The stack of routines being entered must be unwound on failure as well as on success.
    EXPECT_TRUE(stack.empty()) << k.what;
  }
  std::vector<std::uint32_t> stack;
  int budget = 16;
  // With the running total already at 65,536, even a lone RTS is refused.
  std::uint64_t counter = 65'536;
  EXPECT_FALSE(is_empty_routine(kAt, c.image, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None, stack, budget,
                                counter));
}

TEST(HostWalker, CardResetPulse) {
  struct Case {
    std::string_view what;
    std::string source;
    bool pulses;
  };
  // The two byte stores must hit 0xc00000 with $00 and then $FF, with no other value or call
  // between. Values are followed through registers: MOVEQ #-1 leaves $FF in the low byte of D0.
  // The word store of $00FF puts $00 at 0xc00000 and $FF at the next address.
  const Case cases[] = {
      {"$00 then $FF", " move.b #0,0xc00000\n nop\n move.b #0xff,0xc00000\n rts", true},
      {"clr then st through a register", " lea 0xc00000,%a0\n clr.b (%a0)\n moveq #-1,%d0\n move.b %d0,(%a0)\n rts",
       true},
      {"$FF alone", " move.b #0xff,0xc00000\n rts", false},
      {"another value between", " move.b #0,0xc00000\n move.b #1,0xc00000\n move.b #0xff,0xc00000", false},
      {"a word store", " move.b #0,0xc00000\n move.w #0xff,0xc00000", false},
      {"a call between", " move.b #0,0xc00000\n jsr 0x20000\n move.b #0xff,0xc00000", false},
      {"another address", " move.b #0,0xc00001\n move.b #0xff,0xc00001", false},
  };
  for (const Case& k : cases) {
    const Code c = code_of(k.source);
    UploadStats stats;
    EXPECT_EQ(routine_pulses_card_reset(kAt, c.map, c.image, stats), k.pulses) << k.what;
    EXPECT_GT(stats.reset_instruction_visits, 0u) << k.what;
  }
  std::string late = " move.b #0,0xc00000\n";
  // The first store and 95 NOPs make 96 instructions, the most that are visited, so the $FF store
  // is the 97th and is not reached.
  for (int i = 0; i < 95; ++i) late += " nop\n";
  late += " move.b #0xff,0xc00000\n";
  const Code c = code_of(late);
  UploadStats stats;
  EXPECT_FALSE(routine_pulses_card_reset(kAt, c.map, c.image, stats));
  EXPECT_EQ(stats.reset_instruction_visits, 96u);
}

TEST(HostWalker, InstructionWindow) {
  std::string source;
  for (int i = 0; i < 100; ++i) source += " nop\n";
  const Code c = code_of(source);
  // The window holds the last 96 instructions before the given position, in ascending order. Of
  // 100 NOPs of 2 bytes the first four drop out, so it runs from kAt + 8 to kAt + 198. With fewer
  // in front it is simply shorter.
  const auto window = collect_instruction_window(c.map.begin(), c.map.end(), 96);
  ASSERT_EQ(window.size(), 96u);
  EXPECT_EQ(window.front()->address, kAt + 8);
  EXPECT_EQ(window.back()->address, kAt + 198);
  EXPECT_EQ(collect_instruction_window(c.map.begin(), std::next(c.map.begin(), 3), 96).size(), 3u);
  EXPECT_TRUE(collect_instruction_window(c.map.begin(), c.map.begin(), 96).empty());
}

}  // namespace
}  // namespace zuviz
