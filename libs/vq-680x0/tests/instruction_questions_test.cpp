// What the analyses ask of an instruction beside its flow: whether it is a
// trap, whether a jump or call goes through an address, whether it sets the
// condition codes from what it computes, and what a bit instruction does to
// its bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "vq/m68k/decode.hpp"
#include "vq/m68k/forms.hpp"
#include "vq/m68k/model.hpp"

namespace vq::m68k {
namespace {

// Decodes for a 68020 without an FPU, so the rows for RTD, CMP2, CHK2 and the bit-field
// instructions are real instructions here, which they would not be on a 68000.
DecodedInstruction decoded(const std::vector<std::uint8_t>& bytes) {
  return decode_instruction(bytes, 0x1000, CpuModel::M68020, FpuKind::None);
}

// The decoder's mnemonic is the text before the size and the operands.
void expect_decodes_as(const DecodedInstruction& insn, std::string_view what) {
  // Cuts at the first dot or space, so "MOVE.W D1,D0" gives "MOVE"; "RTS" has neither and is kept
  // whole.
  const std::string_view head = what.substr(0, what.find_first_of(". "));
  // A failed ASSERT leaves only this helper. The caller's loop goes on to its own EXPECT for the
  // same row, so one wrong row can report twice.
  ASSERT_FALSE(insn.is_data()) << what;
  ASSERT_EQ(std::string_view(insn.mnemonic).substr(0, insn.mnemonic.find('.')), head) << what;
}

using C = MnemonicClass;

// Walks every class number, so the two sets are the full list of classes that answer true. A class
// added to the enumeration is expected to answer false to both questions until it is put in a set.
TEST(InstructionFamilies, TrapsAndJumpsThroughAnAddress) {
  const std::set<C> traps = {C::Trap, C::Trapv, C::Trapcc};
  const std::set<C> by_address = {C::Jmp, C::Jsr};
  for (int i = 0; i < kMnemonicClassCount; ++i) {
    const auto cls = static_cast<C>(i);
    EXPECT_EQ(raises_trap(cls), traps.contains(cls)) << "class " << i;
    EXPECT_EQ(jumps_by_address(cls), by_address.contains(cls)) << "class " << i;
  }
}

TEST(InstructionFamilies, PlainReturns) {
  struct Case {
    std::string_view what;
    std::vector<std::uint8_t> bytes;
    bool plain;
  };
  // RTE and RTR count as plain although they also restore status bits. RTD does not, because it
  // drops extra bytes from the stack after popping the return address, four of them in this row.
  const Case cases[] = {
      {"RTS", {0x4E, 0x75}, true},
      {"RTE", {0x4E, 0x73}, true},
      {"RTR", {0x4E, 0x77}, true},
      {"RTD #4", {0x4E, 0x74, 0x00, 0x04}, false},
      {"BRA.S *+4", {0x60, 0x02}, false},
      {"JMP (A0)", {0x4E, 0xD0}, false},
      {"NOP", {0x4E, 0x71}, false},
  };
  for (const Case& c : cases) {
    const DecodedInstruction insn = decoded(c.bytes);
    expect_decodes_as(insn, c.what);
    EXPECT_EQ(returns_plainly(insn), c.plain) << c.what;
  }
}

TEST(ConditionCodes, SetByWhatTheInstructionComputes) {
  struct Case {
    std::string_view what;
    std::vector<std::uint8_t> bytes;
    bool sets;
  };
  // False does not mean that the flags survive: ABCD changes them and MOVE to CCR loads them, yet
  // both rows expect false. Close encodings are paired on purpose: $5240 and $5248 differ only in
  // the mode field (D0 against A0), and CMP2 and CHK2 only in bit 11 of the second word.
  const Case cases[] = {
      {"MOVE.W D1,D0", {0x30, 0x01}, true},
      {"MOVEQ #1,D0", {0x70, 0x01}, true},
      {"ADD.W D1,D0", {0xD0, 0x41}, true},
      {"ADDX.W D1,D0", {0xD1, 0x41}, true},
      {"ADDQ.W #1,D0", {0x52, 0x40}, true},
      {"ANDI.B #$FE,CCR", {0x02, 0x3C, 0x00, 0xFE}, true},
      {"SWAP D0", {0x48, 0x40}, true},
      {"EXT.W D0", {0x48, 0x80}, true},
      {"CLR.L D0", {0x42, 0x80}, true},
      {"NEGX.B D0", {0x40, 0x00}, true},
      {"LSL.W #1,D0", {0xE3, 0x48}, true},
      {"ROXL.W #1,D0", {0xE3, 0x50}, true},
      {"BTST #0,D0", {0x08, 0x00, 0x00, 0x00}, true},
      {"BCHG D1,D0", {0x03, 0x40}, true},
      {"CMPA.L A1,A0", {0xB1, 0xC9}, true},
      // The families whose effects the table leaves unmodelled: the
      // compares among them still count.
      {"CMPM.B (A0)+,(A1)+", {0xB3, 0x08}, true},
      {"CMP2.W (A0),D1", {0x02, 0xD0, 0x10, 0x00}, true},
      {"CHK2.W (A0),D1", {0x02, 0xD0, 0x18, 0x00}, false},
      {"ABCD D1,D0", {0xC1, 0x01}, false},
      // An address register destination leaves the condition codes.
      {"MOVEA.L A1,A0", {0x20, 0x49}, false},
      {"ADDA.W D1,A0", {0xD0, 0xC1}, false},
      {"ADDQ.W #1,A0", {0x52, 0x48}, false},
      {"SUBQ.L #4,A7", {0x59, 0x8F}, false},
      {"LEA (A0),A1", {0x43, 0xD0}, false},
      {"MOVEM.L D0-D1,-(A7)", {0x48, 0xE7, 0xC0, 0x00}, false},
      {"MOVE D0,CCR", {0x44, 0xC0}, false},
      {"BRA.S *+4", {0x60, 0x02}, false},
      {"RTS", {0x4E, 0x75}, false},
  };
  for (const Case& c : cases) {
    const DecodedInstruction insn = decoded(c.bytes);
    // The name has to be checked first: a data word also answers false, so a false row with
    // mistyped bytes would otherwise pass for the wrong reason.
    expect_decodes_as(insn, c.what);
    EXPECT_EQ(sets_condition_codes(insn), c.sets) << c.what << " (" << insn.mnemonic << ")";
  }
}

TEST(BitAction, OfTheFourBitInstructionsInBothForms) {
  struct Case {
    std::string_view what;
    std::vector<std::uint8_t> bytes;
    std::optional<BitAction> action;
  };
  // Bits 7-6 of the opcode word choose the action: 00 test, 01 change, 10 clear, 11 set. $0380 has
  // 10 there and is BCLR. ORI with 1 also sets a bit in memory, but has no action because it is
  // not one of the four instructions.
  const Case cases[] = {
      {"BTST #0,D0", {0x08, 0x00, 0x00, 0x00}, BitAction::Test},
      {"BTST D1,(A0)", {0x03, 0x10}, BitAction::Test},
      {"BSET #3,(A0)", {0x08, 0xD0, 0x00, 0x03}, BitAction::Set},
      {"BSET D2,D0", {0x05, 0xC0}, BitAction::Set},
      {"BCLR D1,D0", {0x03, 0x80}, BitAction::Clear},
      {"BCLR #7,$FFFA09", {0x08, 0xB9, 0x00, 0x07, 0x00, 0xFF, 0xFA, 0x09}, BitAction::Clear},
      {"BCHG #1,D0", {0x08, 0x40, 0x00, 0x01}, BitAction::Change},
      {"BFSET D0{0:8}", {0xEE, 0xC0, 0x00, 0x08}, std::nullopt},
      {"BFTST D0{0:8}", {0xE8, 0xC0, 0x00, 0x08}, std::nullopt},
      {"ORI.B #1,(A0)", {0x00, 0x10, 0x00, 0x01}, std::nullopt},
      {"AND.W D1,D0", {0xC0, 0x41}, std::nullopt},
  };
  for (const Case& c : cases) {
    const DecodedInstruction insn = decoded(c.bytes);
    expect_decodes_as(insn, c.what);
    EXPECT_EQ(bit_action_of(insn), c.action) << c.what << " (" << insn.mnemonic << ")";
  }
  // BSET's pattern with an address register names no instruction: a data
  // word has no bit action.
  const std::vector<std::uint8_t> word = {0x08, 0xC8, 0x00, 0x01};
  // $08C8 holds 11 in bits 7-6, as BSET does, then mode 001 and register 0, which is A0.
  const DecodedInstruction data = decode_instruction(word, 0x1000, CpuModel::M68000, FpuKind::None);
  ASSERT_TRUE(data.is_data());
  EXPECT_FALSE(bit_action_of(data).has_value());
  EXPECT_FALSE(sets_condition_codes(data));
}

}  // namespace
}  // namespace vq::m68k
