/*
 * Feeds hand-assembled 68000 instructions through the decoder and checks which hardware register
 * each one is said to touch. The width of the access comes first, because it decides how many
 * bytes, and so how many elements of an array register, an address covers. The descriptions are
 * then compared as finished text, and the last test looks at the fields of the record behind that
 * text.
 */
#include "vq/hw/register_access.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vq/m68k/decode.hpp"

namespace vq::hw {
namespace {

// Bytes are in memory order, high byte first. The instruction is placed at 0x1000 for a plain
// 68000 without an FPU.
m68k::DecodedInstruction decode(const std::vector<std::uint8_t>& bytes) {
  return m68k::decode_instruction(bytes, 0x1000, m68k::CpuModel::M68000, m68k::FpuKind::None);
}

TEST(RegisterAccess, AccessWidth) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
    std::uint32_t width;
  };
  // MOVEM counts the whole transfer: eight registers of 4 bytes make 32, three of 2 bytes make 6.
  // An instruction without an operand size counts as one byte.
  const Case cases[] = {
      {"MOVE.B D0,$FFFF8260", {0x13, 0xC0, 0xFF, 0xFF, 0x82, 0x60}, 1},
      {"MOVE.W D0,$8240.W", {0x31, 0xC0, 0x82, 0x40}, 2},
      {"MOVE.L D0,$FFFF8240", {0x23, 0xC0, 0xFF, 0xFF, 0x82, 0x40}, 4},
      {"MOVEM.L D0-D7,$FFFF8240", {0x48, 0xF9, 0x00, 0xFF, 0xFF, 0xFF, 0x82, 0x40}, 32},
      {"MOVEM.W $8240.W,D0-D2", {0x4C, 0xB8, 0x00, 0x07, 0x82, 0x40}, 6},
      {"NOP", {0x4E, 0x71}, 1},
      {"PEA $484.W (no size)", {0x48, 0x78, 0x04, 0x84}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(access_width(decode(c.bytes)), c.width) << c.text;
}

TEST(RegisterAccess, DescribedAccesses) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
    // Codes used here: 0 any machine, 1 all machines at once, 2 ST, 6 Falcon.
    std::uint8_t filter;  // a MachineFilter code
    const char* shown;    // null: none
  };
  // Elements come from the bytes covered. A long at $FFFF8241 covers 8241 to 8244, which is
  // palette elements 0 to 2 starting one byte in, hence [0..2]+1. A long at $FFFF825E starts in
  // element 15 and runs past the array, so the range is cut to [15]. With two memory operands the
  // destination is tried first and the source only when it misses. PEA, JSR and JMP give no
  // description, but LEA does.
  const Case cases[] = {
      {"MOVE.L D0,$FFFF8240", {0x23, 0xC0, 0xFF, 0xFF, 0x82, 0x40}, 0,
       "palette[0..1] - palette colour register"},
      {"MOVE.B D0,$FFFF8241", {0x13, 0xC0, 0xFF, 0xFF, 0x82, 0x41}, 0,
       "palette[0]+1 - palette colour register"},
      {"MOVE.W D0,$FF8246 (24-bit, widened)", {0x33, 0xC0, 0x00, 0xFF, 0x82, 0x46}, 0,
       "palette[3] - palette colour register"},
      {"MOVE.W D0,$8244.W", {0x31, 0xC0, 0x82, 0x44}, 0, "palette[2] - palette colour register"},
      {"MOVE.L D0,$FFFF8241 (odd start)", {0x23, 0xC0, 0xFF, 0xFF, 0x82, 0x41}, 0,
       "palette[0..2]+1 - palette colour register"},
      {"MOVE.L D0,$FFFF825E (past the last element)", {0x23, 0xC0, 0xFF, 0xFF, 0x82, 0x5E}, 0,
       "palette[15] - palette colour register"},
      {"MOVEM.L D0-D7,$FFFF8240", {0x48, 0xF9, 0x00, 0xFF, 0xFF, 0xFF, 0x82, 0x40}, 0,
       "palette[0..15] - palette colour register"},
      {"MOVE.W $FFFF8260,D0 (source only)", {0x30, 0x39, 0xFF, 0xFF, 0x82, 0x60}, 0,
       "shiftmode - shifter resolution"},
      {"CLR.B $FFFF8260 (one operand)", {0x42, 0x39, 0xFF, 0xFF, 0x82, 0x60}, 0,
       "shiftmode - shifter resolution"},
      {"MOVE.W $FFFF8240,$FFFF8260 (destination first)",
       {0x33, 0xF9, 0xFF, 0xFF, 0x82, 0x40, 0xFF, 0xFF, 0x82, 0x60}, 0,
       "shiftmode - shifter resolution"},
      {"MOVE.W $FFFF8240,$FFFF8262 (destination misses)",
       {0x33, 0xF9, 0xFF, 0xFF, 0x82, 0x40, 0xFF, 0xFF, 0x82, 0x62}, 0,
       "palette[0] - palette colour register"},
      // The first byte that hits is the one named.
      {"MOVE.L D0,$FFFF8262", {0x23, 0xC0, 0xFF, 0xFF, 0x82, 0x62}, 0,
       "hscroll_noprefetch - horizontal pixel scroll without prefetch"},
      {"MOVE.W D0,$FFFF8262", {0x33, 0xC0, 0xFF, 0xFF, 0x82, 0x62}, 0, nullptr},
      {"MOVE.L #$12345678,$70.W", {0x21, 0xFC, 0x12, 0x34, 0x56, 0x78, 0x00, 0x70}, 0,
       "vbl - Level 4 autovector (VBL)"},
      {"MOVE.L D0,$4BC.W (inside _hz_200)", {0x21, 0xC0, 0x04, 0xBC}, 0,
       "_hz_200+2 - 200 Hz system-clock counter"},
      {"MOVE.L D0,$390.W", {0x21, 0xC0, 0x03, 0x90}, 0,
       "proc_dregs[3] - Saved crash-page D0-D7 register"},
      {"MOVE.L D0,$FFFF9BFC (Falcon)", {0x23, 0xC0, 0xFF, 0xFF, 0x9B, 0xFC}, 6,
       "videl_palette[255] - VIDEL palette register"},
      {"MOVE.L D0,$FFFF9BFC (ST)", {0x23, 0xC0, 0xFF, 0xFF, 0x9B, 0xFC}, 2, nullptr},
      {"MOVE.B D0,$FFFFFA01 (all machines)", {0x13, 0xC0, 0xFF, 0xFF, 0xFA, 0x01}, 1, nullptr},
      {"MOVE.B D0,$FFFFFA05 (all machines)", {0x13, 0xC0, 0xFF, 0xFF, 0xFA, 0x05}, 1,
       "mfp_ddr - MFP data direction register"},
      // No wrap from the top of the address space into the vector table.
      {"MOVE.L D0,$FFFFFFFE", {0x23, 0xC0, 0xFF, 0xFF, 0xFF, 0xFE}, 0, nullptr},
      {"PEA $484.W", {0x48, 0x78, 0x04, 0x84}, 0, nullptr},
      {"JSR $FC0030", {0x4E, 0xB9, 0x00, 0xFC, 0x00, 0x30}, 0, nullptr},
      {"JMP $84.W", {0x4E, 0xF8, 0x00, 0x84}, 0, nullptr},
      {"LEA $FFFF8240,A0 (source taken)", {0x41, 0xF9, 0xFF, 0xFF, 0x82, 0x40}, 0,
       "palette[0] - palette colour register"},
      {"MOVE.W D0,(A0)", {0x30, 0x80}, 0, nullptr},
  };
  for (const Case& c : cases) {
    const auto got = describe_register_access(decode(c.bytes), MachineFilter{c.filter});
    if (c.shown == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      // Must be an ASSERT, since the next line dereferences the result; a failure here ends the
      // test and skips the rows after it.
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(register_access_text(*got), c.shown) << c.text;
    }
  }
}

TEST(RegisterAccess, RecordKeepsTheAddressAsWritten) {
  const auto got = describe_register_access(decode({0x33, 0xC0, 0x00, 0xFF, 0x82, 0x46}),
                                            MachineFilter::Any);
  ASSERT_TRUE(got.has_value());
  // The look-up widens the 24-bit address to find the palette, yet the record keeps 0xFF8246. The
  // element is (0x46 - 0x40) / 2 = 3.
  EXPECT_EQ(got->address, 0xFF8246u);
  EXPECT_TRUE(got->indexed);
  EXPECT_EQ(got->first, 3);
  EXPECT_EQ(got->last, 3);
  EXPECT_EQ(got->offset, 0);
  const auto single = describe_register_access(decode({0x13, 0xC0, 0xFF, 0xFF, 0x82, 0x60}),
                                               MachineFilter::Any);
  ASSERT_TRUE(single.has_value());
  // A register that is no array is marked as not indexed, which is why its text has no brackets.
  EXPECT_FALSE(single->indexed);
}

}  // namespace
}  // namespace vq::hw
