// What the rows say an instruction computes, over decoded records: every
// family that names an operation, a neighbour of each that must not (ASR
// beside ASL, ADDX beside ADD, NEGX beside NEG), and the floating-point
// forms whose name the unit's decoder gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vq/m68k/decode.hpp"
#include "vq/m68k/forms.hpp"

namespace {

using namespace vq::m68k;
using Op = Operation;

// One row of the table below. `bytes` must be exactly one whole instruction, because its size is
// used both as the number of available bytes and as the expected length. `text` serves the failure
// messages and is not parsed.
struct OperationCase {
  std::string_view text;
  std::vector<std::uint8_t> bytes;
  Op operation;
  // Last, with a default, so that a row names a model just where it wants something other than the
  // 68000.
  CpuModel model = CpuModel::M68000;
};

TEST(Operation, OfDecodedInstructions) {
  // Many neighbours differ in a few bits. ASL.W #1,D0 (E340) and ASR.W #1,D0 (E240) differ in bit
  // 8, the direction; ADD.W D1,(A0) (D350) and ADDX.W D0,D1 (D340) differ in the mode bits. The
  // sign extensions are named by the width they start from, not the width they reach: EXT.W and
  // EXTB.L both give SignExtendByte, EXT.L gives SignExtendWord.
  const OperationCase cases[] = {
      {"MOVE.L D0,D1", {0x22, 0x00}, Op::Move},
      {"MOVEA.W D0,A1", {0x32, 0x40}, Op::Move},
      {"MOVEQ #1,D0", {0x70, 0x01}, Op::Move},
      {"MOVE SR,D0", {0x40, 0xC0}, Op::MoveSpecial},
      {"MOVE D0,CCR", {0x44, 0xC0}, Op::MoveSpecial},
      {"MOVE CCR,D0", {0x42, 0xC0}, Op::MoveSpecial, CpuModel::M68010},
      {"MOVE USP,A0", {0x4E, 0x68}, Op::MoveSpecial},
      {"MOVEM.L D0-D1,-(A7)", {0x48, 0xE7, 0xC0, 0x00}, Op::Other},
      {"MOVEP.W 0(A0),D0", {0x01, 0x08, 0x00, 0x00}, Op::Other},
      {"LEA (A0),A1", {0x43, 0xD0}, Op::LoadAddress},
      {"PEA (A0)", {0x48, 0x50}, Op::PushAddress},
      {"ADD.W D0,D1", {0xD2, 0x40}, Op::Add},
      {"ADD.W D1,(A0)", {0xD3, 0x50}, Op::Add},
      {"ADDA.L D0,A1", {0xD3, 0xC0}, Op::Add},
      {"ADDI.W #1,D0", {0x06, 0x40, 0x00, 0x01}, Op::Add},
      {"ADDQ.L #1,D0", {0x52, 0x80}, Op::Add},
      {"ADDX.W D0,D1", {0xD3, 0x40}, Op::Other},
      {"SUB.W D0,D1", {0x92, 0x40}, Op::Subtract},
      {"SUBA.L D0,A1", {0x93, 0xC0}, Op::Subtract},
      {"SUBI.W #1,D0", {0x04, 0x40, 0x00, 0x01}, Op::Subtract},
      {"SUBQ.L #1,D0", {0x53, 0x80}, Op::Subtract},
      {"SUBX.W D0,D1", {0x93, 0x40}, Op::Other},
      {"AND.W D0,D1", {0xC2, 0x40}, Op::And},
      {"ANDI.W #1,D0", {0x02, 0x40, 0x00, 0x01}, Op::And},
      {"ANDI #1,CCR", {0x02, 0x3C, 0x00, 0x01}, Op::And},
      {"OR.W D0,D1", {0x82, 0x40}, Op::Or},
      {"ORI.W #1,D0", {0x00, 0x40, 0x00, 0x01}, Op::Or},
      {"EOR.W D1,D0", {0xB3, 0x40}, Op::Xor},
      {"EORI.W #1,D0", {0x0A, 0x40, 0x00, 0x01}, Op::Xor},
      {"ASL.W #1,D0", {0xE3, 0x40}, Op::ShiftLeft},
      {"LSL.L D1,D0", {0xE3, 0xA8}, Op::ShiftLeft},
      {"ASL.W (A0)", {0xE1, 0xD0}, Op::ShiftLeft},
      {"ASR.W #1,D0", {0xE2, 0x40}, Op::Other},
      {"ROL.W #1,D0", {0xE3, 0x58}, Op::Other},
      {"CLR.W D0", {0x42, 0x40}, Op::Clear},
      {"NEG.W D0", {0x44, 0x40}, Op::Negate},
      {"NEG.L (A0)", {0x44, 0x90}, Op::Negate},
      {"NEGX.W D0", {0x40, 0x40}, Op::Other},
      {"NOT.B D0", {0x46, 0x00}, Op::Complement},
      {"EXT.W D0", {0x48, 0x80}, Op::SignExtendByte},
      {"EXT.L D0", {0x48, 0xC0}, Op::SignExtendWord},
      {"EXTB.L D0", {0x49, 0xC0}, Op::SignExtendByte, CpuModel::M68020},
      {"CMP.W D0,D1", {0xB2, 0x40}, Op::Other},
      {"TST.W D0", {0x4A, 0x40}, Op::Other},
      {"BTST #1,D0", {0x08, 0x00, 0x00, 0x01}, Op::TestBit},
      {"BTST D1,(A0)", {0x03, 0x10}, Op::TestBit},
      {"BSET #1,D0", {0x08, 0xC0, 0x00, 0x01}, Op::Other},
      {"JSR (A0)", {0x4E, 0x90}, Op::Other},
      {"a data word", {0xFF, 0xFF}, Op::Other},
      {"FMOVE.X FP0,FP1", {0xF2, 0x00, 0x00, 0x80}, Op::Move, CpuModel::M68030},
      {"FMOVE.L D0,FP0", {0xF2, 0x00, 0x40, 0x00}, Op::Move, CpuModel::M68030},
      {"FMOVE.L FP0,D0", {0xF2, 0x00, 0x60, 0x00}, Op::Move, CpuModel::M68030},
      {"FMOVE.L D0,FPCR", {0xF2, 0x00, 0x90, 0x00}, Op::Move, CpuModel::M68030},
      {"FMOVEM.L FPCR/FPSR,(A0)", {0xF2, 0x10, 0xB8, 0x00}, Op::Other, CpuModel::M68030},
      {"FADD.X FP0,FP1", {0xF2, 0x00, 0x00, 0xA2}, Op::Other, CpuModel::M68030},
      {"FMOVECR #0,FP0", {0xF2, 0x00, 0x5C, 0x00}, Op::Other, CpuModel::M68030},
  };
  for (const OperationCase& c : cases) {
    std::vector<std::uint8_t> bytes = c.bytes;
    // The copy is padded with zeros to the longest encoding, while the row itself stays unpadded
    // so that its size can still be used below.
    bytes.resize(kMaxInstructionBytes, 0);
    // The second argument is the row's own size, so the zero padding does not count as available:
    // MOVE.L D0,D1 is decoded with 2 bytes, ADDI.W #1,D0 with 4. The 68882 is passed for integer
    // rows too, which lets one call serve the whole table.
    const DecodedInstruction insn = decode_instruction(bytes, c.bytes.size(), 0x1000, c.model, FpuKind::M68882);
    // The length comes first, since an operation read from the wrong instruction means nothing. An
    // ADDI.W taken for a data word would have length 2 instead of 4 and stop the test here. For
    // two-byte rows a data word has the right length as well, so there the printed mnemonic helps
    // to tell what was decoded.
    ASSERT_EQ(insn.length, c.bytes.size()) << c.text << " decoded as " << insn.mnemonic;
    EXPECT_EQ(operation_of(insn), c.operation) << c.text << " (" << insn.mnemonic << ")";
  }
}

// Without a unit the F-line words are data, and data computes nothing.
TEST(Operation, FloatingPointMoveWithoutAUnitIsData) {
  // The same bytes as the FMOVE.X FP0,FP1 row above, which gives Move on the same model with a
  // 68882.
  std::vector<std::uint8_t> bytes = {0xF2, 0x00, 0x00, 0x80};
  bytes.resize(kMaxInstructionBytes, 0);
  // The available count is written as 4 because `bytes` has already been padded and its size no
  // longer tells the instruction's length.
  const DecodedInstruction insn = decode_instruction(bytes, 4, 0x1000, CpuModel::M68030, FpuKind::None);
  EXPECT_EQ(operation_of(insn), Op::Other);
}

}  // namespace

namespace {

using vq::m68k::Condition;

struct ConditionCase {
  std::string_view text;
  std::vector<std::uint8_t> bytes;
  // Empty means that the instruction names no condition. That differs from Condition::F, which is
  // a real condition and the one DBRA carries.
  std::optional<Condition> condition;
  vq::m68k::CpuModel model = vq::m68k::CpuModel::M68000;
};

// The conditional families name their condition; BRA and BSR, which share
// Bcc's opcode line, and TRAPV, which tests V without a field, do not.
TEST(Condition, OfDecodedInstructions) {
  using vq::m68k::CpuModel;
  // The condition is the low four bits of the first byte: 67 in BEQ and 57 in SEQ both hold 7, EQ,
  // and 5E in TRAPGT holds 14, GT. On the branch line, values 0 and 1 are BRA and BSR, whereas in
  // DBcc and Scc they are T and F. ADDQ.W #1,D0 (5240) has 2 in that place, which would be HI, but
  // its size bits are not 11, so those bits belong to its count.
  const ConditionCase cases[] = {
      {"BEQ.S *+4", {0x67, 0x02}, Condition::EQ},
      {"BNE.W *+4", {0x66, 0x00, 0x00, 0x02}, Condition::NE},
      {"BLE.L *+6", {0x6F, 0xFF, 0x00, 0x00, 0x00, 0x04}, Condition::LE, CpuModel::M68020},
      {"BRA.S *+4", {0x60, 0x02}, std::nullopt},
      {"BSR.S *+4", {0x61, 0x02}, std::nullopt},
      {"DBRA D0,*", {0x51, 0xC8, 0xFF, 0xFE}, Condition::F},
      {"DBT D0,*", {0x50, 0xC8, 0xFF, 0xFE}, Condition::T},
      {"DBHI D1,*", {0x52, 0xC9, 0xFF, 0xFE}, Condition::HI},
      {"SEQ D0", {0x57, 0xC0}, Condition::EQ},
      {"ST D0", {0x50, 0xC0}, Condition::T},
      {"TRAPGT", {0x5E, 0xFC}, Condition::GT, CpuModel::M68020},
      {"TRAPV", {0x4E, 0x76}, std::nullopt},
      {"ADDQ.W #1,D0", {0x52, 0x40}, std::nullopt},
      {"a data word", {0xFF, 0xFF}, std::nullopt},
  };
  for (const ConditionCase& c : cases) {
    std::vector<std::uint8_t> bytes = c.bytes;
    bytes.resize(vq::m68k::kMaxInstructionBytes, 0);
    const auto insn = vq::m68k::decode_instruction(bytes, c.bytes.size(), 0x1000, c.model, vq::m68k::FpuKind::None);
    // Guards the branch sizes as well: if the FF in BLE.L were read as a byte displacement, the
    // length would be 2 instead of 6.
    ASSERT_EQ(insn.length, c.bytes.size()) << c.text << " decoded as " << insn.mnemonic;
    // Compares optionals, so BRA reported as Condition::T fails just as a Bcc without a condition
    // does.
    EXPECT_EQ(vq::m68k::condition_of(insn), c.condition) << c.text << " (" << insn.mnemonic << ")";
  }
}

}  // namespace

namespace {

// Only the F-line family reads the floating-point registers; the ColdFire
// MAC unit and the 68030 MMU, which also name their operands in a command
// word, do not.
TEST(ClassFacts, FloatingPointFamilies) {
  using vq::m68k::MnemonicClass;
  // Walks the numeric values below the count, so a class that is added and counted is tested
  // without a change here.
  for (int c = 0; c < vq::m68k::kMnemonicClassCount; ++c) {
    const auto cls = static_cast<MnemonicClass>(c);
    // Comparing two booleans checks both directions: FLine without the flag fails, and so does
    // another class that has it.
    EXPECT_EQ(vq::m68k::class_facts(cls).floating_point, cls == MnemonicClass::FLine) << vq::m68k::class_name(cls);
  }
}

}  // namespace
