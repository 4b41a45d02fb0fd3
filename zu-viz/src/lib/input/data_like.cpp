#include "input/data_like.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>


namespace zuviz {

namespace {

using vq::m68k::Operand;

constexpr std::uint8_t kNone = Operand::kEmptyTag;

bool one_of(std::string_view text, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

bool tag_in(std::uint8_t tag, std::initializer_list<std::uint8_t> tags) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// The control addressing modes: the ones that name memory without changing a
// register. An empty slot (255) lies above every tag and is never one of them.
bool is_control_mode(std::uint8_t tag) {
  return tag_in(tag, {Operand::kAddrInd, Operand::kAddrDisp, Operand::kAddrIdx, Operand::kAbsShort,
                      Operand::kAbsLong, Operand::kPcDisp, Operand::kPcIdx});
}

bool is_symbolic(std::uint8_t tag) {
  return tag_in(tag, {Operand::kSym, Operand::kSymPc, Operand::kSymBase});
}

// Instructions that may read through a PC-relative operand in the position
// the target rule looks at; every other instruction would write there.
constexpr std::array<std::string_view, 17> kPcTargetReaders = {
    "CMP",  "CHK",  "TST",  "LEA",  "PEA",  "JMP",  "JSR",  "CMPI", "CMPM",
    "CMP2", "CHK2", "BTST", "MULS", "MULU", "DIVS", "DIVU", "MOVEM"};

constexpr std::array<std::string_view, 9> kBitFieldMnemonics = {
    "BFEXTU", "BFEXTS", "BFTST", "BFEXT", "BFCHG", "BFCLR", "BFSET", "BFFFO", "BFINS"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view text) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

}  // namespace

bool is_data_like_insn(const vq::m68k::DecodedInstruction& insn) {
  const std::string_view text = insn.mnemonic;
  const std::string_view base = text.substr(0, text.find('.'));
  const std::uint8_t sz = size_code(insn);
  const std::uint8_t s = insn.operands[0].tag();
  const std::uint8_t d = insn.operands[1].tag();
  const std::uint8_t t = d != kNone ? d : s;  // the operand the instruction acts on

  if (text == "MOVE" && sz == kSizeByte && s == Operand::kAddrReg) return true;
  // A byte immediate fills the low byte of the word after the opcode; an
  // assembler writes the high byte as zero, or as $FF for a negative byte
  // that it sign-extends (GNU as: CMPI.B #-1 is $0C00,$FFFF). A word with
  // another high byte is no byte operation that any source gave.
  if (sz == kSizeByte && s == Operand::kImmediate && insn.length >= 4 &&
      !(insn.bytes[2] == 0 || (insn.bytes[2] == 0xFF && insn.bytes[3] >= 0x80)) &&
      one_of(base, {"ORI", "ANDI", "EORI", "ADDI", "SUBI", "CMPI", "MOVE", "ADD", "SUB", "AND", "OR", "CMP"})) {
    return true;
  }
  if (one_of(text, {"NEGX", "NBCD", "NEG", "NOT", "CLR", "TAS"}) && s == Operand::kAddrReg) {
    return true;
  }
  if (base == "TST" && t == Operand::kAddrReg && (sz == kSizeByte || sz > kSizeLong)) return true;
  if (one_of(text, {"ORI", "ANDI", "EORI", "ADDI", "SUBI"}) &&
      (d == Operand::kAddrReg || d == Operand::kImmediate)) {
    return true;
  }
  if ((t == Operand::kPcDisp || t == Operand::kPcIdx) && !listed(kPcTargetReaders, base)) {
    return true;
  }
  if (text == "CMPI" && (d == Operand::kAddrReg || d == Operand::kImmediate)) return true;
  if (one_of(base, {"LEA", "PEA", "JMP", "JSR"}) && !is_control_mode(s) && !is_control_mode(d)) {
    return true;
  }
  if (one_of(base, {"OR", "DIVS", "DIVU", "MULS", "MULU", "CHK"}) &&
      (s == Operand::kAddrReg || d == Operand::kAddrReg)) {
    return true;
  }
  // A word or long move from an address register is ordinary code, except
  // into the status register, which no program loads from an address register.
  if (text == "MOVE" && s == Operand::kAddrReg) return d == Operand::kSr || d == Operand::kCcr;
  if ((base == "ADDQ" || base == "SUBQ") && d == Operand::kAddrReg && sz == kSizeByte) return true;
  if (text == "MOVEM") {
    if (tag_in(d, {Operand::kAddrInd, Operand::kAddrPreDec, Operand::kAddrDisp, Operand::kAddrIdx,
                   Operand::kAbsShort, Operand::kAbsLong})) {
      return false;
    }
    if (d == Operand::kRegList) {
      return tag_in(s, {Operand::kDataReg, Operand::kRegPair, Operand::kAddrReg,
                        Operand::kAddrPreDec}) ||
             is_symbolic(s) || s >= Operand::kPcIdxEnc;
    }
    return true;
  }
  if (listed(kBitFieldMnemonics, base) &&
      (tag_in(s, {Operand::kAddrPostInc, Operand::kAddrPreDec}) ||
       tag_in(d, {Operand::kAddrPostInc, Operand::kAddrPreDec}))) {
    return true;
  }
  if (base == "FSAVE") {
    if (t == kNone) return true;
    return tag_in(t, {Operand::kDataReg, Operand::kRegPair, Operand::kAddrReg,
                      Operand::kAddrPostInc}) ||
           t >= Operand::kSym;
  }
  if (base == "FRESTORE") {
    if (t == kNone) return true;
    return tag_in(t, {Operand::kDataReg, Operand::kRegPair, Operand::kAddrReg,
                      Operand::kAddrPreDec}) ||
           is_symbolic(t) || t >= Operand::kPcIdxEnc;
  }
  return false;
}

std::optional<std::size_t> zero_immediate_logic_len(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  if (bytes[0] != 0x00 && bytes[0] != 0x02 && bytes[0] != 0x0A) return std::nullopt;
  const std::uint8_t mode = bytes[1];
  if (mode < 0x08) {
    if (bytes[3] == 0) return 4;
  } else if (mode >= 0x40 && mode <= 0x47) {
    if (bytes[2] == 0 && bytes[3] == 0) return 4;
  } else if (mode >= 0x80 && mode <= 0x87) {
    if (bytes.size() >= 6 && bytes[2] == 0 && bytes[3] == 0 && bytes[4] == 0 && bytes[5] == 0) {
      return 6;
    }
  }
  return std::nullopt;
}

}  // namespace zuviz
