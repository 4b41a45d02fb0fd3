/*
 * Checks the address arithmetic against a table of register values and expected results. For each
 * row the first test previews the update, then performs it, and compares the address, the new
 * register and the seven registers that must not move. The second test covers operands that use no
 * address register and register numbers above 7.
 */
#include "vq/dsp56k/agu.hpp"

#include <gtest/gtest.h>

namespace vq::dsp56k {
namespace {

// One row: m, r and n are loaded into register set 3, address is the expected access address and
// r_after the register once the access is done.
struct Case {
  const char* what;
  std::uint32_t m;
  std::uint32_t r;
  std::uint32_t n;
  DspEaMode mode;
  std::uint32_t address;
  std::uint32_t r_after;
};

// Modulo rows hold the buffer length less one in m. For m = 9 at r = $19 the buffer is $10 to $19,
// so the increment lands on $10. N = $FFFD is -3: from $101 in a buffer of 8 it gives $FE, whose
// low three bits put the result at $106.
const Case kCases[] = {
    {"linear (Rn)- wraps", 0xFFFF, 0x0000, 0, DspEaMode::PostDecrement, 0x0000, 0xFFFF},
    {"linear (Rn)+ wraps", 0xFFFF, 0xFFFF, 0, DspEaMode::PostIncrement, 0xFFFF, 0x0000},
    {"linear -(Rn)", 0xFFFF, 5, 0, DspEaMode::PreDecrement, 4, 4},
    {"linear (Rn)+Nn, N as 32 bits", 0xFFFF, 0x0010, 0x12345, DspEaMode::PostIncrementN, 0x0010, 0x2355},
    {"linear (Rn)-Nn", 0xFFFF, 0x0010, 0x20, DspEaMode::PostDecrementN, 0x0010, 0xFFF0},
    {"modulo 10 (Rn)+ at the top", 9, 9, 0, DspEaMode::PostIncrement, 9, 0},
    {"modulo 10 (Rn)- at the bottom", 9, 0, 0, DspEaMode::PostDecrement, 0, 9},
    {"modulo 10 in a higher buffer", 9, 0x0019, 0, DspEaMode::PostIncrement, 0x0019, 0x0010},
    {"modulo 8 (Rn)+", 7, 0x0107, 0, DspEaMode::PostIncrement, 0x0107, 0x0100},
    {"modulo 8 -(Rn)", 7, 0x0100, 0, DspEaMode::PreDecrement, 0x0107, 0x0107},
    {"modulo 8, N a multiple of 8: linear", 7, 0x0103, 16, DspEaMode::PostIncrementN, 0x0103, 0x0113},
    {"modulo 8, N above the buffer: unchanged", 7, 0x0103, 9, DspEaMode::PostIncrementN, 0x0103, 0x0103},
    {"modulo 8, N within", 7, 0x0106, 3, DspEaMode::PostIncrementN, 0x0106, 0x0101},
    {"modulo 8, negative N", 7, 0x0101, 0xFFFD, DspEaMode::PostIncrementN, 0x0101, 0x0106},
    {"modulo 10, N = 10 wraps back", 9, 3, 10, DspEaMode::PostIncrementN, 3, 3},
    {"modulo 10, N = 11: unchanged", 9, 3, 11, DspEaMode::PostIncrementN, 3, 3},
    {"modulo 10, N = 16: linear", 9, 3, 16, DspEaMode::PostIncrementN, 3, 19},
    {"modulo 10, (Rn)-Nn", 9, 3, 5, DspEaMode::PostDecrementN, 3, 8},
    {"reverse carry (Rn)+Nn", 0, 0x0040, 0x1234, DspEaMode::PostIncrementN, 0x0040, 0x0041},
    {"reverse carry (Rn)-", 0, 0x0041, 0, DspEaMode::PostDecrement, 0x0041, 0x0040},
    {"(Rn+Nn) ignores the modifier", 7, 7, 1, DspEaMode::IndexedN, 8, 7},
    {"(Rn)", 7, 0x1234, 1, DspEaMode::Indirect, 0x1234, 0x1234},
    {"only 16 bits of M count", 0x12FFFF, 0xFFFF, 0, DspEaMode::PostIncrement, 0xFFFF, 0},
};

TEST(DspAgu, AddressesAndUpdates) {
  for (const Case& c : kCases) {
    DspAddressRegisters regs;
    regs.r[3] = c.r;
    regs.n[3] = c.n;
    regs.m[3] = c.m;
    const DspEa ea{c.mode, 3, 0};
    const DspAddressRegisters before = regs;
    // The preview has to run first, since agu_effective_address changes R3.
    const auto preview = agu_updated_address(regs, ea);
    EXPECT_EQ(regs.r, before.r) << c.what;
    const auto address = agu_effective_address(regs, ea);
    ASSERT_TRUE(address) << c.what;
    EXPECT_EQ(*address & 0xFFFF, c.address) << c.what;
    EXPECT_EQ(regs.r[3], c.r_after) << c.what;
    // These two modes leave Rn alone, so the preview returns the access address instead of a new
    // register value.
    const bool updates = c.mode != DspEaMode::Indirect && c.mode != DspEaMode::IndexedN;
    EXPECT_EQ(*preview & 0xFFFF, updates ? c.r_after : c.address) << c.what;
    for (unsigned i = 0; i < 8; ++i) {
      if (i != 3) {
        EXPECT_EQ(regs.r[i], 0u) << c.what;
      }
    }
  }
}

TEST(DspAgu, AbsoluteAddressesAndBadRegisters) {
  DspAddressRegisters regs;
  regs.r[0] = 5;
  // Register number 9 is accepted here because absolute modes do not index the registers.
  EXPECT_EQ(agu_effective_address(regs, {DspEaMode::LongAbsolute, 9, 0x1234}), 0x1234u);
  EXPECT_EQ(agu_effective_address(regs, {DspEaMode::ShortAbsolute, 0, 0x3F}), 0x3Fu);
  EXPECT_EQ(agu_updated_address(regs, {DspEaMode::Immediate, 0, 0xABCDEF}), 0xABCDEFu);
  EXPECT_EQ(agu_effective_address(regs, {DspEaMode::PostIncrement, 8, 0}), std::nullopt);
  EXPECT_EQ(agu_updated_address(regs, {DspEaMode::PostIncrement, 200, 0}), std::nullopt);
  EXPECT_EQ(regs.r[0], 5u);
}

}  // namespace
}  // namespace vq::dsp56k
