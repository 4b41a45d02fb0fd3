/*
 * Filters decoded instructions through a chain of refusals, each of which is enough to return
 * false; an instruction that meets none of them is accepted. Decoder status and data words are
 * checked first, so the later tests work on a complete record. Those compare the mnemonic with the
 * kinds of the first two operands, and some read the raw extension word for bits that must be
 * zero. MOVES has a helper of its own because its valid operands depend on the direction of the
 * move.
 */
#include "classify/credible_insn.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "input/data_like.hpp"
#include "input/decode_front.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using m::Operand;

bool one_of(std::string_view text, std::initializer_list<std::string_view> names) {
  return std::ranges::find(names, text) != names.end();
}

bool tag_in(std::uint8_t tag, std::initializer_list<std::uint8_t> tags) {
  return std::ranges::find(tags, tag) != tags.end();
}

// Instructions whose one operand may be an immediate.
bool takes_lone_immediate(std::string_view mn) {
  return mnemonic_begins(mn, "TST") ||
         one_of(mn, {"RTD", "TPF", "TRAP", "STOP", "BKPT", "LINEA", "STLDSR"});
}

// MOVE is not in the list, so an immediate MOVE into an address register is refused; the form for
// that is MOVEA.
bool takes_immediate_into_an(std::string_view mn) {
  return one_of(mn, {"ADDA", "SUBA", "CMPA", "MOVEA", "ADDQ", "SUBQ", "MOV3Q"});
}

bool is_shift_or_rotate(std::string_view mn) {
  return one_of(mn, {"ROL", "ROR", "ASL", "ASR", "LSL", "LSR", "ROXL", "ROXR"});
}

bool is_logic_or_arithmetic(std::string_view mn) {
  // Names match whole, so ADDA, ADDI and ADDQ do not count here, and both bare and sized spellings
  // have to be listed.
  return one_of(mn, {"OR", "OR.B", "OR.W", "OR.L", "ADD", "SUB", "AND", "EOR", "CMP",
                     "ADD.B", "ADD.W", "ADD.L", "SUB.B", "SUB.W", "SUB.L", "AND.B", "AND.W",
                     "AND.L", "EOR.B", "EOR.W", "EOR.L", "CMP.B", "CMP.W", "CMP.L"});
}

bool is_bitwise(std::string_view mn) {
  // Cuts the size suffix: AND.W becomes AND. Without a dot, find gives npos and substr keeps the
  // whole name.
  const std::string_view base = mn.substr(0, mn.find('.'));
  return one_of(base, {"AND", "OR", "EOR"});
}

bool is_pc_relative_or_immediate(std::uint8_t tag) {
  return tag_in(tag, {Operand::kPcDisp, Operand::kPcIdx, Operand::kImmediate});
}

bool is_memory_operand(std::uint8_t tag) {
  return tag_in(tag, {Operand::kAddrInd, Operand::kAddrPostInc, Operand::kAddrPreDec,
                      Operand::kAddrDisp, Operand::kAbsShort, Operand::kAbsLong});
}

bool is_register_operand(std::uint8_t tag) {
  return tag == Operand::kDataReg || tag == Operand::kAddrReg;
}

bool has_base_register(const Operand& op) {
  const auto* idx = op.get<m::AddrIdx>();
  return idx != nullptr && idx->an != m::kSuppressedBase;
}

// The first extension word, when the instruction has one.
std::uint16_t extension_word(const m::DecodedInstruction& insn) {
  // Big-endian, as the 68000 stores words: bytes $08 $01 give $0801. The caller must first check
  // that the instruction has at least four bytes.
  return static_cast<std::uint16_t>(insn.bytes[2] << 8 | insn.bytes[3]);
}

bool extension_bits_set(const m::DecodedInstruction& insn, std::uint16_t mask) {
  return insn.length > 3 && (extension_word(insn) & mask) != 0;
}

bool doubled_register_pair(const Operand& op) {
  const auto* pair = op.get<m::RegPair>();
  return pair != nullptr && pair->hi == pair->lo;
}

// Control register numbers that no processor of the family assigns.
bool unassigned_control_register(const Operand& op) {
  const auto* reg = op.get<m::CtrlReg>();
  // Clearing bit 11 folds $800 to $808 onto 0 to 8, so one comparison covers both ranges: $801
  // becomes 1 and passes, $009 stays 9 and is refused.
  return reg != nullptr && (reg->code & ~0x800u) > 8;
}

bool moves_is_malformed(const m::DecodedInstruction& insn) {
  const Operand& src = insn.operands[0];
  const std::uint8_t s = src.tag();
  const std::uint8_t d = insn.operands[1].tag();
  // The low eleven bits of the MOVES extension word are reserved as zero: $1800 passes, $1801 does
  // not.
  if (extension_bits_set(insn, 0x07FF)) return true;
  // This leans on the numeric order of the operand tags; renumbering them changes which sources
  // are refused.
  if (s > Operand::kAbsLong || s == Operand::kRegPair) return true;
  // MOVES runs between a register and memory, so each kind of source demands the other kind as
  // destination.
  if (is_memory_operand(s)) return !is_register_operand(d);
  if (is_register_operand(s)) {
    return !is_memory_operand(d) && !(d == Operand::kAddrIdx && has_base_register(insn.operands[1]));
  }
  if (s == Operand::kAddrIdx) return !has_base_register(src) || !is_register_operand(d);
  return false;
}

}  // namespace

bool is_credible_insn(const m::DecodedInstruction& insn) {
  const std::string_view mn = insn.mnemonic;
  const Operand& op0 = insn.operands[0];
  const Operand& op1 = insn.operands[1];
  const std::uint8_t s = op0.tag();
  const std::uint8_t d = op1.tag();

  // A raw word makes the record data, except the register mask of an FPU
  // control-register move, which code moving FPCR always has (CAS and CAS2
  // keep theirs as data: words of data decode to them far more often than
  // code uses them).
  const bool raw = s == Operand::kRawWord || d == Operand::kRawWord;
  if (insn.status != m::kStatusComplete || insn.length == 0 || insn.holds_data_word() ||
      (raw && insn.mnemonic_class != m::MnemonicClass::FLine)) {
    return false;
  }
  if (op1.empty() && s == Operand::kImmediate && !takes_lone_immediate(mn)) return false;
  // LINK has its displacement as the second operand; elsewhere that place is a destination, which
  // an immediate cannot be.
  if (d == Operand::kImmediate && !mnemonic_is(mn, "LINK")) return false;
  if (s == Operand::kImmediate && d == Operand::kAddrReg && !takes_immediate_into_an(mn)) {
    return false;
  }
  // NBCD writes its result back to its operand, so the operand must be one that can be written as
  // data.
  if (mnemonic_is(mn, "NBCD") && tag_in(s, {Operand::kAddrReg, Operand::kPcDisp, Operand::kPcIdx,
                                 Operand::kImmediate})) {
    return false;
  }
  if (mnemonic_is(mn, "MOV3Q") && is_pc_relative_or_immediate(d)) return false;
  if (is_logic_or_arithmetic(mn)) {
    if (is_pc_relative_or_immediate(d)) return false;
    if (s == Operand::kAddrReg) {
      // Logic operations have no address-register source; byte arithmetic
      // cannot read one.
      if (is_bitwise(mn)) return false;
      if (one_of(mn, {"ADD.B", "SUB.B", "CMP.B"})) return false;
      // A bare mnemonic does not show its size, so the size is taken from the instruction.
      if (one_of(mn, {"ADD", "SUB", "CMP"}) && size_code(insn) == kSizeByte) return false;
    }
  }
  if (mnemonic_is(mn, "MOVE") && d == Operand::kAddrReg &&
      (size_code(insn) == kSizeByte || size_code(insn) == kSizeWord)) {
    return false;
  }
  if (is_data_like_insn(insn)) return false;
  if (d == Operand::kAddrReg && is_shift_or_rotate(mn)) return false;
  if (mnemonic_is(mn, "CHK2") || mnemonic_is(mn, "CMP2")) {
    // Both instructions read a pair of bounds from memory, so a register or an immediate cannot be
    // the source, nor can the modes that step the address.
    if (tag_in(s, {Operand::kDataReg, Operand::kAddrReg, Operand::kAddrPostInc,
                   Operand::kAddrPreDec, Operand::kImmediate})) {
      return false;
    }
    if (mnemonic_is(mn, "CHK2") && (s == Operand::kPcDisp || s == Operand::kPcIdx)) return false;
    if (extension_bits_set(insn, 0x07FF)) return false;
  }
  if (one_of(mn, {"MULS.L", "MULU.L", "DIVS.L", "DIVU.L", "DIVSL.L", "DIVUL.L"}) &&
      insn.length > 3) {
    // Bits 3 to 9 of this extension word are reserved as zero. $1C02 & $03F8 is 0 and passes;
    // $1C0A leaves $0008 and is refused.
    if (extension_bits_set(insn, 0x03F8)) return false;
    if (doubled_register_pair(op0) || doubled_register_pair(op1)) return false;
  }
  if (one_of(mn, {"MOVES", "MOVES.B", "MOVES.W", "MOVES.L"}) && moves_is_malformed(insn)) {
    return false;
  }
  if (unassigned_control_register(op0) || unassigned_control_register(op1)) return false;
  if (mnemonic_is(mn, "PACK") || mnemonic_is(mn, "UNPK")) {
    const bool registers = s == Operand::kDataReg && d == Operand::kDataReg;
    const bool predecrement = s == Operand::kAddrPreDec && d == Operand::kAddrPreDec;
    if (!registers && !predecrement) return false;
  }
  return true;
}

}  // namespace zuviz
