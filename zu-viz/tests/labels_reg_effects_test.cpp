/*
 * Runs helpers on hand-encoded 68k code and short strings: which registers an instruction writes,
 * whether it loads the address of a palette register, whether an address lies on a straight path
 * of decoded instructions, and how text is read from bytes and turned into label words. The
 * register and palette tests first pass their bytes through decode, which reports an incomplete
 * decode as a failure. The enclosing-start and text-reading tests hand over a base address with
 * the raw bytes instead.
 */
#include "core/address_set.hpp"
#include "classify/reg_effects.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "vq/hw/registers.hpp"
#include "input/decode_front.hpp"
#include "core/text_utils.hpp"

namespace zuviz {
namespace {

using vq::m68k::CpuModel;
using vq::m68k::DecodedInstruction;
using vq::m68k::FpuKind;
using Bytes = std::vector<std::uint8_t>;
using Regs = RegisterNumbers;

// The 68030 default lets 68020 instructions such as the long multiply decode. A bad status is
// reported but does not stop the test, so the checks on the returned instruction still run.
DecodedInstruction decode(const Bytes& bytes, CpuModel cpu = CpuModel::M68030) {
  DecodedInstruction insn = decode_insn_at(bytes, 0x1000, cpu, FpuKind::M68882);
  EXPECT_EQ(insn.status, vq::m68k::kStatusComplete);
  return insn;
}

TEST(RegEffectsWritten, RegistersAndStackByInstruction) {
  struct Case {
    const char* text;
    Bytes bytes;
    Regs address;
    Regs data;
    bool stack;
  };
  // MOVEM masks show the numbering: in 0x0307 the low byte 07 is D0-D2 and the high byte 03 is
  // A0-A1. With -(A7) the mask is reversed, so 0xC002 has D0 and D1 in its top bits and A6 in bit
  // 1. The last column is true for changes of A7 other than a push, so -(A7), PEA and LINK write
  // A7 but leave it false. Compares write no result, yet still list the registers their (An)+
  // operands step.
  const Case cases[] = {
      {"MOVEM.L (A7)+,D0-D2/A0-A1", {0x4C, 0xDF, 0x03, 0x07}, {0, 1, 7}, {0, 1, 2}, true},
      {"MOVEM.L (A0)+,D0/A7", {0x4C, 0xD8, 0x80, 0x01}, {0, 7}, {0}, true},
      {"MOVEM.L D0-D1/A6,-(A7)", {0x48, 0xE7, 0xC0, 0x02}, {7}, {}, false},
      {"MOVE.L D0,-(A7)", {0x2F, 0x00}, {7}, {}, false},
      {"MOVE.L (A7)+,D0", {0x20, 0x1F}, {7}, {0}, true},
      {"MOVE.L (A0)+,(A1)+", {0x22, 0xD8}, {0, 1}, {}, false},
      {"MOVEA.L D0,A7", {0x2E, 0x40}, {7}, {}, true},
      {"MOVEA.L A7,A6", {0x2C, 0x4F}, {6}, {}, false},
      {"ADDQ.L #4,A7", {0x58, 0x8F}, {7}, {}, true},
      {"EXG D0,A1", {0xC1, 0x89}, {1}, {0}, false},
      {"EXG A0,A1", {0xC1, 0x49}, {0, 1}, {}, false},
      {"EXG D1,D2", {0xC3, 0x42}, {}, {1, 2}, false},
      {"EXG D0,A7", {0xC1, 0x8F}, {7}, {0}, true},
      {"LINK A6,#-8", {0x4E, 0x56, 0xFF, 0xF8}, {6, 7}, {}, false},
      {"UNLK A6", {0x4E, 0x5E}, {6, 7}, {}, true},
      {"PEA (A0)", {0x48, 0x50}, {7}, {}, false},
      {"LEA 8(A7),A7", {0x4F, 0xEF, 0x00, 0x08}, {7}, {}, true},
      {"CMP.L D1,D0", {0xB0, 0x81}, {}, {}, false},
      {"TST.W D0", {0x4A, 0x40}, {}, {}, false},
      {"CMPM.B (A0)+,(A1)+", {0xB3, 0x08}, {0, 1}, {}, false},
      {"CMPA.L (A7)+,A0", {0xB1, 0xDF}, {7}, {}, true},
      {"CHK.W (A0)+,D1", {0x43, 0x98}, {0}, {}, false},
      {"BTST #0,D3", {0x08, 0x03, 0x00, 0x00}, {}, {}, false},
      {"SWAP D3", {0x48, 0x43}, {}, {3}, false},
      {"CLR.W D5", {0x42, 0x45}, {}, {5}, false},
      {"SEQ D2", {0x57, 0xC2}, {}, {2}, false},
      {"NOT.L D4", {0x46, 0x84}, {}, {4}, false},
      {"EXT.L D6", {0x48, 0xC6}, {}, {6}, false},
      {"ADD.W D1,D7", {0xDE, 0x41}, {}, {7}, false},
      {"MULU.L D0,D1:D2", {0x4C, 0x00, 0x2C, 0x01}, {}, {1, 2}, false},
      // A call pushes its return address and a return pops it: both write
      // A7, and only the pop moves the stack otherwise than a push does.
      {"JSR (A0)", {0x4E, 0x90}, {7}, {}, false},
      {"BSR.S *+4", {0x61, 0x02}, {7}, {}, false},
      {"RTS", {0x4E, 0x75}, {7}, {}, true},
      {"RTE", {0x4E, 0x73}, {7}, {}, true},
      // A compare with A7 loads nothing.
      {"CMPA.L D0,A7", {0xBF, 0xC0}, {}, {}, false},
      {"TRAP #1", {0x4E, 0x41}, {}, {}, false},
  };
  for (const auto& c : cases) {
    const DecodedInstruction insn = decode(c.bytes);
    EXPECT_EQ(written_address_regs(insn), c.address) << c.text;
    EXPECT_EQ(written_data_regs(insn), c.data) << c.text;
    EXPECT_EQ(changes_stack_pointer(insn), c.stack) << c.text;
  }
}

TEST(RegEffectsPalette, AddressLoadsOfColourRegisters) {
  // A table of the three records that matter, and the built-in one.
  const vq::hw::HwRegister small[] = {
      {.name = "palette", .address = 0xFFFF8240, .count = 16, .size = 2, .stride = 2},
      {.name = "shiftmode", .address = 0xFFFF8260, .count = 1, .size = 1, .stride = 1},
      {.name = "videl_palette", .address = 0xFFFF9800, .count = 256, .size = 4, .stride = 4,
       .machines = vq::hw::kFalcon},
  };
  // The cases must hold for both tables. The small one has no record for $FFFF8400 to $FFFF85FF,
  // so the TT palette verdicts cannot depend on such a record being passed in.
  const std::span<const vq::hw::HwRegister> tables[] = {small, vq::hw::hw_register_table()};
  using V = PaletteVerdict;
  struct Case {
    const char* text;
    Bytes bytes;
    PaletteLoad expected;
  };
  // Addresses reach the I/O page in several forms: $FF8240 with 24 bits, $8240 as a word that
  // sign-extends to $FFFF8240, and the full long. $00018240 is none of these and stays Other. A
  // MOVE to D0 or to memory loads no address register and is NotAddressLoad, whatever the value.
  const Case cases[] = {
      {"LEA $FF8240,A0", {0x41, 0xF9, 0x00, 0xFF, 0x82, 0x40}, {V::Palette, 0}},
      {"MOVEA.L #$FFFF8250,A1", {0x22, 0x7C, 0xFF, 0xFF, 0x82, 0x50}, {V::Palette, 1}},
      {"MOVEA.W #$8400,A2 (TT palette)", {0x34, 0x7C, 0x84, 0x00}, {V::Palette, 2}},
      {"MOVEA.W #$85FE,A2 (TT palette end)", {0x34, 0x7C, 0x85, 0xFE}, {V::Palette, 2}},
      {"MOVEA.W #$8600,A2", {0x34, 0x7C, 0x86, 0x00}, {V::Other, 2}},
      {"LEA $8240.W,A4", {0x49, 0xF8, 0x82, 0x40}, {V::Palette, 4}},
      {"LEA $FFFF9BFC,A3", {0x47, 0xF9, 0xFF, 0xFF, 0x9B, 0xFC}, {V::Palette, 3}},
      {"LEA $FFFF9C00,A3", {0x47, 0xF9, 0xFF, 0xFF, 0x9C, 0x00}, {V::Other, 3}},
      {"LEA $FF8260,A0", {0x41, 0xF9, 0x00, 0xFF, 0x82, 0x60}, {V::Other, 0}},
      {"LEA $00008240,A0", {0x41, 0xF9, 0x00, 0x00, 0x82, 0x40}, {V::Palette, 0}},
      {"LEA $00018240,A0", {0x41, 0xF9, 0x00, 0x01, 0x82, 0x40}, {V::Other, 0}},
      {"LEA (A0),A1", {0x43, 0xD0}, {V::Other, 1}},
      {"MOVEA.L D0,A5", {0x2A, 0x40}, {V::Other, 5}},
      {"MOVE.L #$FFFF8240,D0", {0x20, 0x3C, 0xFF, 0xFF, 0x82, 0x40}, {V::NotAddressLoad, 0}},
      {"MOVE.W #0,$FF8240", {0x33, 0xFC, 0x00, 0x00, 0x00, 0xFF, 0x82, 0x40},
       {V::NotAddressLoad, 0}},
  };
  for (const auto table : tables) {
    for (const auto& c : cases) {
      const PaletteLoad got = palette_pointer_load(decode(c.bytes), table);
      EXPECT_EQ(got.verdict, c.expected.verdict) << c.text << ", " << table.size() << " records";
      // Without an address load there is no register to report, so reg is left unchecked.
      if (c.expected.verdict != V::NotAddressLoad) {
        EXPECT_EQ(got.reg, c.expected.reg) << c.text;
      }
    }
  }
}

TEST(RegEffectsEnclosingStart, StraightLineFromTheNearestAnchor) {
  // $1000 NOP; $1002 RTS; $1004 MOVEQ #1,D0; $1006 MOVE.L #$12345678,D1;
  // $100C RTS; $100E a word that is no instruction ($FFFF).
  const Bytes code{0x4E, 0x71, 0x4E, 0x75, 0x70, 0x01, 0x22, 0x3C, 0x12, 0x34,
                   0x56, 0x78, 0x4E, 0x75, 0xFF, 0xFF};
  const CodeSection section{0x1000, code, CpuModel::M68000, FpuKind::None};
  // $100E is listed although $FFFF does not decode, which shows that being a start is not enough.
  const std::vector<std::uint32_t> starts{0x1000, 0x1002, 0x1004, 0x1006, 0x100C, 0x100E};
  using Set = AddressSet;
  struct Case {
    const char* what;
    std::uint32_t address;
    Set labelled;
    std::vector<std::uint32_t> starts;
    std::uint32_t section_start;
    bool expected;
  };
  // An address counts when decoding from an anchor, a label or the section start, runs without a
  // break to the instruction holding it. From $1004 the steps are $1006 and $100C, which covers
  // $100D. From $1000 the RTS at $1002 ends the path, so $1006 fails without a label. With starts
  // $1004 and $1008, decoding goes from $1004 to $1006 and steps over $1008, so list and bytes
  // disagree and the answer is false.
  const Case cases[] = {
      {"unlabelled start after an RTS", 0x1006, {}, starts, 0x1000, false},
      {"inside an instruction reached from a label", 0x1008, {0x1004}, starts, 0x1000, true},
      {"last byte of a labelled instruction", 0x100B, {0x1006}, starts, 0x1000, true},
      {"several instructions after the label", 0x100D, {0x1004}, starts, 0x1000, true},
      {"inside the first instruction", 0x1001, {}, starts, 0x1000, true},
      {"the RTS itself", 0x1002, {}, starts, 0x1000, true},
      {"below the section", 0x0FFF, {0x1000}, starts, 0x1000, false},
      {"at the section end", 0x1010, {0x1000}, starts, 0x1000, false},
      {"past the instruction at the last start", 0x1008, {0x1004},
       {0x1000, 0x1002, 0x1004, 0x100C}, 0x1000, false},
      {"no starts", 0x1004, {0x1004}, {}, 0x1000, false},
      {"below the first start", 0x1000, {0x1002}, {0x1002, 0x1004}, 0x1000, false},
      {"no anchor before the first start", 0x1004, {}, starts, 0x0F00, false},
      {"an undecodable word", 0x100E, {0x100E}, starts, 0x1000, false},
      {"decoding misses the start", 0x1008, {0x1004}, {0x1004, 0x1008}, 0x1000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enclosing_labelled_start(c.address, c.starts, c.labelled, c.section_start, 0x1010,
                                       section),
              c.expected)
        << c.what;
  }
}

TEST(TextUtilLabelWord, UpperCaseWordsWithOneSeparator) {
  struct Case {
    const char* text;
    std::size_t max;
    std::optional<std::string> expected;
  };
  // Each run of other characters becomes one underscore, and none is left at either end. The
  // length limit can cut just after an underscore, which then goes too: "a b" cut to two is A_ and
  // gives A. The UTF-8 bytes of an umlaut are not letters here, so four in a row give one
  // underscore. That literal is split before the e because the hex escape would otherwise take the
  // e as a further digit.
  const Case cases[] = {
      {"Hello, world!", 20, "HELLO_WORLD"},
      {"--- 3D demo ---", 20, "3D_DEMO"},
      {"a b", 2, "A"},
      {"\"\"\"", 20, std::nullopt},
      {"\"Quoted\"", 20, "QUOTED"},
      {"\"a\"b\"", 20, "A_B"},
      {"Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", 20, "GR_E_AUS_K_LN"},
      {"abcdefghijklmnopqrstuvwxyz", 20, "ABCDEFGHIJKLMNOPQRST"},
      {"under_score", 20, "UNDER_SCORE"},
      {"  lead", 20, "LEAD"},
      {"A--B", 3, "A_B"},
      {"", 20, std::nullopt},
      {"!?", 20, std::nullopt},
      {"x", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(to_label_word(c.text, c.max), c.expected) << c.text;
}

TEST(TextUtilReadText, RunsTerminatorsAndBoundaries) {
  constexpr std::uint32_t kBase = 0x100;
  // Takes a view so that literals with a NUL inside can be passed with their length; converting a
  // plain literal would stop at the NUL.
  const auto bytes_of = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  const TextBoundary at_105 = [](std::uint32_t a) { return a == 0x105; };
  const TextBoundary at_100 = [](std::uint32_t a) { return a == 0x100; };
  const TextBoundary at_102 = [](std::uint32_t a) { return a == 0x102; };
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t address;
    bool require;
    // Null stands for no boundary; the loop then passes an empty TextBoundary.
    const TextBoundary* boundary;
    std::optional<std::string> expected;
  };
  // Text needs at least two characters and ends at NUL, CR or LF, while a byte such as 0x01 or
  // 0x81 rejects the whole run. Without a terminator it is accepted if none is required and a
  // boundary follows directly: HELLO from 0x100 ends at 0x105. A boundary at the start address is
  // passed over, or the run would be empty.
  const Case cases[] = {
      {"NUL-terminated", bytes_of(std::string_view("OK\0", 3)), kBase, true, nullptr, "OK"},
      {"one character", bytes_of(std::string_view("A\0", 2)), kBase, true, nullptr, std::nullopt},
      {"CR ends", bytes_of("AB\rC"), kBase, true, nullptr, "AB"},
      {"LF ends", bytes_of("AB\n"), kBase, false, nullptr, "AB"},
      {"other control byte", bytes_of("AB\x01"), kBase, false, nullptr, std::nullopt},
      {"high byte", bytes_of("AB\x81"), kBase, false, nullptr, std::nullopt},
      {"at the end, no boundary", bytes_of("HELLO"), kBase, false, nullptr, std::nullopt},
      {"at the end, boundary after it", bytes_of("HELLO"), kBase, false, &at_105, "HELLO"},
      {"at the end, terminator required", bytes_of("HELLO"), kBase, true, &at_105, std::nullopt},
      {"boundary inside the run", bytes_of("HELLOWORLD"), kBase, false, &at_105, "HELLO"},
      {"boundary inside, terminator required", bytes_of("HELLOWORLD"), kBase, true, &at_105,
       std::nullopt},
      {"boundary at the first byte is ignored", bytes_of(std::string_view("HI\0", 3)), kBase, true,
       &at_100, "HI"},
      {"boundary on the terminator", bytes_of(std::string_view("HI\0", 3)), kBase, true, &at_102,
       "HI"},
      {"from an inner address", bytes_of(std::string_view("xxOK\0", 5)), kBase + 2, true, nullptr,
       "OK"},
      {"below the base", bytes_of(std::string_view("OK\0", 3)), kBase - 1, true, nullptr,
       std::nullopt},
      {"past the bytes", bytes_of(std::string_view("OK\0", 3)), kBase + 3, true, nullptr,
       std::nullopt},
      {"empty section", Bytes{}, kBase, true, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    const TextBoundary none;
    EXPECT_EQ(read_text_at(kBase, c.bytes, c.address, c.require, c.boundary ? *c.boundary : none),
              c.expected)
        << c.what;
  }
  // The short form behaves like the long one with a terminator required and no boundary.
  EXPECT_EQ(read_terminated_text_at(kBase, bytes_of(std::string_view("OK\0", 3)), kBase), "OK");
  EXPECT_EQ(read_terminated_text_at(kBase, bytes_of("OK"), kBase), std::nullopt);
}

}  // namespace
}  // namespace zuviz
