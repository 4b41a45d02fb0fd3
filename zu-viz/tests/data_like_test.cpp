// The data-like instruction test: operand combinations that data decodes to
// and code never contains.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "input/data_like.hpp"
#include "render/data_directives.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

// Words as the decoder reads them; the models are the ones that accept the form.
struct DecodedCase {
  // Printed as the failure message, so it is what identifies the failing row.
  std::string_view what;
  std::vector<std::uint8_t> bytes;
  // The decoder is given a model and a coprocessor for each row because acceptance depends on
  // them. TST.W A0 is asked of the 68020 since the 68000 has no such form, and the FSAVE and
  // FRESTORE rows need an FPU to decode at all.
  m::CpuModel cpu;
  m::FpuKind fpu;
  bool data_like;
};

// Checks is_data_like_insn on instructions that come out of the real decoder. Many rows stand in
// near pairs that differ in one property, such as size, direction or immediate, so a wrong answer
// points at the property that was misjudged.
TEST(DataLikeInsn, DecodedInstructions) {
  const auto M68000 = m::CpuModel::M68000;
  const auto M68020 = m::CpuModel::M68020;
  const auto M68030 = m::CpuModel::M68030;
  const auto none = m::FpuKind::None;
  const auto fpu = m::FpuKind::M68882;
  // Traced for the first two rows: $1008 has size bits 01 (byte) and source mode 001 (address
  // register), a byte read of an address register, so true is expected. $3008 is the same move
  // with word size, which is ordinary code, so false is expected.
  const std::vector<DecodedCase> cases = {
      {"MOVE.B A0,D0", {0x10, 0x08}, M68000, none, true},
      {"MOVE.W A0,D0", {0x30, 0x08}, M68000, none, false},
      {"MOVE.L A0,D0", {0x20, 0x08}, M68000, none, false},
      {"MOVE.W A0,SR", {0x46, 0xC8}, M68000, none, true},
      {"TST.W A0", {0x4A, 0x48}, M68020, none, false},
      {"ADD.W D0,(d16,PC)", {0xD1, 0x7A, 0x00, 0x10}, M68000, none, true},
      {"CMP.W (d16,PC),D0", {0xB0, 0x7A, 0x00, 0x10}, M68000, none, false},
      {"ADDQ.B #1,A0", {0x52, 0x08}, M68000, none, true},
      {"ADDQ.W #1,A0", {0x52, 0x48}, M68000, none, false},
      {"SUBQ.W #1,A0", {0x53, 0x48}, M68000, none, false},
      {"MOVEM.L (A7)+,D0-D7", {0x4C, 0xDF, 0x00, 0xFF}, M68000, none, false},
      {"MOVEM.L -(A7),D0-D7", {0x4C, 0xE7, 0x00, 0xFF}, M68000, none, true},
      {"MOVEM.L D0-D7,-(A7)", {0x48, 0xE7, 0xFF, 0x00}, M68000, none, false},
      {"ORI.B #1,D0", {0x00, 0x00, 0x00, 0x01}, M68000, none, false},
      // A byte immediate whose word has a high byte no assembler writes
      // (EmuTOS's pointer tables read as ORI.B #$7001,(A0)+).
      {"ORI.B #$7001,(A0)+", {0x00, 0x18, 0x70, 0x01}, M68000, none, true},
      {"MOVE.B #$4D97,D7", {0x1E, 0x3C, 0x4D, 0x97}, M68000, none, true},
      {"CMPI.B #$FF,D0", {0x0C, 0x00, 0x00, 0xFF}, M68000, none, false},
      // GNU as sign-extends a negative byte into the whole word.
      {"CMPI.B #-1,D0 as GNU as writes it", {0x0C, 0x00, 0xFF, 0xFF}, M68000, none, false},
      {"MOVE.B #-128,D1 as GNU as writes it", {0x12, 0x3C, 0xFF, 0x80}, M68000, none, false},
      {"ORI.B #$FF7F,D0: $FF above a positive byte", {0x00, 0x00, 0xFF, 0x7F}, M68000, none, true},
      {"ADDQ.B #6,$2E2A(A2): the extension word is a displacement", {0x5C, 0x2A, 0x2E, 0x2A}, M68000, none, false},
      {"ORI.W #$7001,D0", {0x00, 0x40, 0x70, 0x01}, M68000, none, false},
      {"LEA (A0),A1", {0x43, 0xD0}, M68000, none, false},
      {"JMP (d16,PC)", {0x4E, 0xFA, 0x00, 0x10}, M68000, none, false},
      {"DIVU.W D0,D1", {0x82, 0xC0}, M68000, none, false},
      {"NOP", {0x4E, 0x71}, M68000, none, false},
      {"RTS", {0x4E, 0x75}, M68000, none, false},
      {"FSAVE (A0)", {0xF3, 0x10}, M68030, fpu, false},
      {"FSAVE -(A0)", {0xF3, 0x20}, M68030, fpu, false},
      {"FRESTORE (A0)", {0xF3, 0x50}, M68030, fpu, false},
      {"FRESTORE (A0)+", {0xF3, 0x58}, M68030, fpu, false},
  };
  for (const auto& c : cases) {
    const m::DecodedInstruction insn = pack_decoded_insn(c.bytes, 0x1000, c.cpu, c.fpu);
    // A row that fails to decode ends the test here, because the answer for an incomplete
    // instruction would say nothing about its operands. The check after it lets the loop go on, so
    // one run can report several wrong answers.
    ASSERT_EQ(insn.status, m::kStatusComplete) << c.what << " must decode for this test";
    EXPECT_EQ(is_data_like_insn(insn), c.data_like) << c.what;
  }
}

// Forms the decoder does not produce for a real 68k (or produces only as
// data words) but that other stages may hand over: built field by field.
struct BuiltCase {
  std::string_view what;
  std::string_view mnemonic;
  // Kept apart from the mnemonic because the two can disagree in form: some rows carry the size in
  // both places, as in TST.B with a byte size, and must get the same answer as the plain mnemonic.
  m::InstructionSize size;
  // The two operands go to slots 0 and 1 unchanged. For MOVE and its like that is source, then
  // destination.
  m::Operand first;
  m::Operand second;
  bool data_like;
};

// Covers the same predicate without the decoder, so each row states the mnemonic, size and
// operands directly. The order of the operands matters: MOVE to a PC-relative destination is
// data-like, while MOVEM from a PC-relative source is not.
TEST(DataLikeInsn, BuiltRecords) {
  const auto B = m::InstructionSize::byte();
  const auto W = m::InstructionSize::word();
  const auto L = m::InstructionSize::longword();
  const auto X = m::InstructionSize::floating(m::InstructionSize::kExtended);
  const auto none = m::InstructionSize::none();
  // One sample operand for each addressing mode used below. The register number is 0 wherever one
  // is given, so the rows differ by mode and not by register.
  const m::Operand a0 = m::AddrReg{0};
  const m::Operand d0 = m::DataReg{0};
  const m::Operand imm = m::Immediate{1};
  const m::Operand ind = m::AddrInd{0};
  const m::Operand postinc = m::AddrPostInc{0};
  const m::Operand predec = m::AddrPreDec{0};
  const m::Operand pcdisp = m::PcDisp{0x1010};
  const m::Operand pcidx = m::PcIdx{0x1010, m::IndexReg{}};
  const m::Operand regs = m::RegList{0x00FF};
  // A default-built operand stands for an absent one, used for the second slot of one-operand
  // instructions.
  const m::Operand empty;
  // FSAVE rows hold their operand in the second slot and FRESTORE rows in the first, since one
  // writes memory and the other reads it. With both slots empty, either mnemonic is expected to be
  // data-like.
  const std::vector<BuiltCase> cases = {
      {"TST.B A0", "TST", B, a0, empty, true},
      {"TST A0 without size", "TST", none, a0, empty, true},
      {"TST with a floating-point size", "TST", X, a0, empty, true},
      {"TST.W A0", "TST", W, a0, empty, false},
      {"TST.L A0", "TST", L, a0, empty, false},
      {"suffixed TST.B A0", "TST.B", B, a0, empty, true},
      {"NEG.W A0", "NEG", W, a0, empty, true},
      {"NBCD A0", "NBCD", B, a0, empty, true},
      {"CLR.W D0", "CLR", W, d0, empty, false},
      {"ORI to an immediate", "ORI", B, imm, imm, true},
      {"ANDI.W #1,A0", "ANDI", W, imm, a0, true},
      {"EORI.W #1,D0", "EORI", W, imm, d0, false},
      {"CMPI.W #1,A0", "CMPI", W, imm, a0, true},
      {"CMPI.W #1,(d16,PC)", "CMPI", W, imm, pcdisp, false},
      {"MOVE.W D0,(d16,PC)", "MOVE", W, d0, pcdisp, true},
      {"NOT.W (d8,PC,Xn)", "NOT", W, pcidx, empty, true},
      {"BTST D0,(d16,PC)", "BTST", L, d0, pcdisp, false},
      {"MOVEM.W (d16,PC),D0-D7", "MOVEM", W, pcdisp, regs, false},
      {"LEA D0,A0", "LEA", L, d0, a0, true},
      {"JSR (A0)+", "JSR", none, postinc, empty, true},
      {"PEA (A0)", "PEA", L, ind, empty, false},
      {"MULU.W A0,D0", "MULU", W, a0, d0, true},
      {"suffixed MULU.L A0,D0", "MULU.L", L, a0, d0, true},
      {"OR.W D0,A0", "OR", W, d0, a0, true},
      {"MOVE.W A0,CCR", "MOVE", W, a0, m::Ccr{}, true},
      {"MOVEM.L D0,D0-D7", "MOVEM", L, d0, regs, true},
      {"MOVEM.L D0-D7,(A0)", "MOVEM", L, regs, ind, false},
      {"MOVEM with an immediate destination", "MOVEM", L, regs, imm, true},
      {"MOVEM.L encoded PC index,D0-D7", "MOVEM", L, m::PcIdxEnc{}, regs, true},
      {"BFEXTU (A0)+,D0", "BFEXTU", none, postinc, d0, true},
      {"BFINS D0,-(A0)", "BFINS", none, d0, predec, true},
      {"BFEXTU (A0),D0", "BFEXTU", none, ind, d0, false},
      {"FSAVE without operand", "FSAVE", none, empty, empty, true},
      {"FRESTORE without operand", "FRESTORE", none, empty, empty, true},
      {"FSAVE (A0)+", "FSAVE", none, empty, postinc, true},
      {"FSAVE D0", "FSAVE", none, empty, d0, true},
      {"FRESTORE -(A0)", "FRESTORE", none, predec, empty, true},
      {"FRESTORE (d16,A0)", "FRESTORE", none, m::AddrDisp{0, 16}, empty, false},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so no operand or size from the previous row can leak into this one.
    m::DecodedInstruction insn;
    insn.mnemonic = c.mnemonic;
    insn.size = c.size;
    insn.operands[0] = c.first;
    insn.operands[1] = c.second;
    // Gives the record the same status that the decoded rows of the test above are required to
    // have.
    insn.status = m::kStatusComplete;
    EXPECT_EQ(is_data_like_insn(insn), c.data_like) << c.what;
  }
}

// The same word, $F310, must decode when an FPU is configured and must not when there is none. The
// second check asks just for a status other than complete, so it does not fix which failure is
// reported.
TEST(DataLikeInsn, WithoutFpuFLineWordsAreData) {
  const std::vector<std::uint8_t> fsave{0xF3, 0x10};
  EXPECT_EQ(pack_decoded_insn(fsave, 0, m::CpuModel::M68030, m::FpuKind::M68882).status,
            m::kStatusComplete);
  EXPECT_NE(decode_insn_without_fpu(fsave, 0, m::CpuModel::M68030).status, m::kStatusComplete);
}

// The helper returns the byte length of an ORI, ANDI or EORI whose immediate is zero, and no value
// otherwise. Byte and word forms take 4 bytes, an opcode word and one immediate word; the long
// form takes 6.
TEST(SmallFunctions, ZeroImmediateLogicLen) {
  struct Case {
    Bytes bytes;
    std::optional<std::size_t> length;
  };
  // In 02 03 AB 00 the byte immediate is the low byte of its word, so AB is ignored and the length
  // is 4. The long form 00 80 00 00 00 01 has a zero upper half but is still nonzero, which shows
  // that both halves are read. The last row ends inside its immediate word.
  const std::vector<Case> cases = {
      {{0x00, 0x40, 0x00, 0x00}, 4},                // ORI.W #0,D0
      {{0x02, 0x03, 0xAB, 0x00}, 4},                // ANDI.B #0,D3
      {{0x0A, 0x47, 0x00, 0x00}, 4},                // EORI.W #0,D7
      {{0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, 6},    // ORI.L #0,D0
      {{0x00, 0x80, 0x00, 0x00, 0x00, 0x01}, {}},   // ORI.L #1,D0
      {{0x00, 0x80, 0x00, 0x00}, {}},               // the long form cut short
      {{0x00, 0x40, 0x00, 0x01}, {}},               // a nonzero word
      {{0x00, 0x48, 0x00, 0x00}, {}},               // to an address register
      {{0x04, 0x40, 0x00, 0x00}, {}},               // SUBI
      {{0x00, 0x40, 0x00}, {}},
  };
  for (const auto& c : cases) {
    // The rows have no label, so the bytes themselves are printed to tell which one failed.
    EXPECT_EQ(zero_immediate_logic_len(c.bytes), c.length) << join_hex_bytes(c.bytes);
  }
}

}  // namespace
}  // namespace zuviz
