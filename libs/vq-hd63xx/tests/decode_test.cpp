/*
 * Checks the decoder and its text output: byte strings go through hd63_decode, and the resulting
 * instruction or error is compared field by field or as formatted text. Further tests walk all 256
 * opcodes and the defined-opcode list, so the decoder, the table and the cycle counts are held
 * against each other. Others switch part features off through hd63_decode_with, or format operands
 * and instructions in their plain, padded and bit forms. The tests share no state, and the
 * comparisons by mnemonic id rely on the order in which the ids are declared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/hd63xx/hd63xx.hpp"

namespace vq::hd63xx {
namespace {

using K = Hd63Operand::Kind;

TEST(Hd63Decode, ResultsAndErrorTexts) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint16_t address;
    std::string text;  // the instruction text or the error's message
    // Left at 0, this marks a row that must fail, since a decoded instruction has at least its
    // opcode byte; `text` then holds the error message.
    std::uint8_t length = 0;
    std::uint8_t cycles = 0;
  };
  // Branch targets count from the address after the two-byte instruction, modulo $10000: at $0010,
  // displacement $80 is -128, so $0012 - $80 gives $FF92; at $FFF0, $FFF2 + $7F gives $0071.
  const std::vector<Case> cases{
      {"undefined opcode", {0x00}, 0xF000, "undefined opcode $00 at $F000"},
      {"NOP", {0x01}, 0xF000, "NOP", 1, 1},
      {"truncated immediate word", {0xCC, 0x12}, 0xF000, "truncated instruction at $F000: needs 3 bytes, 2 available"},
      {"no bytes at all", {}, 0x1234, "truncated instruction at $1234: needs 1 bytes, 0 available"},
      {"branch to itself", {0x20, 0xFE}, 0xF000, "BRA $F000", 2, 3},
      {"branch target wraps below zero", {0x20, 0x80}, 0x0010, "BRA $FF92", 2, 3},
      {"branch target wraps past $FFFF", {0x26, 0x7F}, 0xFFF0, "BNE $0071", 2, 3},
      {"immediate and direct", {0x71, 0xFE, 0x80}, 0xF000, "AIM #$FE,$80", 3, 6},
      {"immediate and indexed", {0x6B, 0x04, 0x10}, 0xF000, "TIM #$04,$10,X", 3, 5},
      {"indexed", {0x6E, 0x00}, 0xF000, "JMP $00,X", 2, 3},
      {"extended, high byte first", {0xBD, 0xF1, 0x23}, 0xF000, "JSR $F123", 3, 6},
      {"16-bit immediate", {0xCE, 0xF9, 0x30}, 0xF000, "LDX #$F930", 3, 3},
      {"8-bit immediate", {0x86, 0x12}, 0xF000, "LDAA #$12", 2, 2},
      {"direct", {0x97, 0x80}, 0xF000, "STAA $80", 2, 3},
      {"bytes past the instruction are not read", {0x39, 0xFF, 0xFF}, 0xF000, "RTS", 1, 5},
  };
  for (const auto& c : cases) {
    const auto r = hd63_decode(c.bytes, c.address);
    if (c.length == 0) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.text) << c.name;
      continue;
    }
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // result that holds an instruction.
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(fmt_hd63_instruction(*r), c.text) << c.name;
    EXPECT_EQ(r->length, c.length) << c.name;
    EXPECT_EQ(r->cycles, c.cycles) << c.name;
    EXPECT_EQ(r->address, c.address) << c.name;
  }
}

TEST(Hd63Decode, ErrorRecordsCarryTheirFields) {
  const std::vector<std::uint8_t> ldd{0xCC, 0x12};
  // The last two numbers are the bytes needed and the bytes available. The second field stays 0
  // although the first byte is $CC: a truncation does not report its opcode there.
  EXPECT_EQ(hd63_decode(ldd, 0xF000).error(),
            (Hd63DecodeError{Hd63DecodeError::Kind::Truncated, 0, 0xF000, 3, 2}));
  const std::vector<std::uint8_t> undefined{0x00};
  EXPECT_EQ(hd63_decode(undefined, 0xF000).error(),
            (Hd63DecodeError{Hd63DecodeError::Kind::UndefinedOpcode, 0x00, 0xF000, 0, 0}));
  const std::vector<std::uint8_t> aim{0x71, 0xFE, 0x80};
  const auto r = hd63_decode(aim, 0xF000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mode, Hd63Mode::ImmDirect);
  // For a two-operand instruction the mask comes first and the address second, in the order of the
  // bytes.
  EXPECT_EQ(r->first, Hd63Operand::imm8(0xFE));
  EXPECT_EQ(r->second, Hd63Operand::direct(0x80));
}

// Each class of part-specific opcodes exists only while its feature is on,
// and switching one feature off leaves the others' opcodes alone.
TEST(Hd63Decode, PartFeaturesGateTheirOpcodes) {
  struct Case {
    std::uint8_t opcode;
    Hd63Mnemonic mnemonic;
    Hd63PartFeatures off;
  };
  const std::vector<Case> cases{
      {0x18, Hd63Mnemonic::XGDX, {.xgdx = false}},  {0x1A, Hd63Mnemonic::SLP, {.slp = false}},
      {0x61, Hd63Mnemonic::AIM, {.bit_ops = false}}, {0x72, Hd63Mnemonic::OIM, {.bit_ops = false}},
      {0x65, Hd63Mnemonic::EIM, {.bit_ops = false}}, {0x7B, Hd63Mnemonic::TIM, {.bit_ops = false}},
  };
  for (const auto& c : cases) {
    // Three bytes are enough for the longest form, so a refusal below can come from the feature
    // alone and not from truncation.
    const std::vector<std::uint8_t> bytes{c.opcode, 0x01, 0x02};
    const auto on = hd63_decode(bytes, 0x8000);
    ASSERT_TRUE(on) << int(c.opcode);
    EXPECT_EQ(on->mnemonic, c.mnemonic);
    const auto off = hd63_decode_with(bytes, 0x8000, c.off);
    ASSERT_FALSE(off) << int(c.opcode);
    EXPECT_EQ(off.error().kind, Hd63DecodeError::Kind::UndefinedOpcode);
    EXPECT_EQ(off.error().opcode, c.opcode);
  }
  // Features left out of the braces keep their defaults, so XGDX is still on here while the other
  // two are off.
  const std::vector<std::uint8_t> xgdx{0x18};
  EXPECT_TRUE(hd63_decode_with(xgdx, 0, {.bit_ops = false, .slp = false}));
}

TEST(Hd63Decode, TableHas230DefinedOpcodesEachWithTheLengthOfItsMode) {
  std::size_t defined = 0;
  for (std::size_t op = 0; op < 256; ++op) {
    // With two operand bytes behind it no opcode can be truncated, so success depends on the
    // opcode alone.
    const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(op), 0x12, 0x34};
    const auto r = hd63_decode(bytes, 0x4000);
    const Hd63Opcode& e = hd63_opcode_table()[op];
    EXPECT_EQ(r.has_value(), e.part_class != kHd63ClassUndefined) << op;
    if (!r) continue;
    ++defined;
    EXPECT_EQ(r->length, hd63_mode_length(e.mode)) << op;
    EXPECT_EQ(r->cycles, e.cycles) << op;
  }
  EXPECT_EQ(defined, 230u);
  EXPECT_EQ(hd63_defined_opcodes().size(), 230u);
}

// Cycle counts follow the data sheet's pattern for each family of
// instructions: a slip in one cell of the table stands out against its
// family.
TEST(Hd63Decode, CyclesFollowTheirFamilysPattern) {
  using M = Hd63Mnemonic;
  using enum Hd63Mode;
  // Picks the count for a mode; -1 stands for a form the family does not have, such as an
  // immediate store, and fails the comparison because table counts are positive.
  const auto cycles_of = [](Hd63Mode mode, int imm, int dir, int idx, int ext) {
    switch (mode) {
      case Imm8:
      case Imm16:
        return imm;
      case Direct:
        return dir;
      case Indexed:
        return idx;
      case Extended:
        return ext;
      default:
        return -1;
    }
  };
  std::size_t checked = 0;
  for (const Hd63Opcode& e : hd63_defined_opcodes()) {
    const int m = static_cast<int>(e.mnemonic);
    int want = -1;
    // Families are found as ranges of mnemonic ids, so reordering the enumeration moves
    // instructions into another family or out of all of them.
    if (m >= static_cast<int>(M::NEGA) && m <= static_cast<int>(M::CLRB)) {
      want = 1;
    } else if (e.mode == Relative) {
      want = e.mnemonic == M::BSR ? 5 : 3;
    } else if (m >= static_cast<int>(M::NEG) && m <= static_cast<int>(M::CLR)) {
      // The indexed and extended forms cost the same here, so the mode is not looked at.
      want = e.mnemonic == M::TST ? 4 : e.mnemonic == M::CLR ? 5 : 6;
    } else if (m >= static_cast<int>(M::SUBA) && m <= static_cast<int>(M::ADDB)) {
      want = cycles_of(e.mode, 2, 3, 4, 4);
    } else if (e.mnemonic == M::STS || e.mnemonic == M::STD || e.mnemonic == M::STX) {
      // Must come before the next range, which ends at STX and would otherwise accept an immediate
      // form with 3 cycles.
      want = cycles_of(e.mode, -1, 4, 5, 5);
    } else if (m >= static_cast<int>(M::SUBD) && m <= static_cast<int>(M::STX)) {
      want = cycles_of(e.mode, 3, 4, 5, 5);
    } else if (m >= static_cast<int>(M::AIM)) {
      want = e.mnemonic == M::TIM ? (e.mode == ImmDirect ? 4 : 5) : (e.mode == ImmDirect ? 6 : 7);
    } else {
      // Instructions with counts of their own, such as MUL or RTI, are passed over and not
      // counted.
      continue;
    }
    EXPECT_EQ(e.cycles, want) << hd63_mnemonic_name(e.mnemonic) << " " << hd63_mode_name(e.mode);
    ++checked;
  }
  // Without this floor, ranges that matched nothing would skip every opcode and the test would
  // still pass.
  EXPECT_GT(checked, 180u);
}

TEST(Hd63Text, OperandForms) {
  struct Case {
    Hd63Operand operand;
    const char* text;
  };
  // The kind sets the number of digits, not the value: extended $0080 keeps four digits, as "$80"
  // would read as a direct address. A relative operand holds the target address, not the
  // displacement.
  const std::vector<Case> cases{
      {Hd63Operand::none(), ""},          {Hd63Operand::reg(Hd63Register::CCR), "CCR"},
      {Hd63Operand::imm8(0x0A), "#$0A"},  {Hd63Operand::imm16(0x00FF), "#$00FF"},
      {Hd63Operand::direct(0x05), "$05"}, {Hd63Operand::extended(0x0080), "$0080"},
      {Hd63Operand::indexed(0xFF), "$FF,X"}, {Hd63Operand::relative(0x0001), "$0001"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_hd63_operand(c.operand), c.text);
  EXPECT_EQ(hd63_mode_name(Hd63Mode::ImmIndexed), "ImmIndexed");
  EXPECT_EQ(hd63_register_name(Hd63Register::SP), "SP");
}

TEST(Hd63Text, PlainPaddedAndBitForms) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* plain;
    const char* padded;
    const char* bits;
  };
  // The bit form needs a mask that names exactly one bit. AIM clears the bits that are 0 in its
  // mask, so $FE (1111 1110) becomes BCLR 0; OIM, EIM and TIM act on the bits that are 1, so $10
  // becomes BTST 4. Padding puts operands in the seventh column and adds no trailing spaces to a
  // lone mnemonic.
  const std::vector<Case> cases{
      {{0x71, 0xFE, 0x80}, "AIM #$FE,$80", "AIM   #$FE,$80", "BCLR 0,$80"},
      {{0x71, 0x7F, 0x80}, "AIM #$7F,$80", "AIM   #$7F,$80", "BCLR 7,$80"},
      {{0x71, 0xFC, 0x80}, "AIM #$FC,$80", "AIM   #$FC,$80", "AIM #$FC,$80"},  // two bits cleared
      {{0x71, 0x01, 0x80}, "AIM #$01,$80", "AIM   #$01,$80", "AIM #$01,$80"},  // one bit kept
      {{0x72, 0x01, 0x80}, "OIM #$01,$80", "OIM   #$01,$80", "BSET 0,$80"},
      {{0x72, 0x03, 0x80}, "OIM #$03,$80", "OIM   #$03,$80", "OIM #$03,$80"},
      {{0x72, 0x00, 0x80}, "OIM #$00,$80", "OIM   #$00,$80", "OIM #$00,$80"},
      {{0x65, 0x80, 0x04}, "EIM #$80,$04,X", "EIM   #$80,$04,X", "BTGL 7,$04,X"},
      {{0x7B, 0x10, 0x20}, "TIM #$10,$20", "TIM   #$10,$20", "BTST 4,$20"},
      {{0x86, 0x01}, "LDAA #$01", "LDAA  #$01", "LDAA #$01"},  // an immediate alone is no bit form
      {{0x18}, "XGDX", "XGDX", "XGDX"},
      {{0xFE, 0x12, 0x34}, "LDX $1234", "LDX   $1234", "LDX $1234"},
  };
  for (const auto& c : cases) {
    const auto r = hd63_decode(c.bytes, 0x8000);
    ASSERT_TRUE(r) << c.plain;
    EXPECT_EQ(fmt_hd63_instruction(*r), c.plain);
    EXPECT_EQ(fmt_hd63_instruction_padded(*r), c.padded);
    EXPECT_EQ(fmt_hd63_instruction_bits(*r), c.bits);
  }
}

TEST(Hd63Text, MnemonicNamesFollowTheIdOrder) {
  EXPECT_EQ(hd63_mnemonic_name(Hd63Mnemonic::NOP), "NOP");
  EXPECT_EQ(hd63_mnemonic_name(Hd63Mnemonic::XGDX), "XGDX");
  EXPECT_EQ(hd63_mnemonic_name(Hd63Mnemonic::CLRB), "CLRB");
  EXPECT_EQ(hd63_mnemonic_name(Hd63Mnemonic::BLE), "BLE");
  EXPECT_EQ(hd63_mnemonic_name(Hd63Mnemonic::TIM), "TIM");
  EXPECT_EQ(static_cast<int>(Hd63Mnemonic::BLE) - static_cast<int>(Hd63Mnemonic::BRA), 15);
  // Pins the numbering: a mnemonic inserted ahead of TIM shifts this id. The 200 below lies beyond
  // it and must give "?" instead of reading past the names.
  EXPECT_EQ(static_cast<int>(Hd63Mnemonic::TIM), 123);
  EXPECT_EQ(hd63_mnemonic_name(static_cast<Hd63Mnemonic>(200)), "?");
}

}  // namespace
}  // namespace vq::hd63xx
