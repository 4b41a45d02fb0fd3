// The family's opcode table: one entry per opcode byte, as data.
#include <array>

#include "vq/hd63xx/hd63xx.hpp"

namespace vq::hd63xx {
namespace {

using enum Hd63Mode;
using enum Hd63Mnemonic;

// Builds the row of a defined opcode from arguments in the order in which the table reads. The
// first argument is the part class: 0 for the whole family, 1 for the AIM, OIM, EIM and TIM group,
// 2 for SLP and 3 for XGDX. The opcode is written out although the position in the table already
// implies it, so that the compiler can compare the two. Operand length is not given here, since it
// follows from the mode.
constexpr Hd63Opcode D(std::uint8_t part_class, Hd63Mode mode, Hd63Mnemonic mnemonic, std::uint8_t opcode,
                       std::uint8_t cycles) {
  return {part_class, mode, mnemonic, opcode, cycles};
}
// Builds the row of a byte that is no instruction. Inherent, NOP and the zero cycle count are only
// fillers; the class is what marks the row, and it has to be tested before any other field is
// used, or the byte would pass for a one-byte NOP. The decoder does so, and the list of defined
// opcodes leaves these rows out. The row still needs its own opcode value, because the position
// check below covers all 256 rows.
constexpr Hd63Opcode U(std::uint8_t opcode) { return {kHd63ClassUndefined, Inherent, NOP, opcode, 0}; }

// Mnemonic, mode and cycle count of every opcode; a class other than 0
// marks the instructions that only some parts of the family have.
constexpr std::array<Hd63Opcode, 256> kTable{{
    // $0x
    U(0x00),
    D(0, Inherent, NOP, 0x01, 1),
    U(0x02),
    U(0x03),
    D(0, Inherent, LSRD, 0x04, 1),
    D(0, Inherent, ASLD, 0x05, 1),
    D(0, Inherent, TAP, 0x06, 1),
    D(0, Inherent, TPA, 0x07, 1),
    D(0, Inherent, INX, 0x08, 1),
    D(0, Inherent, DEX, 0x09, 1),
    D(0, Inherent, CLV, 0x0A, 1),
    D(0, Inherent, SEV, 0x0B, 1),
    D(0, Inherent, CLC, 0x0C, 1),
    D(0, Inherent, SEC, 0x0D, 1),
    D(0, Inherent, CLI, 0x0E, 1),
    D(0, Inherent, SEI, 0x0F, 1),
    // $1x
    D(0, Inherent, SBA, 0x10, 1),
    D(0, Inherent, CBA, 0x11, 1),
    U(0x12),
    U(0x13),
    U(0x14),
    U(0x15),
    D(0, Inherent, TAB, 0x16, 1),
    D(0, Inherent, TBA, 0x17, 1),
    D(3, Inherent, XGDX, 0x18, 2),
    D(0, Inherent, DAA, 0x19, 2),
    D(2, Inherent, SLP, 0x1A, 4),
    D(0, Inherent, ABA, 0x1B, 1),
    U(0x1C),
    U(0x1D),
    U(0x1E),
    U(0x1F),
    // $2x
    D(0, Relative, BRA, 0x20, 3),
    D(0, Relative, BRN, 0x21, 3),
    D(0, Relative, BHI, 0x22, 3),
    D(0, Relative, BLS, 0x23, 3),
    D(0, Relative, BCC, 0x24, 3),
    D(0, Relative, BCS, 0x25, 3),
    D(0, Relative, BNE, 0x26, 3),
    D(0, Relative, BEQ, 0x27, 3),
    D(0, Relative, BVC, 0x28, 3),
    D(0, Relative, BVS, 0x29, 3),
    D(0, Relative, BPL, 0x2A, 3),
    D(0, Relative, BMI, 0x2B, 3),
    D(0, Relative, BGE, 0x2C, 3),
    D(0, Relative, BLT, 0x2D, 3),
    D(0, Relative, BGT, 0x2E, 3),
    D(0, Relative, BLE, 0x2F, 3),
    // $3x
    D(0, Inherent, TSX, 0x30, 1),
    D(0, Inherent, INS, 0x31, 1),
    D(0, Inherent, PULA, 0x32, 3),
    D(0, Inherent, PULB, 0x33, 3),
    D(0, Inherent, DES, 0x34, 1),
    D(0, Inherent, TXS, 0x35, 1),
    D(0, Inherent, PSHA, 0x36, 4),
    D(0, Inherent, PSHB, 0x37, 4),
    D(0, Inherent, PULX, 0x38, 4),
    D(0, Inherent, RTS, 0x39, 5),
    D(0, Inherent, ABX, 0x3A, 1),
    D(0, Inherent, RTI, 0x3B, 10),
    D(0, Inherent, PSHX, 0x3C, 5),
    D(0, Inherent, MUL, 0x3D, 7),
    D(0, Inherent, WAI, 0x3E, 9),
    D(0, Inherent, SWI, 0x3F, 12),
    // $4x
    D(0, Inherent, NEGA, 0x40, 1),
    U(0x41),
    U(0x42),
    D(0, Inherent, COMA, 0x43, 1),
    D(0, Inherent, LSRA, 0x44, 1),
    U(0x45),
    D(0, Inherent, RORA, 0x46, 1),
    D(0, Inherent, ASRA, 0x47, 1),
    D(0, Inherent, ASLA, 0x48, 1),
    D(0, Inherent, ROLA, 0x49, 1),
    D(0, Inherent, DECA, 0x4A, 1),
    U(0x4B),
    D(0, Inherent, INCA, 0x4C, 1),
    D(0, Inherent, TSTA, 0x4D, 1),
    U(0x4E),
    D(0, Inherent, CLRA, 0x4F, 1),
    // $5x
    D(0, Inherent, NEGB, 0x50, 1),
    U(0x51),
    U(0x52),
    D(0, Inherent, COMB, 0x53, 1),
    D(0, Inherent, LSRB, 0x54, 1),
    U(0x55),
    D(0, Inherent, RORB, 0x56, 1),
    D(0, Inherent, ASRB, 0x57, 1),
    D(0, Inherent, ASLB, 0x58, 1),
    D(0, Inherent, ROLB, 0x59, 1),
    D(0, Inherent, DECB, 0x5A, 1),
    U(0x5B),
    D(0, Inherent, INCB, 0x5C, 1),
    D(0, Inherent, TSTB, 0x5D, 1),
    U(0x5E),
    D(0, Inherent, CLRB, 0x5F, 1),
    // $6x
    D(0, Indexed, NEG, 0x60, 6),
    D(1, ImmIndexed, AIM, 0x61, 7),
    D(1, ImmIndexed, OIM, 0x62, 7),
    D(0, Indexed, COM, 0x63, 6),
    D(0, Indexed, LSR, 0x64, 6),
    D(1, ImmIndexed, EIM, 0x65, 7),
    D(0, Indexed, ROR, 0x66, 6),
    D(0, Indexed, ASR, 0x67, 6),
    D(0, Indexed, ASL, 0x68, 6),
    D(0, Indexed, ROL, 0x69, 6),
    D(0, Indexed, DEC, 0x6A, 6),
    D(1, ImmIndexed, TIM, 0x6B, 5),
    D(0, Indexed, INC, 0x6C, 6),
    D(0, Indexed, TST, 0x6D, 4),
    D(0, Indexed, JMP, 0x6E, 3),
    D(0, Indexed, CLR, 0x6F, 5),
    // $7x
    D(0, Extended, NEG, 0x70, 6),
    D(1, ImmDirect, AIM, 0x71, 6),
    D(1, ImmDirect, OIM, 0x72, 6),
    D(0, Extended, COM, 0x73, 6),
    D(0, Extended, LSR, 0x74, 6),
    D(1, ImmDirect, EIM, 0x75, 6),
    D(0, Extended, ROR, 0x76, 6),
    D(0, Extended, ASR, 0x77, 6),
    D(0, Extended, ASL, 0x78, 6),
    D(0, Extended, ROL, 0x79, 6),
    D(0, Extended, DEC, 0x7A, 6),
    D(1, ImmDirect, TIM, 0x7B, 4),
    D(0, Extended, INC, 0x7C, 6),
    D(0, Extended, TST, 0x7D, 4),
    D(0, Extended, JMP, 0x7E, 3),
    D(0, Extended, CLR, 0x7F, 5),
    // $8x
    D(0, Imm8, SUBA, 0x80, 2),
    D(0, Imm8, CMPA, 0x81, 2),
    D(0, Imm8, SBCA, 0x82, 2),
    D(0, Imm16, SUBD, 0x83, 3),
    D(0, Imm8, ANDA, 0x84, 2),
    D(0, Imm8, BITA, 0x85, 2),
    D(0, Imm8, LDAA, 0x86, 2),
    U(0x87),
    D(0, Imm8, EORA, 0x88, 2),
    D(0, Imm8, ADCA, 0x89, 2),
    D(0, Imm8, ORAA, 0x8A, 2),
    D(0, Imm8, ADDA, 0x8B, 2),
    D(0, Imm16, CPX, 0x8C, 3),
    D(0, Relative, BSR, 0x8D, 5),
    D(0, Imm16, LDS, 0x8E, 3),
    U(0x8F),
    // $9x
    D(0, Direct, SUBA, 0x90, 3),
    D(0, Direct, CMPA, 0x91, 3),
    D(0, Direct, SBCA, 0x92, 3),
    D(0, Direct, SUBD, 0x93, 4),
    D(0, Direct, ANDA, 0x94, 3),
    D(0, Direct, BITA, 0x95, 3),
    D(0, Direct, LDAA, 0x96, 3),
    D(0, Direct, STAA, 0x97, 3),
    D(0, Direct, EORA, 0x98, 3),
    D(0, Direct, ADCA, 0x99, 3),
    D(0, Direct, ORAA, 0x9A, 3),
    D(0, Direct, ADDA, 0x9B, 3),
    D(0, Direct, CPX, 0x9C, 4),
    D(0, Direct, JSR, 0x9D, 5),
    D(0, Direct, LDS, 0x9E, 4),
    D(0, Direct, STS, 0x9F, 4),
    // $Ax
    D(0, Indexed, SUBA, 0xA0, 4),
    D(0, Indexed, CMPA, 0xA1, 4),
    D(0, Indexed, SBCA, 0xA2, 4),
    D(0, Indexed, SUBD, 0xA3, 5),
    D(0, Indexed, ANDA, 0xA4, 4),
    D(0, Indexed, BITA, 0xA5, 4),
    D(0, Indexed, LDAA, 0xA6, 4),
    D(0, Indexed, STAA, 0xA7, 4),
    D(0, Indexed, EORA, 0xA8, 4),
    D(0, Indexed, ADCA, 0xA9, 4),
    D(0, Indexed, ORAA, 0xAA, 4),
    D(0, Indexed, ADDA, 0xAB, 4),
    D(0, Indexed, CPX, 0xAC, 5),
    D(0, Indexed, JSR, 0xAD, 5),
    D(0, Indexed, LDS, 0xAE, 5),
    D(0, Indexed, STS, 0xAF, 5),
    // $Bx
    D(0, Extended, SUBA, 0xB0, 4),
    D(0, Extended, CMPA, 0xB1, 4),
    D(0, Extended, SBCA, 0xB2, 4),
    D(0, Extended, SUBD, 0xB3, 5),
    D(0, Extended, ANDA, 0xB4, 4),
    D(0, Extended, BITA, 0xB5, 4),
    D(0, Extended, LDAA, 0xB6, 4),
    D(0, Extended, STAA, 0xB7, 4),
    D(0, Extended, EORA, 0xB8, 4),
    D(0, Extended, ADCA, 0xB9, 4),
    D(0, Extended, ORAA, 0xBA, 4),
    D(0, Extended, ADDA, 0xBB, 4),
    D(0, Extended, CPX, 0xBC, 5),
    D(0, Extended, JSR, 0xBD, 6),
    D(0, Extended, LDS, 0xBE, 5),
    D(0, Extended, STS, 0xBF, 5),
    // $Cx
    D(0, Imm8, SUBB, 0xC0, 2),
    D(0, Imm8, CMPB, 0xC1, 2),
    D(0, Imm8, SBCB, 0xC2, 2),
    D(0, Imm16, ADDD, 0xC3, 3),
    D(0, Imm8, ANDB, 0xC4, 2),
    D(0, Imm8, BITB, 0xC5, 2),
    D(0, Imm8, LDAB, 0xC6, 2),
    U(0xC7),
    D(0, Imm8, EORB, 0xC8, 2),
    D(0, Imm8, ADCB, 0xC9, 2),
    D(0, Imm8, ORAB, 0xCA, 2),
    D(0, Imm8, ADDB, 0xCB, 2),
    D(0, Imm16, LDD, 0xCC, 3),
    U(0xCD),
    D(0, Imm16, LDX, 0xCE, 3),
    U(0xCF),
    // $Dx
    D(0, Direct, SUBB, 0xD0, 3),
    D(0, Direct, CMPB, 0xD1, 3),
    D(0, Direct, SBCB, 0xD2, 3),
    D(0, Direct, ADDD, 0xD3, 4),
    D(0, Direct, ANDB, 0xD4, 3),
    D(0, Direct, BITB, 0xD5, 3),
    D(0, Direct, LDAB, 0xD6, 3),
    D(0, Direct, STAB, 0xD7, 3),
    D(0, Direct, EORB, 0xD8, 3),
    D(0, Direct, ADCB, 0xD9, 3),
    D(0, Direct, ORAB, 0xDA, 3),
    D(0, Direct, ADDB, 0xDB, 3),
    D(0, Direct, LDD, 0xDC, 4),
    D(0, Direct, STD, 0xDD, 4),
    D(0, Direct, LDX, 0xDE, 4),
    D(0, Direct, STX, 0xDF, 4),
    // $Ex
    D(0, Indexed, SUBB, 0xE0, 4),
    D(0, Indexed, CMPB, 0xE1, 4),
    D(0, Indexed, SBCB, 0xE2, 4),
    D(0, Indexed, ADDD, 0xE3, 5),
    D(0, Indexed, ANDB, 0xE4, 4),
    D(0, Indexed, BITB, 0xE5, 4),
    D(0, Indexed, LDAB, 0xE6, 4),
    D(0, Indexed, STAB, 0xE7, 4),
    D(0, Indexed, EORB, 0xE8, 4),
    D(0, Indexed, ADCB, 0xE9, 4),
    D(0, Indexed, ORAB, 0xEA, 4),
    D(0, Indexed, ADDB, 0xEB, 4),
    D(0, Indexed, LDD, 0xEC, 5),
    D(0, Indexed, STD, 0xED, 5),
    D(0, Indexed, LDX, 0xEE, 5),
    D(0, Indexed, STX, 0xEF, 5),
    // $Fx
    D(0, Extended, SUBB, 0xF0, 4),
    D(0, Extended, CMPB, 0xF1, 4),
    D(0, Extended, SBCB, 0xF2, 4),
    D(0, Extended, ADDD, 0xF3, 5),
    D(0, Extended, ANDB, 0xF4, 4),
    D(0, Extended, BITB, 0xF5, 4),
    D(0, Extended, LDAB, 0xF6, 4),
    D(0, Extended, STAB, 0xF7, 4),
    D(0, Extended, EORB, 0xF8, 4),
    D(0, Extended, ADCB, 0xF9, 4),
    D(0, Extended, ORAB, 0xFA, 4),
    D(0, Extended, ADDB, 0xFB, 4),
    D(0, Extended, LDD, 0xFC, 5),
    D(0, Extended, STD, 0xFD, 5),
    D(0, Extended, LDX, 0xFE, 5),
    D(0, Extended, STX, 0xFF, 5),
}};

// Counted from the table at compile time, because the array below needs its size as a constant.
// Rows that only some parts have are counted too; only the undefined ones are not.
constexpr std::size_t kDefinedCount = [] {
  std::size_t n = 0;
  for (const auto& e : kTable) n += e.part_class != kHd63ClassUndefined ? 1 : 0;
  return n;
}();
// A fixed expectation that catches a row marked defined or undefined by accident: 256 rows less 26
// undefined ones leave 230. When a row really changes between U and D, this number has to change
// with it.
static_assert(kDefinedCount == 230);

// The defined rows packed together without gaps, for callers that search or list instructions.
// Ascending opcode order is kept, but a position here is not an opcode: $01 is the first defined
// byte, so NOP sits at index 0. Lookups by opcode byte therefore need the full table. The rows are
// copies made at compile time, so a change to the full table carries over by itself.
constexpr auto kDefined = [] {
  std::array<Hd63Opcode, kDefinedCount> out{};
  std::size_t n = 0;
  for (const auto& e : kTable) {
    // The same condition as in the count above; the two must stay alike. If this one let more rows
    // through, the write would run past the array, which the compiler rejects in a constant
    // expression. If it let fewer through, default rows would be left at the end.
    if (e.part_class != kHd63ClassUndefined) out[n++] = e;
  }
  return out;
}();

// Tells whether every row stands at the index equal to its opcode. The decoder indexes the table
// with the raw byte and takes mode and mnemonic from the row it finds, without comparing the
// opcode again, so it depends on this.
constexpr bool table_is_indexed_by_opcode() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    // One misplaced row is enough to fail. With the INX and DEX rows swapped, index 8 would hold
    // opcode 9; a row listed twice would shift all rows after it by one.
    if (kTable[i].opcode != i) return false;
  }
  return true;
}
// Turns a wrong row order into a build error. It covers position only: a wrong cycle count, mode
// or mnemonic in the right place still compiles, so those fields need care when a row is edited.
static_assert(table_is_indexed_by_opcode());

}  // namespace

// The fixed extent of 256 is part of the type, so any 8-bit value is a valid index and needs no
// range check. Undefined rows are included, which means callers have to look at the class first.
// The span refers to a constant with static lifetime and stays valid for the whole run.
std::span<const Hd63Opcode, 256> hd63_opcode_table() { return kTable; }
// This view has no undefined rows, but it still has those that belong to certain parts only, such
// as SLP and XGDX. A caller working for one part has to filter with hd63_class_allowed, as the
// encoder's lookup does. The length is known only through the span's size, and the data lives as
// long as the program.
std::span<const Hd63Opcode> hd63_defined_opcodes() { return kDefined; }

}  // namespace vq::hd63xx
