// The pairing rule: which families can pair, and when a pair of real
// instructions (assembled by GNU as) saves its 4 cycles on the bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assemble.hpp"
#include "vq/m68k/model.hpp"
#include "vq/m68k/pairing.hpp"
#include "vq/testing/support.hpp"

namespace vq::m68k {
namespace {

using C = MnemonicClass;
using M = CpuModel;

// Checks the mapping from instruction family to pairing class. Families may share a number, as Bsr
// and Bcc share 27, while close relatives may not: Suba has 1 where Sub, Subi and Subq have 0.
TEST(PairingClass, FamiliesShareTheirClassAndLateFamiliesNeverPair) {
  const struct {
    C cls;
    std::uint8_t expected;
  } cases[] = {
      {C::Sub, 0},  {C::Subi, 0}, {C::Subq, 0},  {C::Suba, 1},   {C::Sbcd, 3},   {C::Addq, 4},
      {C::Cmpi, 17}, {C::Moveq, 20}, {C::Movea, 21}, {C::Bsr, 27}, {C::Bcc, 27}, {C::Roxr, 36},
      {C::Ori, 37}, {C::Andi, 38}, {C::Eori, 39},  {C::Movem, 40}, {C::Rts, 40},   {C::Nbcd, 40},
      {C::Tas, 40}, {C::FLine, 40},
  };
  for (const auto& c : cases) EXPECT_EQ(pairing_class(c.cls), c.expected) << class_name(c.cls);
  // A class value outside the listed families must still get an answer, the kNoPairingClass
  // marker.
  EXPECT_EQ(pairing_class(static_cast<C>(200)), kNoPairingClass);
}

TEST(PairingTable, HoldsExactlyTheListedOrderedPairs) {
  int pairs = 0;
  // The eight-bit counters limit this loop: it ends only while kPairingClassCount is at most 255.
  for (std::uint8_t first = 0; first < kPairingClassCount; ++first) {
    for (std::uint8_t second = 0; second < kPairingClassCount; ++second) {
      pairs += pairing_classes_pair(first, second) ? 1 : 0;
    }
  }
  // Both orders of two classes are counted separately. The total notices a pair added or dropped,
  // but not one exchanged for another, so the checks below pin single pairs and their direction.
  EXPECT_EQ(pairs, 39);
  EXPECT_TRUE(pairing_classes_pair(36, 20));   // shift, then MOVE
  EXPECT_FALSE(pairing_classes_pair(20, 36));  // not the other way round
  EXPECT_TRUE(pairing_classes_pair(34, 33));   // MULU, then DIVS
  EXPECT_FALSE(pairing_classes_pair(36, 40));
  EXPECT_FALSE(pairing_classes_pair(40, 20));
  // 41 and 255 lie above the highest class listed in the test before, 40. They must be refused in
  // either position.
  EXPECT_FALSE(pairing_classes_pair(36, 41));
  EXPECT_FALSE(pairing_classes_pair(255, 20));
}

// Two instructions in program order and the cycles saved when they run back to back, 0 or 4 in
// this table. `why` is printed on failure.
struct GainCase {
  const char* first;
  const char* second;
  M model;
  std::uint32_t gain;
  const char* why;
};

TEST(PairingGain, PairsOnlyWhenTheBusPhasesMeet) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  // A gain needs both a pair in the table and matching phases. LSL.W #2 takes 10 cycles and MOVE.W
  // -(A0),D1 takes 10, each 2 past a multiple of 4; rounded up separately they cost 12 + 12 = 24,
  // together 20, so 4 are saved. LSL.W #1 takes 8 and leaves nothing to save. Two LSL.W #2 have
  // fitting phases but no table entry. Whether an indexed source counts depends on the
  // instruction: it does for LEA and ADD, not for CMP.
  const GainCase cases[] = {
      {"lsl.w #2,d0", "move.w d1,d2", M::M68000, 0, "10 cycles, then a MOVE that ends on a slot boundary"},
      {"lsl.w #2,d0", "move.w 2(a0,d3.w),d2", M::M68000, 4, "the indexed source makes up the phase"},
      {"lsl.w #2,d0", "move.w 2(a0,d3.w),d2", M::M68010, 4, "the 68010 pairs alike"},
      {"lsl.w #2,d0", "move.w 2(a0,d3.w),d2", M::M68020, 0, "nothing pairs from the 68020 on"},
      {"lsl.w #2,d0", "move.w 2(a0,d3.w),d2", M::M68060, 0, "nothing pairs from the 68020 on"},
      {"lsl.w #2,d0", "move.w -(a0),d1", M::M68000, 4, "a 10-cycle MOVE ends in the same phase"},
      {"lsl.w #1,d0", "move.w -(a0),d1", M::M68000, 0, "an 8-cycle shift ends on a slot boundary"},
      {"lsl.w #2,d0", "lsl.w #2,d1", M::M68000, 0, "two shifts never pair, whatever their phases"},
      {"move.w -(a0),d1", "lsl.w #2,d0", M::M68000, 0, "the table is ordered: MOVE then shift does not pair"},
      {"lsl.w #2,d0", "lea 2(a0,d1.w),a1", M::M68000, 4, "LEA's indexed source counts in its phase"},
      {"cmp.w -(a0),d0", "beq.s *+4", M::M68000, 4, "compare, then branch"},
      {"cmp.w 2(a0,d1.w),d0", "beq.s *+4", M::M68000, 0, "a compare's indexed source adds no phase"},
      {"add.l 2(a0,d1.w),d0", "move.w -(a1),d2", M::M68000, 4, "an indexed first operand adds its phase"},
      {"add.l (a0),d0", "move.w 2(a1,d1.w),d2", M::M68000, 4, "ADD, then an indexed MOVE"},
      {"sub.w -(a0),d0", "move.w -(a1),d1", M::M68000, 4, "SUB, then MOVE"},
      {"exg d0,d1", "move.w 2(a0,d3.w),d2", M::M68000, 4, "EXG, then MOVE"},
      {"abcd d0,d1", "dbf d2,*", M::M68000, 4, "ABCD, then DBcc"},
      {"mulu d1,d0", "move.w d1,d2", M::M68000, 0, "70 cycles, then a 4-cycle MOVE"},
      {"mulu (a0),d0", "divu d2,d3", M::M68000, 0, "74 cycles, then a 140-cycle divide"},
      {"mulu d1,d0", "jsr 2(a0,d1.w)", M::M68000, 4, "MULU, then an indexed JSR"},
  };
  for (const auto& c : cases) {
    // The 68020 and 68060 rows are both assembled for the 68020; the row's own model matters in
    // the decoding and in the gain.
    const auto code = testing::assemble({c.first, c.second}, c.model == M::M68000   ? "m68000"
                                                             : c.model == M::M68010 ? "m68010"
                                                                                    : "m68020");
    const auto insns = testing::decode_sequence(code, c.model);
    // Must stay an ASSERT, because the next statement indexes both elements.
    ASSERT_EQ(insns.size(), 2u) << c.first << " / " << c.second;
    EXPECT_EQ(pairing_gain(insns[0], insns[1], c.model), c.gain)
        << c.first << " / " << c.second << " on model " << int(c.model) << ": " << c.why;
  }
}

}  // namespace
}  // namespace vq::m68k
