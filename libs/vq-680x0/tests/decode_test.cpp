/*
 * Decodes short byte sequences with the instruction decoder and compares the records it returns
 * with written-out expectations. The first tests are tables of rows that go through check(), which
 * compares a record field by field. Later tests need other things from a record and loop on their
 * own: two sweeps run over whole ranges of opcode words, one of them judging MOVE by the decoder's
 * own reading of simpler instructions, and the last compares decoding into a caller's record with
 * the returned one. All decodes happen at the one address kAddr, and the tests share no changing
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/m68k/cpu.hpp"
#include "vq/m68k/decode.hpp"

namespace {

using namespace vq::m68k;
using C = MnemonicClass;
using M = CpuModel;
using S = InstructionSize;

// Not zero, so that a PC-relative target cannot be mistaken for its bare displacement. Rows write
// targets as sums from it: BSR.S with displacement 0x10 counts from the word after the opcode,
// 0x1000 + 2 + 0x10, hence kAddr + 0x12.
constexpr std::uint32_t kAddr = 0x1000;

// One table row: the input and model, then the record expected back. Rows are filled by position,
// so a new field has to go in at the same place in every table.
struct Case {
  std::string_view name;
  std::vector<std::uint8_t> bytes;
  M model;
  std::string_view mnemonic;
  C cls;
  // Bytes the instruction takes by its encoding, which may be more than the row supplies: BRA with
  // three bytes given still expects 4. With fewer than two bytes there is no opcode word, and the
  // length is what was given, 1 or 0.
  int length;
  // 0 for an instruction read whole. 1 stands both for a data word and for an instruction cut
  // short, so the mnemonic and class are needed to tell those two apart.
  int status;
  S size;
  // Operands stand in the order source, destination. An empty {} in a row is an empty slot, which
  // is compared like any other value.
  Operand op0;
  Operand op1;
};

// Builds the expected index register. The size is 0 for a word index and 1 for a long one, and the
// scale is the multiplier, not its two-bit field: extension word 0x3CFE on ColdFire gives D3,
// long, field 2, so idx(0, 3, 1, 4). A suppressed index is not built here; rows use
// IndexReg::none() for it.
IndexReg idx(std::uint8_t kind, std::uint8_t reg, std::uint8_t size, std::uint8_t scale) {
  return IndexReg{kind, reg, size, scale, false};
}

// Compares with EXPECT throughout, so one wrong field does not hide the others or stop the rows
// that follow; the trace puts the row's name on each failure. The tables here all leave the unit
// at None, which is why the F-line row expects a data word.
void check(const Case& c, FpuKind fpu = FpuKind::None) {
  SCOPED_TRACE(std::string(c.name));
  // The whole vector is offered as available input, so a row tests a cut-short instruction simply
  // by listing fewer bytes.
  const DecodedInstruction r = decode_instruction(c.bytes, c.bytes.size(), kAddr, c.model, fpu);
  EXPECT_EQ(r.mnemonic, c.mnemonic);
  EXPECT_EQ(r.mnemonic_class, c.cls) << class_name(r.mnemonic_class);
  EXPECT_EQ(r.length, c.length);
  EXPECT_EQ(r.status, c.status);
  // The size has no name to print, so its kind and code are cast to int to appear as numbers.
  EXPECT_EQ(r.size, c.size) << int(r.size.kind) << "/" << int(r.size.code);
  EXPECT_EQ(r.operands[0], c.op0);
  EXPECT_EQ(r.operands[1], c.op1);
  // A row has room for two operands only, so the last two slots must be empty; an instruction that
  // fills them needs a test of its own.
  EXPECT_TRUE(r.operands[2].empty());
  EXPECT_TRUE(r.operands[3].empty());
  EXPECT_EQ(r.address, kAddr);
}

// Wraps the word as an Operand for the tables. Rows use it for the word of a data record, for
// register fields packed into one slot, and for an address the decoder would not express as an
// addressing mode.
Operand raw(std::uint16_t w) { return RawWord{w}; }

// Pairs of rows give the same bytes to different models. 0x60FF is a branch by the byte
// displacement -1 on the 68000, to 0x1000 + 2 - 1 = 0x1001, but on the 68020 the 0xFF announces a
// long displacement, giving 0x1012 and length 6. In the BRA row cut short the lone byte 0x12 is
// half a word and counts as absent, so the displacement is 0 and the target kAddr + 2.
TEST(Decode, AcceptanceCases) {
  // In a register list bit 0 is D0 whichever way the instruction stores it. MOVEM to -(A7) stores
  // its mask reversed, so 0xFFFE becomes 0x7FFF, D0 to A6, while the postincrement form's 0x00FF
  // is kept. Bit 8 of an index word selects the full format from the 68020 on: 0x0920 then takes
  // 0x1234 as base displacement, and on the 68010 the same word is brief, with 0x20 as its
  // displacement.
  const Case cases[] = {
      {"rts", {0x4E, 0x75}, M::M68000, "RTS", C::Rts, 2, 0, S::none(), {}, {}},
      {"moveq 1", {0x70, 0x01}, M::M68000, "MOVEQ", C::Moveq, 2, 0, S::none(), Immediate{1}, DataReg{0}},
      {"moveq -1", {0x70, 0xFF}, M::M68000, "MOVEQ", C::Moveq, 2, 0, S::none(), Immediate{0xFFFFFFFF},
       DataReg{0}},
      {"illegal", {0x4A, 0xFC}, M::M68000, "dc.w", C::Illegal, 2, 1, S::none(), raw(0x4AFC), {}},
      {"bra cut short", {0x60, 0x00, 0x12}, M::M68000, "BRA", C::Bra, 4, 1, S::none(),
       BranchTarget{kAddr + 2}, {}},
      {"bra.l on 68000 is disp -1", {0x60, 0xFF, 0x00, 0x00, 0x00, 0x10}, M::M68000, "BRA", C::Bra, 2, 0,
       S::none(), BranchTarget{kAddr + 1}, {}},
      {"bra.l on 68020", {0x60, 0xFF, 0x00, 0x00, 0x00, 0x10}, M::M68020, "BRA", C::Bra, 6, 0, S::none(),
       BranchTarget{kAddr + 2 + 0x10}, {}},
      {"bra.l on ColdFire", {0x60, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, M::ColdFire, "BRA", C::Bra, 6, 0,
       S::none(), BranchTarget{kAddr}, {}},
      {"movem.l d0-a6,-(a7)", {0x48, 0xE7, 0xFF, 0xFE}, M::M68000, "MOVEM", C::Movem, 4, 0, S::longword(),
       RegList{0x7FFF}, AddrPreDec{7}},
      {"movem.w (a7)+,d0-d7", {0x4C, 0x9F, 0x00, 0xFF}, M::M68000, "MOVEM", C::Movem, 4, 0, S::word(),
       AddrPostInc{7}, RegList{0x00FF}},
      {"lea brief on 68000 ignores the scale", {0x41, 0xF0, 0x0A, 0x00}, M::M68000, "LEA", C::Lea, 4, 0,
       S::none(), AddrIdx{0, idx(0, 0, 1, 1), 0, std::nullopt, false}, AddrReg{0}},
      {"lea brief on 68020 honours the scale", {0x41, 0xF0, 0x0A, 0x00}, M::M68020, "LEA", C::Lea, 4, 0,
       S::none(), AddrIdx{0, idx(0, 0, 1, 2), 0, std::nullopt, false}, AddrReg{0}},
      {"lea full format, word base displacement", {0x41, 0xF0, 0x09, 0x20, 0x12, 0x34}, M::M68020, "LEA",
       C::Lea, 6, 0, S::none(), AddrIdx{0, idx(0, 0, 1, 1), 0x1234, std::nullopt, false}, AddrReg{0}},
      {"full format read as brief on 68010", {0x41, 0xF0, 0x09, 0x20, 0x12, 0x34}, M::M68010, "LEA", C::Lea,
       4, 0, S::none(), AddrIdx{0, idx(0, 0, 1, 1), 0x20, std::nullopt, false}, AddrReg{0}},
      {"base suppressed", {0x41, 0xF0, 0x01, 0x90}, M::M68030, "LEA", C::Lea, 4, 0, S::none(),
       AddrIdx{kSuppressedBase, idx(0, 0, 0, 1), 0, std::nullopt, false}, AddrReg{0}},
      {"index suppressed, memory indirect, long outer",
       {0x43, 0xF5, 0x01, 0x63, 0xFF, 0xF0, 0x00, 0x01, 0x00, 0x00},
       M::M68040, "LEA", C::Lea, 10, 0, S::none(), AddrIdx{5, IndexReg::none(), -16, 0x10000, true},
       AddrReg{1}},
      {"ColdFire word index is raw", {0x41, 0xF0, 0x00, 0x10}, M::ColdFire, "LEA", C::Lea, 4, 0, S::none(),
       raw(0x0010), AddrReg{0}},
      {"ColdFire long index", {0x41, 0xF0, 0x3C, 0xFE}, M::ColdFire, "LEA", C::Lea, 4, 0, S::none(),
       AddrIdx{0, idx(0, 3, 1, 4), -2, std::nullopt, false}, AddrReg{0}},
      {"movec on 68000", {0x4E, 0x7B, 0x08, 0x01}, M::M68000, "dc.w", C::Illegal, 2, 1, S::none(),
       raw(0x4E7B), {}},
      {"movec on 68010", {0x4E, 0x7B, 0x08, 0x01}, M::M68010, "MOVEC", C::Movec, 4, 0, S::none(),
       DataReg{0}, CtrlReg{0x801}},
      {"movec from control register", {0x4E, 0x7A, 0x90, 0x02}, M::M68040, "MOVEC", C::Movec, 4, 0,
       S::none(), CtrlReg{0x002}, AddrReg{1}},
      {"one byte", {0x4E}, M::M68000, "dc.w", C::Illegal, 1, 1, S::none(), raw(0), {}},
      {"nothing", {}, M::M68000, "dc.w", C::Illegal, 0, 1, S::none(), raw(0), {}},
      {"movep on ColdFire", {0x01, 0x08, 0x00, 0x10}, M::ColdFire, "dc.w", C::Illegal, 2, 1, S::none(),
       raw(0x0108), {}},
      {"callm on 68020", {0x06, 0xD0, 0x00, 0x01}, M::M68020, "dc.w", C::Illegal, 2, 1, S::none(),
       raw(0x06D0), {}},
      {"line A", {0xA0, 0x00}, M::M68000, "dc.w", C::Illegal, 2, 1, S::none(), raw(0xA000), {}},
      {"line F without FPU", {0xF2, 0x00, 0x00, 0x00}, M::M68030, "dc.w", C::Illegal, 2, 1, S::none(),
       raw(0xF200), {}},
  };
  for (const auto& c : cases) check(c);
}

// PC-relative operands hold the finished address, counted from the extension word and not from the
// opcode. LEA with 0x0010 gives 0x1000 + 2 + 0x10 = 0x1012, and index word 0x20FE has displacement
// -2, which leads back to kAddr with D2.W still to be added.
TEST(Decode, OperandsAndSizes) {
  // Several small fields are widened or remapped before they reach the record. A count field of 0
  // means 8 in ADDQ and in shifts by an immediate; LINK.W and RTD sign-extend, so 0xFFF8 becomes
  // 0xFFFFFFF8, while MOVE.W keeps 0x8000 as it is. Bit instructions get their size from the
  // operand, longword for a data register and byte for memory.
  const Case cases[] = {
      // Immediates: the byte form keeps the low byte, zero-extended.
      {"addi.b #$80,d0", {0x06, 0x00, 0x12, 0x80}, M::M68000, "ADDI", C::Addi, 4, 0, S::byte(),
       Immediate{0x80}, DataReg{0}},
      {"move.b #$ff,d0", {0x10, 0x3C, 0x12, 0xFF}, M::M68000, "MOVE", C::Move, 4, 0, S::byte(),
       Immediate{0xFF}, DataReg{0}},
      {"move.w #$8000,d0", {0x30, 0x3C, 0x80, 0x00}, M::M68000, "MOVE", C::Move, 4, 0, S::word(),
       Immediate{0x8000}, DataReg{0}},
      {"cmpi.l", {0x0C, 0x80, 0x12, 0x34, 0x56, 0x78}, M::M68000, "CMPI", C::Cmpi, 6, 0, S::longword(),
       Immediate{0x12345678}, DataReg{0}},
      {"ori to ccr", {0x00, 0x3C, 0x00, 0x10}, M::M68000, "ORI", C::Ori, 4, 0, S::byte(), Immediate{0x10},
       Ccr{}},
      {"andi to sr", {0x02, 0x7C, 0xF8, 0xFF}, M::M68000, "ANDI", C::Andi, 4, 0, S::word(),
       Immediate{0xF8FF}, Sr{}},
      {"addq #8", {0x50, 0x88}, M::M68000, "ADDQ", C::Addq, 2, 0, S::longword(), Immediate{8}, AddrReg{0}},
      // Addressing.
      {"lea pc-relative", {0x41, 0xFA, 0x00, 0x10}, M::M68000, "LEA", C::Lea, 4, 0, S::none(),
       PcDisp{kAddr + 2 + 0x10}, AddrReg{0}},
      {"pc-indexed base is the extension word", {0x41, 0xFB, 0x20, 0xFE}, M::M68000, "LEA", C::Lea, 4, 0,
       S::none(), PcIdx{kAddr, idx(0, 2, 0, 1)}, AddrReg{0}},
      {"pc full format", {0x41, 0xFB, 0x01, 0x20, 0x00, 0x10}, M::M68020, "LEA", C::Lea, 6, 0, S::none(),
       PcIdx{kAddr + 2 + 0x10, idx(0, 0, 0, 1)}, AddrReg{0}},
      {"abs.w sign-extends", {0x4E, 0xB8, 0x80, 0x00}, M::M68000, "JSR", C::Jsr, 4, 0, S::none(),
       AbsShort{0xFFFF8000}, {}},
      {"abs.l", {0x4E, 0xF9, 0x00, 0xFC, 0x00, 0x30}, M::M68000, "JMP", C::Jmp, 6, 0, S::none(),
       AbsLong{0xFC0030}, {}},
      {"d16(An)", {0x20, 0x2E, 0xFF, 0xFC}, M::M68000, "MOVE", C::Move, 4, 0, S::longword(),
       AddrDisp{6, -4}, DataReg{0}},
      {"movea", {0x20, 0x4F}, M::M68000, "MOVEA", C::Movea, 2, 0, S::longword(), AddrReg{7}, AddrReg{0}},
      {"mode 7 register 5 inside a record", {0x4A, 0xFD}, M::M68000, "TAS", C::Tas, 2, 0, S::byte(),
       raw(0), {}},
      // Source extension words come before the destination's.
      {"move abs.w to d16(An)", {0x31, 0x78, 0x00, 0x40, 0x00, 0x08}, M::M68000, "MOVE", C::Move, 6, 0,
       S::word(), AbsShort{0x40}, AddrDisp{0, 8}},
      // Branches and loops.
      {"beq.w back", {0x67, 0x00, 0xFF, 0xFE}, M::M68000, "BEQ", C::Bcc, 4, 0, S::none(),
       BranchTarget{kAddr}, {}},
      {"bsr.s", {0x61, 0x10}, M::M68000, "BSR", C::Bsr, 2, 0, S::none(), BranchTarget{kAddr + 0x12}, {}},
      {"dbra", {0x51, 0xC9, 0xFF, 0xFE}, M::M68000, "DBRA", C::Dbcc, 4, 0, S::none(), DataReg{1},
       BranchTarget{kAddr}},
      {"sne", {0x56, 0xC0}, M::M68000, "SNE", C::Scc, 2, 0, S::none(), DataReg{0}, {}},
      {"scc on ColdFire takes only Dn", {0x56, 0xD0}, M::ColdFire, "dc.w", C::Illegal, 2, 1, S::none(),
       raw(0x56D0), {}},
      {"trapcs.w", {0x55, 0xFA, 0x12, 0x34}, M::M68020, "TRAPCS", C::Trapcc, 4, 0, S::word(),
       Immediate{0x1234}, {}},
      {"trapcs.l", {0x55, 0xFB, 0x12, 0x34, 0x56, 0x78}, M::M68020, "TRAPCS", C::Trapcc, 6, 0,
       S::longword(), Immediate{0x12345678}, {}},
      {"trapcs", {0x55, 0xFC}, M::M68020, "TRAPCS", C::Trapcc, 2, 0, S::none(), {}, {}},
      // Stack frames, system.
      {"link.w", {0x4E, 0x56, 0xFF, 0xF8}, M::M68000, "LINK", C::Link, 4, 0, S::none(), AddrReg{6},
       Immediate{0xFFFFFFF8}},
      {"link.l", {0x48, 0x0E, 0x00, 0x01, 0x00, 0x00}, M::M68020, "LINK", C::Link, 6, 0, S::longword(),
       AddrReg{6}, Immediate{0x10000}},
      {"move usp,a0", {0x4E, 0x68}, M::M68000, "MOVE", C::MoveUsp, 2, 0, S::none(), Usp{}, AddrReg{0}},
      {"move sr,d0", {0x40, 0xC0}, M::M68000, "MOVE", C::MoveSrFrom, 2, 0, S::word(), Sr{}, DataReg{0}},
      {"move d0,ccr", {0x44, 0xC0}, M::M68000, "MOVE", C::MoveCcr, 2, 0, S::word(), DataReg{0}, Ccr{}},
      {"stop", {0x4E, 0x72, 0x27, 0x00}, M::M68000, "STOP", C::Stop, 4, 0, S::none(), Immediate{0x2700}, {}},
      {"rtd", {0x4E, 0x74, 0xFF, 0xFC}, M::M68010, "RTD", C::Rtd, 4, 0, S::none(), Immediate{0xFFFFFFFC}, {}},
      {"trap #1", {0x4E, 0x41}, M::M68000, "TRAP", C::Trap, 2, 0, S::none(), Immediate{1}, {}},
      {"bkpt", {0x48, 0x4D}, M::M68010, "BKPT", C::Bkpt, 2, 0, S::none(), Immediate{5}, {}},
      {"moves register to memory", {0x0E, 0x50, 0xA8, 0x00}, M::M68010, "MOVES", C::Moves, 4, 0, S::word(),
       AddrReg{2}, AddrInd{0}},
      {"moves memory to register", {0x0E, 0x98, 0x10, 0x00}, M::M68040, "MOVES", C::Moves, 4, 0,
       S::longword(), AddrPostInc{0}, DataReg{1}},
      {"moves with size field 3 on the 68010 has no size", {0x0E, 0xD0, 0x08, 0x00}, M::M68010, "MOVES",
       C::Moves, 4, 0, S::none(), DataReg{0}, AddrInd{0}},
      // Data movement and arithmetic forms.
      {"movep.w d0,16(a0)", {0x01, 0x88, 0x00, 0x10}, M::M68000, "MOVEP", C::Movep, 4, 0, S::word(),
       DataReg{0}, AddrDisp{0, 16}},
      {"movep.l 16(a1),d2", {0x05, 0x49, 0x00, 0x10}, M::M68000, "MOVEP", C::Movep, 4, 0, S::longword(),
       AddrDisp{1, 16}, DataReg{2}},
      {"add.w d1,(a0)", {0xD3, 0x50}, M::M68000, "ADD", C::Add, 2, 0, S::word(), DataReg{1}, AddrInd{0}},
      {"sub.l (a0)+,d1", {0x92, 0x98}, M::M68000, "SUB", C::Sub, 2, 0, S::longword(), AddrPostInc{0},
       DataReg{1}},
      {"adda.w", {0xD0, 0xC1}, M::M68000, "ADDA", C::Adda, 2, 0, S::word(), DataReg{1}, AddrReg{0}},
      {"eor", {0xB3, 0x80}, M::M68000, "EOR", C::Eor, 2, 0, S::longword(), DataReg{1}, DataReg{0}},
      {"addx -(a1),-(a0)", {0xD1, 0x09}, M::M68000, "ADDX", C::Addx, 2, 0, S::byte(), AddrPreDec{1},
       AddrPreDec{0}},
      {"sbcd d1,d0", {0x81, 0x01}, M::M68000, "SBCD", C::Sbcd, 2, 0, S::byte(), DataReg{1}, DataReg{0}},
      {"cmpm.l", {0xB1, 0x89}, M::M68000, "CMPM", C::Cmpm, 2, 0, S::longword(), AddrPostInc{1},
       AddrPostInc{0}},
      {"muls", {0xC1, 0xC1}, M::M68000, "MULS", C::Muls, 2, 0, S::word(), DataReg{1}, DataReg{0}},
      {"lsl.l d1,d0", {0xE3, 0xA8}, M::M68000, "LSL", C::Lsl, 2, 0, S::longword(), DataReg{1}, DataReg{0}},
      {"asr.w #8,d0", {0xE0, 0x40}, M::M68000, "ASR", C::Asr, 2, 0, S::word(), Immediate{8}, DataReg{0}},
      {"roxl memory", {0xE5, 0xD0}, M::M68000, "ROXL", C::Roxl, 2, 0, S::word(), Immediate{1}, AddrInd{0}},
      {"btst d1,d0", {0x03, 0x00}, M::M68000, "BTST", C::Btst, 2, 0, S::longword(), DataReg{1}, DataReg{0}},
      {"bset #7,(a0)", {0x08, 0xD0, 0x12, 0x07}, M::M68000, "BSET", C::Bset, 4, 0, S::byte(), Immediate{7},
       AddrInd{0}},
      {"swap", {0x48, 0x43}, M::M68000, "SWAP", C::Swap, 2, 0, S::none(), DataReg{3}, {}},
      {"ext.w", {0x48, 0x81}, M::M68000, "EXT", C::Ext, 2, 0, S::word(), DataReg{1}, {}},
      {"ext.l", {0x48, 0xC1}, M::M68000, "EXT", C::Ext, 2, 0, S::longword(), DataReg{1}, {}},
      {"extb.l", {0x49, 0xC1}, M::M68020, "EXTB", C::Ext, 2, 0, S::longword(), DataReg{1}, {}},
      {"chk.w", {0x41, 0x81}, M::M68000, "CHK", C::Chk, 2, 0, S::word(), DataReg{1}, DataReg{0}},
      {"tas", {0x4A, 0xD0}, M::ColdFire, "TAS", C::Tas, 2, 0, S::byte(), AddrInd{0}, {}},
      {"clr.l", {0x42, 0x80}, M::M68000, "CLR", C::Clr, 2, 0, S::longword(), DataReg{0}, {}},
      {"pea", {0x48, 0x7A, 0x00, 0x04}, M::M68000, "PEA", C::Pea, 4, 0, S::none(), PcDisp{kAddr + 6}, {}},
      // Bit fields keep their offset and width in the bytes only.
      {"bfextu", {0xE9, 0xC0, 0x10, 0x08}, M::M68020, "BFEXTU", C::Bfextu, 4, 0, S::none(), DataReg{0},
       DataReg{1}},
      {"bfins", {0xEF, 0xD0, 0x20, 0x08}, M::M68020, "BFINS", C::Bfins, 4, 0, S::none(), DataReg{2},
       AddrInd{0}},
      {"bftst", {0xE8, 0xD0, 0x00, 0x08}, M::M68020, "BFTST", C::Bftst, 4, 0, S::none(), AddrInd{0}, {}},
      {"pack", {0x83, 0x49, 0x00, 0x30}, M::M68020, "PACK", C::Pack, 4, 0, S::none(), AddrPreDec{1},
       AddrPreDec{1}},
      {"unpk", {0x81, 0x81, 0x30, 0x30}, M::M68020, "UNPK", C::Unpk, 4, 0, S::none(), DataReg{1},
       DataReg{0}},
      // Truncated extension words read as zero; length still counts them.
      {"move.l #imm cut short", {0x20, 0x3C, 0x12, 0x34}, M::M68000, "MOVE", C::Move, 6, 1, S::longword(),
       Immediate{0x12340000}, DataReg{0}},
      {"dbra cut short", {0x51, 0xC8, 0x00}, M::M68000, "DBRA", C::Dbcc, 4, 1, S::none(), DataReg{0},
       BranchTarget{kAddr + 2}},
  };
  // In the last two rows the absent words must not shift what was read: MOVE.L puts the 0x1234 it
  // has in the upper half of the immediate, and DBRA with half a displacement word branches to
  // kAddr + 2.
  for (const auto& c : cases) check(c);
}

// The second word decides the form: bits 14-12 hold the quotient or low register, bit 11 is set
// for signed, bit 10 for 64 bits, and bits 2-0 hold the remainder or high register. A pair lists
// that last one first, so 0x0C02 is signed, 64-bit, RegPair{2, 0}.
TEST(Decode, LongMultiplyAndDivideForms) {
  // A 32-bit divide gives a single register when both fields agree, as in 0x2802 with D2 twice,
  // and DIVUL or DIVSL with a pair when they differ, as in 0x2003. A 64-bit DIVU also gives a
  // pair, so only the mnemonic separates the two. The source's own extension words follow the
  // register word, which makes the immediate row 2 + 2 + 4 = 8 bytes long.
  const Case cases[] = {
      {"mulu.l d1,d0", {0x4C, 0x01, 0x00, 0x00}, M::M68020, "MULU.L", C::MulDivL, 4, 0, S::longword(),
       DataReg{1}, DataReg{0}},
      {"muls.l 64-bit", {0x4C, 0x01, 0x0C, 0x02}, M::M68020, "MULS.L", C::MulDivL, 4, 0, S::longword(),
       DataReg{1}, RegPair{2, 0}},
      {"divu.l 64-bit dividend", {0x4C, 0x41, 0x14, 0x03}, M::M68030, "DIVU.L", C::MulDivL, 4, 0,
       S::longword(), DataReg{1}, RegPair{3, 1}},
      {"divs.l 32-bit, Dr = Dq", {0x4C, 0x50, 0x28, 0x02}, M::M68040, "DIVS.L", C::MulDivL, 4, 0,
       S::longword(), AddrInd{0}, DataReg{2}},
      {"divul.l", {0x4C, 0x41, 0x20, 0x03}, M::M68060, "DIVUL.L", C::MulDivL, 4, 0, S::longword(),
       DataReg{1}, RegPair{3, 2}},
      {"divsl.l", {0x4C, 0x41, 0x28, 0x03}, M::ColdFire, "DIVSL.L", C::MulDivL, 4, 0, S::longword(),
       DataReg{1}, RegPair{3, 2}},
      {"immediate source", {0x4C, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07}, M::M68020, "MULU.L",
       C::MulDivL, 8, 0, S::longword(), Immediate{7}, DataReg{0}},
      {"address register source refused", {0x4C, 0x09, 0x00, 0x00}, M::M68020, "dc.w", C::Illegal, 2, 1,
       S::none(), raw(0x4C09), {}},
      {"not on the 68000", {0x4C, 0x01, 0x00, 0x00}, M::M68000, "dc.w", C::Illegal, 2, 1, S::none(),
       raw(0x4C01), {}},
  };
  for (const auto& c : cases) check(c);
}

// These instructions name more registers than the operand slots used for them, so the record packs
// the numbers into raw words. CAS keeps just its two register fields, bits 8-6 and 2-0 of the
// extension word: 0xFE42 & 0x01C7 = 0x0042, update register D1 and compare register D2.
TEST(Decode, CompareAndSwapPackRegisterFields) {
  // CAS2 packs one digit per data register: first update, first compare, second update, second
  // compare. Extension words 0x4080 and 0xD0C1 give 2, 0, 3, 1, hence 0x2031. The other raw word
  // holds the pointers: the top four bits of the first extension word as they stand, then the
  // second pointer with its address flag in bit 7 and its number in bits 2-0, so D4 and A5 become
  // 0x4085.
  const Case cases[] = {
      {"cas.b", {0x0A, 0xD0, 0xFE, 0x42}, M::M68020, "CAS", C::Cas, 4, 0, S::byte(), AddrInd{0},
       raw(0x0042)},
      {"cas.l", {0x0E, 0xD0, 0x01, 0xC7}, M::M68040, "CAS", C::Cas, 4, 0, S::longword(), AddrInd{0},
       raw(0x01C7)},
      // CAS2.W D2:D3,D1:D2,(A0):(D5)
      {"cas2.w", {0x0C, 0xFC, 0x80, 0x42, 0x50, 0x83}, M::M68020, "CAS2", C::Cas2, 6, 0, S::word(),
       raw(0x1223), raw(0x8005)},
      // CAS2.L D0:D1,D2:D3,(D4):(A5)
      {"cas2.l", {0x0E, 0xFC, 0x40, 0x80, 0xD0, 0xC1}, M::M68020, "CAS2", C::Cas2, 6, 0, S::longword(),
       raw(0x2031), raw(0x4085)},
  };
  for (const auto& c : cases) check(c);
}

// The register in bits 11-9 of the opcode comes first and the one in bits 2-0 second, so 0xC340 is
// D1 then D0. In the mixed form the data register is the one in the upper field, whatever order
// the source text used.
TEST(Decode, ExchangeForms) {
  const Case cases[] = {
      {"exg d1,d0", {0xC3, 0x40}, M::M68000, "EXG", C::Exg, 2, 0, S::none(), DataReg{1}, DataReg{0}},
      {"exg a1,a0", {0xC3, 0x48}, M::M68000, "EXG", C::Exg, 2, 0, S::none(), AddrReg{1}, AddrReg{0}},
      {"exg d1,a0", {0xC3, 0x88}, M::M68000, "EXG", C::Exg, 2, 0, S::none(), DataReg{1}, AddrReg{0}},
  };
  for (const auto& c : cases) check(c);
}

// A refused address does not turn the instruction into data: the record stays CMP2 with status 0
// and length 4, and the first operand becomes the opcode word itself, 0x00C0 for D0. A caller
// therefore has to be ready for a raw word in that slot.
TEST(Decode, Chk2Cmp2KeepsOnlyControlAddresses) {
  // The extension word carries the register in bits 15-12 and CHK2 in bit 11, so 0x9800 is CHK2
  // with A1. Because this word precedes the address's own, the PC-relative row counts from kAddr +
  // 4, not kAddr + 2 as in LEA.
  const Case cases[] = {
      {"cmp2.b (a0),d0", {0x00, 0xD0, 0x00, 0x00}, M::M68020, "CMP2", C::Chk2Cmp2, 4, 0, S::byte(),
       AddrInd{0}, DataReg{0}},
      {"chk2.l (a0),a1", {0x04, 0xD0, 0x98, 0x00}, M::M68020, "CHK2", C::Chk2Cmp2, 4, 0, S::longword(),
       AddrInd{0}, AddrReg{1}},
      {"cmp2.w d16(pc)", {0x02, 0xFA, 0x30, 0x00, 0x00, 0x10}, M::M68030, "CMP2", C::Chk2Cmp2, 6, 0,
       S::word(), PcDisp{kAddr + 4 + 0x10}, DataReg{3}},
      {"data register is not a control address", {0x00, 0xC0, 0x00, 0x00}, M::M68020, "CMP2",
       C::Chk2Cmp2, 4, 0, S::byte(), raw(0x00C0), DataReg{0}},
      {"postincrement is not a control address", {0x00, 0xD8, 0x00, 0x00}, M::M68020, "CMP2",
       C::Chk2Cmp2, 4, 0, S::byte(), raw(0x00D8), DataReg{0}},
      {"low bits of the extension word set", {0x00, 0xD0, 0x00, 0x01}, M::M68020, "CMP2", C::Chk2Cmp2, 4,
       0, S::byte(), raw(0x00D0), DataReg{0}},
  };
  for (const auto& c : cases) check(c);
}

TEST(Decode, BytesAreCopiedAndZeroFilled) {
  // MOVE.L with a long immediate, 6 bytes, followed by the two bytes of RTS that do not belong to
  // it.
  const std::vector<std::uint8_t> in = {0x20, 0x3C, 0x12, 0x34, 0x56, 0x78, 0x4E, 0x75};
  const auto r = decode_instruction(in, in.size(), kAddr, M::M68000, FpuKind::None);
  EXPECT_EQ(r.length, 6);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r.bytes[i], in[i]);
  // The input goes on with 0x4E and 0x75 at these places, so a zero shows that copying ends at the
  // instruction's length and not at the end of the input.
  for (std::size_t i = 6; i < r.bytes.size(); ++i) EXPECT_EQ(r.bytes[i], 0) << i;

  // `available` shorter than the span: the rest of the span is never looked at.
  const auto cut = decode_instruction(in, 4, kAddr, M::M68000, FpuKind::None);
  // Still 6 with only 4 bytes available: the length is the one the encoding calls for, so it can
  // exceed the input and must not be used unchecked to advance through it.
  EXPECT_EQ(cut.length, 6);
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.operands[0], Operand(Immediate{0x12340000}));
  // The span does hold 0x56 and 0x78 here. Zeroes show that the limit governs the copied bytes as
  // well as the operand.
  EXPECT_EQ(cut.bytes[4], 0);
  EXPECT_EQ(cut.bytes[5], 0);
}

// Pins what callers can rely on in a data record: the word itself in the first slot, no size,
// status 1, and a length of 2 although more input follows.
TEST(Decode, DataWordRecordShape) {
  const std::vector<std::uint8_t> in = {0xFF, 0xFF, 0x12, 0x34};
  const auto r = decode_instruction(in, in.size(), kAddr, M::M68060, FpuKind::None);
  EXPECT_EQ(r.mnemonic, "dc.w");
  EXPECT_EQ(r.mnemonic_class, C::Illegal);
  EXPECT_EQ(r.size.kind, SizeKind::None);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.length, 2);
  EXPECT_EQ(r.operands[0], Operand(RawWord{0xFFFF}));
  EXPECT_TRUE(r.operands[1].empty() && r.operands[2].empty() && r.operands[3].empty());
  EXPECT_EQ(r.bytes[0], 0xFF);
  // The input has 0x12 here; a data word keeps its own two bytes only.
  EXPECT_EQ(r.bytes[2], 0);
  EXPECT_TRUE(r.is_data());
}

// Raw words that carry the register fields of a real instruction do not make
// it data; a raw word for bytes that are no instruction does.
TEST(Decode, RawWordsOfRealInstructionsAreNotData) {
  // The unit is part of the row because the same bytes can fall either way: 0xF200 0x9000 is an
  // instruction with a 68882 and data without one.
  struct Row {
    const char* what;
    std::vector<std::uint8_t> bytes;
    CpuModel model;
    FpuKind fpu;
    bool data;
  };
  // The first and last rows share the opcode 0x0ED0. With its extension word CAS is real and its
  // raw operand is packed registers; without it there are no fields to pack, and the record counts
  // as data.
  const Row rows[] = {
      {"CAS.L packs Du and Dc", {0x0E, 0xD0, 0x01, 0xC7}, M::M68040, FpuKind::None, false},
      {"CAS2.W packs both pairs", {0x0C, 0xFC, 0x80, 0x42, 0x50, 0x83}, M::M68020, FpuKind::None, false},
      {"FMOVE.L D0,FPCR", {0xF2, 0x00, 0x90, 0x00}, M::M68030, FpuKind::M68882, false},
      {"FMOVEM.L FPCR/FPSR,-(A7)", {0xF2, 0x27, 0xB8, 0x00}, M::M68030, FpuKind::M68882, false},
      {"an F-line word without an FPU", {0xF2, 0x00, 0x90, 0x00}, M::M68030, FpuKind::None, true},
      {"a data word", {0xFF, 0xFF}, M::M68060, FpuKind::None, true},
      {"CAS cut short by the end of the input", {0x0E, 0xD0}, M::M68040, FpuKind::None, true},
  };
  for (const auto& r : rows) {
    const auto insn = decode_instruction(r.bytes, r.bytes.size(), kAddr, r.model, r.fpu);
    EXPECT_EQ(insn.is_data(), r.data) << r.what << ": " << insn.mnemonic;
  }
}

// The decoder answers for every model and first word whether the model has
// the word's class, and sends the word to its family's decoder. A word whose
// class the model lacks is the data word, whatever follows it; every record
// that is an instruction carries a class the model has, on every unit.
TEST(Decode, ClassesTheModelLacksAreDataWords) {
  // Full length for each decode, so no instruction in the sweep can run out of input and blur the
  // result with a cut-short status.
  std::array<std::uint8_t, kMaxInstructionBytes> in{};
  // A fixed pattern, so that a failure repeats. Each opcode is followed by the same words,
  // beginning with 0x1035: i = 2 gives 0x4A ^ 0x5A = 0x10 and i = 3 gives 0x6F ^ 0x5A = 0x35. The
  // sweep covers all first words, but just this one continuation.
  for (std::size_t i = 2; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(0x5A ^ (i * 37));
  for (int m = 0; m < kCpuModelCount; ++m) {
    const auto model = static_cast<CpuModel>(m);
    for (const FpuKind fpu : {FpuKind::None, FpuKind::M68881, FpuKind::ColdFire}) {
      int decoded = 0;
      // The counter is wider than 16 bits on purpose: a uint16_t could never exceed 0xFFFF and the
      // loop would not end.
      for (unsigned w = 0; w <= 0xFFFF; ++w) {
        in[0] = static_cast<std::uint8_t>(w >> 8);
        in[1] = static_cast<std::uint8_t>(w);
        const auto r = decode_instruction(in, in.size(), kAddr, model, fpu);
        const auto word = static_cast<std::uint16_t>(w);
        // The question is settled from the first word and the model alone. A word whose class the
        // model has can still be refused for its operands; such a record meets neither branch and
        // is not counted.
        if (!class_allowed_on(classify_opcode(word, model), model)) {
          // Gathered into one condition and asserted, so that a decoder that goes wrong stops at
          // the first word instead of reporting thousands.
          const bool data_word = r.mnemonic == "dc.w" && r.mnemonic_class == C::Illegal &&
                                 r.status == kStatusNotInstruction && r.length == 2 &&
                                 r.operands[0] == Operand(RawWord{word}) && r.operands[1].empty();
          ASSERT_TRUE(data_word) << r.mnemonic << " from word " << w << " on model " << m;
        } else if (r.status != kStatusNotInstruction) {
          // Without this count a decoder that refused everything would pass, since refusals are
          // not examined in this branch. More than 32768 of the 65536 words must decode.
          ++decoded;
          // Tests the class written in the record, not the one classify_opcode gave, because the
          // record is what a caller goes by.
          ASSERT_TRUE(class_allowed_on(r.mnemonic_class, model))
              << class_name(r.mnemonic_class) << " from word " << w << " on model " << m;
        }
      }
      // Most first words are instructions on every model.
      EXPECT_GT(decoded, 0x8000) << m;
    }
  }
}

}  // namespace

namespace {

// The 68030's reading of the forms the 68020 added, on the models of the
// 68000 line that lack them; ColdFire and the plain reading keep the model's.
TEST(Decode, LaterFormsReadAsThe68030Does) {
  // Rows mostly come in pairs with the same bytes under both settings. Mnemonic and length are
  // enough to tell the two readings apart, so no operands are compared.
  struct Reading {
    std::string_view what;
    std::vector<std::uint8_t> bytes;
    M model;
    LaterForms later;
    std::string_view mnemonic;
    int length;
  };
  // 0x4A70 with index word 0x0120 shows the difference: bit 8 is set, so the 68030's reading takes
  // 0x1234 as a base displacement and needs 6 bytes, while the brief reading takes 0x20 from the
  // index word and stops at 4. With 0x0020 bit 8 is clear and both would agree on 4.
  const Reading cases[] = {
      {"BFTST D0{0:8} on the 68000", {0xE8, 0xC0, 0x00, 0x08}, M::M68000, LaterForms::As68030, "BFTST", 4},
      {"the same, read by the model", {0xE8, 0xC0, 0x00, 0x08}, M::M68000, LaterForms::ByModel, "ASR", 2},
      {"MULU.L D1,D0 on the 68010", {0x4C, 0x01, 0x00, 0x00}, M::M68010, LaterForms::As68030, "MULU.L", 4},
      {"the same, read by the model", {0x4C, 0x01, 0x00, 0x00}, M::M68010, LaterForms::ByModel, "dc.w", 2},
      {"$4C08 names no multiply: the model's reading", {0x4C, 0x08, 0x00, 0x00}, M::M68000, LaterForms::As68030,
       "dc.w", 2},
      // TST.W (bd,A0,D0.W) with a word base displacement: the full format.
      {"a full-format index on the 68000", {0x4A, 0x70, 0x01, 0x20, 0x12, 0x34}, M::M68000, LaterForms::As68030,
       "TST", 6},
      {"the same, read by the model as brief", {0x4A, 0x70, 0x01, 0x20, 0x12, 0x34}, M::M68000, LaterForms::ByModel,
       "TST", 4},
      {"a brief index stays the model's", {0x4A, 0x70, 0x00, 0x20}, M::M68000, LaterForms::As68030, "TST", 4},
      {"ColdFire keeps its own reading", {0xE8, 0xC0, 0x00, 0x08}, M::ColdFire, LaterForms::As68030, "ASR", 2},
  };
  for (const Reading& c : cases) {
    // The tests above leave the last argument out and depend on getting the model's own reading,
    // as in the row that reads a full-format word as brief on the 68010.
    const auto r = decode_instruction(c.bytes, c.bytes.size(), kAddr, c.model, FpuKind::None, c.later);
    EXPECT_EQ(r.mnemonic, c.mnemonic) << c.what;
    EXPECT_EQ(r.length, c.length) << c.what;
  }
  // Index words of a second operand are found behind the first's extension.
  const std::vector<std::uint8_t> move = {0x31, 0xBC, 0x12, 0x34, 0x01, 0x20, 0x00, 0x10, 0x4E, 0x71};
  // MOVE.W #$1234,(bd,A0,D0.W)
  const auto moved = decode_instruction(move, move.size(), kAddr, M::M68000, FpuKind::None, LaterForms::As68030);
  // Opcode, immediate, index word and base displacement, two bytes each. The immediate 0x1234 has
  // bit 8 clear, so taking it for the index word would find a brief index and give 6 instead.
  EXPECT_EQ(moved.length, 8);
  // Read as brief, 0x0120 carries its displacement in its low byte, and the word 0x0010 is left
  // for whatever comes next.
  EXPECT_EQ(decode_instruction(move, move.size(), kAddr, M::M68000, FpuKind::None, LaterForms::ByModel).length, 6);
}

}  // namespace

namespace {

// MOVE reads two addressing modes, the source's extension words first; each
// operand must be what a one-mode instruction reads for the same mode from
// the same words: CMP.W <ea>,D1 for the source, EOR.W D1,<ea> for the
// destination (from the words after the source's). Every pair of modes, on
// a model with the brief index only and on one with the full format, with
// extension words that read as the brief and as the full format; the bytes
// kept are the instruction's, zero after it.
TEST(Decode, MoveOperandsAreTheOneModeReadingsOfBothModes) {
  // Ten extension words are the most a MOVE can take: an index word, a long base and a long outer
  // displacement on each side, five words twice. The first pattern opens with 0x1234, bit 8 clear
  // and so brief; the second with 0x0123, bit 8 set and so full format where the model has it.
  const std::array<std::array<std::uint16_t, 10>, 2> patterns = {{
      {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x1357, 0x2468, 0xA5A5, 0x5A5A, 0x0F0F, 0xF0F0},
      {0x0123, 0x8000, 0x7FFF, 0x0172, 0x4567, 0x89AB, 0xCDEF, 0x0131, 0x1111, 0x2222},
  }};
  // Lays out the opcode and all the given words, high byte first. It does not trim to what the
  // instruction uses, so each decode also has to leave the surplus alone.
  auto bytes_of = [](std::uint16_t op, std::span<const std::uint16_t> ext) {
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(op >> 8), static_cast<std::uint8_t>(op)};
    for (const std::uint16_t w : ext) {
      b.push_back(static_cast<std::uint8_t>(w >> 8));
      b.push_back(static_cast<std::uint8_t>(w));
    }
    return b;
  };
  for (const M model : {M::M68000, M::M68040}) {
    for (const auto& ext : patterns) {
      int moves = 0;
      for (unsigned src = 0; src < 64; ++src) {
        // Every mode but mode 7 with register 5-7.
        if ((src >> 3) == 7 && (src & 7u) > 4) continue;
        // 0xB240 is CMP.W <ea>,D1 with an empty address field. It stands at kAddr with the
        // address's words right behind the opcode, just as in MOVE, so PC-relative sources come
        // out at the same address in both.
        const auto source_bytes = bytes_of(static_cast<std::uint16_t>(0xB240 | src), ext);
        const auto source = decode_instruction(source_bytes, source_bytes.size(), kAddr, model, FpuKind::None);
        ASSERT_EQ(source.mnemonic_class, C::Cmp) << src;
        ASSERT_EQ(source.status, kStatusComplete) << src;
        // The source's words beyond the two-byte opcode, which is how far into the pattern MOVE's
        // destination begins.
        const std::size_t source_words = (source.length - 2u) / 2u;
        for (unsigned dst = 0; dst < 64; ++dst) {
          // The data-alterable modes: not An, not PC-relative, immediate or
          // mode 7 register 5-7.
          if ((dst >> 3) == 1 || ((dst >> 3) == 7 && (dst & 7u) > 1)) continue;
          // 0xB340 is EOR.W D1,<ea>. Address registers have to be skipped above because mode 1
          // here encodes CMPM, not EOR. The destination's words sit nearer the opcode than they do
          // in MOVE, which does no harm since no destination mode left in the loop depends on the
          // PC.
          const auto dest_bytes = bytes_of(static_cast<std::uint16_t>(0xB340 | dst),
                                           std::span(ext).subspan(source_words));
          const auto dest = decode_instruction(dest_bytes, dest_bytes.size(), kAddr, model, FpuKind::None);
          ASSERT_EQ(dest.mnemonic_class, C::Eor) << dst;
          ASSERT_EQ(dest.status, kStatusComplete) << dst;
          // MOVE's destination field has the register above the mode.
          const auto op = static_cast<std::uint16_t>(0x3000 | ((dst & 7u) << 9) | ((dst >> 3) << 6) | src);
          // For source 0x38, absolute short, and destination 0x28, d16(A0), the opcode is 0x3000 |
          // 0 | 0x140 | 0x38 = 0x3178, the word used in the earlier table for the same move.
          const auto move_bytes = bytes_of(op, ext);
          const auto move = decode_instruction(move_bytes, move_bytes.size(), kAddr, model, FpuKind::None);
          SCOPED_TRACE(testing::Message() << "MOVE.W $" << std::hex << op << " on model " << std::dec
                                          << static_cast<int>(model));
          ASSERT_EQ(move.mnemonic_class, C::Move);
          ASSERT_EQ(move.status, kStatusComplete);
          EXPECT_EQ(move.operands[0], source.operands[0]);
          EXPECT_EQ(move.operands[1], dest.operands[1]);
          EXPECT_EQ(move.size, S::word());
          // Both reference lengths count an opcode, so one is taken off: for 0x3178 that is 4 + 4
          // - 2 = 6. It is asserted because the byte comparison below uses the length as its
          // boundary.
          ASSERT_EQ(move.length, source.length + dest.length - 2);
          for (std::size_t i = 0; i < move.bytes.size(); ++i) {
            // The length test also keeps the index inside move_bytes, which holds 22 bytes however
            // large the record's array is.
            ASSERT_EQ(move.bytes[i], i < move.length ? move_bytes[i] : 0) << "byte " << i;
          }
          // Guards against a skip condition that drops too much. Sources are 64 fields less 3 in
          // mode 7; destinations are 64 less 8 address registers and less 6 in mode 7.
          ++moves;
        }
      }
      // Twelve source modes (61 fields) by nine destination modes (50).
      EXPECT_EQ(moves, 61 * 50) << static_cast<int>(model);
    }
  }
}

}  // namespace

namespace {

// Compares each field of the two records, with the operands slot by slot so that a leftover shows
// which slot it sits in. The byte arrays are compared whole, zero fill included.
void expect_same_record(const DecodedInstruction& got, const DecodedInstruction& want) {
  for (std::size_t i = 0; i < want.operands.size(); ++i) EXPECT_EQ(got.operands[i], want.operands[i]) << "slot " << i;
  EXPECT_EQ(got.mnemonic, want.mnemonic);
  EXPECT_EQ(got.address, want.address);
  EXPECT_EQ(got.bytes, want.bytes);
  EXPECT_EQ(got.length, want.length);
  EXPECT_EQ(got.mnemonic_class, want.mnemonic_class) << class_name(got.mnemonic_class);
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.status, want.status);
}

// A record of the caller's, decoded into, is the record decode_instruction
// returns, whatever it held before: every slot, the size and the bytes of
// an earlier, longer instruction are written over, on each way a decode
// ends (in line, an indexed mode read again, a refusal, another family's
// decoder, the input cut short, fewer than two bytes, the 68030's reading
// of a later form). The length comes back too.
TEST(Decode, IntoACallersRecordIsTheReturnedRecord) {
  // Carries the expected length besides the input, because the two ways of decoding are otherwise
  // only measured against each other.
  struct Into {
    std::string_view what;
    std::vector<std::uint8_t> bytes;
    M model;
    FpuKind fpu;
    LaterForms later;
    int length;
  };
  // The longest row adds up to 2 bytes of opcode and, for each operand, 2 of index word, 4 of base
  // and 4 of outer displacement: 2 + 10 + 10 = 22. It needs the full format on both sides, hence
  // the 68020.
  const Into cases[] = {
      {"NOP", {0x4E, 0x71}, M::M68000, FpuKind::None, LaterForms::ByModel, 2},
      {"MOVE.L D0,D1", {0x22, 0x00, 0x4E, 0x75}, M::M68000, FpuKind::None, LaterForms::ByModel, 2},
      {"MOVE.W (d8,A0,D1.W),(d16,A2)", {0x35, 0x70, 0x10, 0x04, 0x00, 0x10, 0x4E, 0x71}, M::M68000,
       FpuKind::None, LaterForms::ByModel, 6},
      {"LEA (d8,PC,D0.L),A0", {0x41, 0xFB, 0x08, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       M::M68040, FpuKind::None, LaterForms::ByModel, 4},
      {"ST (A0) on ColdFire, which sets only data registers: a data word", {0x50, 0xD0, 0x12, 0x34}, M::ColdFire,
       FpuKind::None, LaterForms::ByModel, 2},
      {"an F-line word with no FPU", {0xF2, 0x00, 0x04, 0x22}, M::M68030, FpuKind::None, LaterForms::ByModel, 2},
      {"FADD.X FP1,FP2", {0xF2, 0x00, 0x05, 0x22, 0x4E, 0x71}, M::M68030, FpuKind::M68882, LaterForms::ByModel, 4},
      {"an MMU form: PFLUSHA", {0xF0, 0x00, 0x24, 0x00}, M::M68030, FpuKind::None, LaterForms::ByModel, 4},
      {"a ColdFire form: MOV3Q #1,D0", {0xA3, 0x40}, M::ColdFire, FpuKind::ColdFire, LaterForms::ByModel, 2},
      {"MOVE.L #imm,D0 cut short", {0x20, 0x3C, 0x12}, M::M68000, FpuKind::None, LaterForms::ByModel, 6},
      // MOVE.L ([bd,PC,D0.W],od),([bd,A0,D0.W],od), long displacements: 22 bytes.
      {"an instruction of 22 bytes",
       {0x21, 0xBB, 0x01, 0x33, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x33, 0x12, 0x34, 0x56, 0x78,
        0x9A, 0xBC, 0xDE, 0xF0, 0x4E, 0x71},
       M::M68020, FpuKind::None, LaterForms::ByModel, 22},
      {"one byte", {0x4E}, M::M68000, FpuKind::None, LaterForms::ByModel, 1},
      {"no bytes", {}, M::M68000, FpuKind::None, LaterForms::ByModel, 0},
      {"BFTST read as the 68030 does", {0xE8, 0xC0, 0x00, 0x08}, M::M68000, FpuKind::None, LaterForms::As68030, 4},
      {"a full-format index read as the 68030 does", {0x4A, 0x70, 0x01, 0x20, 0x12, 0x34}, M::M68000,
       FpuKind::None, LaterForms::As68030, 6},
  };
  // What an earlier decode could leave: every slot taken, a floating size,
  // bytes past any of the cases' lengths.
  DecodedInstruction earlier;
  // All four slots are taken, with operands of different kinds, so a decode that sets only the
  // slots it uses would leave something visible.
  earlier.operands = {Immediate{1}, AddrDisp{2, -4}, Sr{}, FpReg{3}};
  earlier.mnemonic = "EARLIER";
  earlier.address = 0xDEAD;
  // Any value but zero would serve: a byte not cleared behind the new instruction then differs
  // from the expected zero fill.
  earlier.bytes.fill(0xAA);
  earlier.length = 21;
  earlier.mnemonic_class = C::FLine;
  earlier.size = S::floating(S::kPacked);
  earlier.status = kStatusFpuUnsupported;
  for (const Into& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    const DecodedInstruction want =
        decode_instruction(c.bytes, c.bytes.size(), kAddr, c.model, c.fpu, c.later);
    // Holds the reference itself to a written-out number before it is used to judge the other
    // form.
    ASSERT_EQ(want.length, c.length);
    // The fresh record shows the plain result; the used one shows that nothing of the earlier
    // contents survives.
    for (const bool fresh : {true, false}) {
      SCOPED_TRACE(fresh ? "into a fresh record" : "into a used record");
      // A copy each time, so that every case starts from the same full record and not from what
      // the case before it left.
      DecodedInstruction into = fresh ? DecodedInstruction() : earlier;
      // There is no separate count of available bytes in this form: the span's own size is the
      // limit, which matches the full size passed for the reference.
      const std::size_t length = decode_instruction_into(into, c.bytes, kAddr, c.model, c.fpu, c.later);
      expect_same_record(into, want);
      // A caller may step by the returned length without opening the record, so it has to agree
      // with the field, including 1 and 0 for inputs too short to hold an opcode.
      EXPECT_EQ(length, want.length);
    }
  }
}

}  // namespace
