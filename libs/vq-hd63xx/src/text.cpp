/*
 * Turns decoded instructions into assembler text. Enumerators become names by indexing constant
 * arrays, operands are written according to their kind, and the instruction formatters join the
 * two in a plain, a column-aligned and a single-bit style. The single-bit style falls back to the
 * plain one whenever an instruction does not fit it.
 */
#include <fmt/format.h>

#include <array>
#include <bit>

#include "vq/hd63xx/hd63xx.hpp"

namespace vq::hd63xx {
namespace {

// Indexed by enumerator value, so the names must stand in exactly the order of Hd63Mnemonic.
constexpr std::array<std::string_view, kHd63MnemonicCount> kMnemonicNames{
    "NOP",  "TAP",  "TPA",  "CLV",  "SEV",  "CLC",  "SEC",  "CLI",  "SEI",  "INX",  "DEX",  "TAB",  "TBA",
    "SBA",  "CBA",  "ABA",  "ABX",  "TSX",  "TXS",  "INS",  "DES",  "XGDX", "SLP",  "DAA",  "LSRD", "ASLD",
    "MUL",  "PSHA", "PSHB", "PSHX", "PULA", "PULB", "PULX", "NEG",  "COM",  "LSR",  "ROR",  "ASR",  "ASL",
    "ROL",  "DEC",  "INC",  "TST",  "CLR",  "NEGA", "COMA", "LSRA", "RORA", "ASRA", "ASLA", "ROLA", "DECA",
    "INCA", "TSTA", "CLRA", "NEGB", "COMB", "LSRB", "RORB", "ASRB", "ASLB", "ROLB", "DECB", "INCB", "TSTB",
    "CLRB", "BRA",  "BRN",  "BHI",  "BLS",  "BCC",  "BCS",  "BNE",  "BEQ",  "BVC",  "BVS",  "BPL",  "BMI",
    "BGE",  "BLT",  "BGT",  "BLE",  "BSR",  "JMP",  "JSR",  "RTS",  "RTI",  "SWI",  "WAI",  "SUBA", "CMPA",
    "SBCA", "ANDA", "BITA", "LDAA", "STAA", "EORA", "ADCA", "ORAA", "ADDA", "SUBB", "CMPB", "SBCB", "ANDB",
    "BITB", "LDAB", "STAB", "EORB", "ADCB", "ORAB", "ADDB", "SUBD", "ADDD", "CPX",  "LDS",  "STS",  "LDD",
    "STD",  "LDX",  "STX",  "AIM",  "OIM",  "EIM",  "TIM",
};
// A list that is one name short would leave an empty last element and fail here; one name too many
// does not compile. The order in between has to be kept by hand.
static_assert(kMnemonicNames.back() == "TIM");
// Ties the count to the last enumerator, so a mnemonic added after TIM stops the build until names
// and count follow.
static_assert(static_cast<std::size_t>(Hd63Mnemonic::TIM) + 1 == kHd63MnemonicCount);

constexpr std::array<std::string_view, 9> kModeNames{"Inherent", "Imm8",     "Imm16",     "Direct",    "Extended",
                                                     "Indexed",  "Relative", "ImmDirect", "ImmIndexed"};
constexpr std::array<std::string_view, 7> kRegisterNames{"A", "B", "D", "X", "SP", "PC", "CCR"};

template <std::size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, std::size_t i) {
  // A value outside the enumeration gives a question mark instead of a read past the array.
  return i < N ? names[i] : std::string_view("?");
}

}  // namespace

std::string_view hd63_mnemonic_name(Hd63Mnemonic mnemonic) {
  return name_of(kMnemonicNames, static_cast<std::size_t>(mnemonic));
}
std::string_view hd63_mode_name(Hd63Mode mode) { return name_of(kModeNames, static_cast<std::size_t>(mode)); }
std::string_view hd63_register_name(Hd63Register reg) {
  return name_of(kRegisterNames, static_cast<std::size_t>(reg));
}

std::string fmt_hd63_operand(const Hd63Operand& operand) {
  using OperandKind = Hd63Operand::Kind;
  switch (operand.kind) {
    case OperandKind::None:
      return {};
    case OperandKind::Register:
      // For a register operand the value field holds the register's enumerator, not a number to
      // print.
      return std::string(hd63_register_name(static_cast<Hd63Register>(operand.value)));
    case OperandKind::Imm8:
      return fmt::format("#${:02X}", operand.value & 0xFF);
    case OperandKind::Imm16:
      return fmt::format("#${:04X}", operand.value);
    case OperandKind::Direct:
      return fmt::format("${:02X}", operand.value & 0xFF);
    case OperandKind::Extended:
    case OperandKind::Relative:
      // A branch shows its absolute target, not its displacement. The encoder accepts that form
      // again through its fallback from Extended to Relative.
      return fmt::format("${:04X}", operand.value);
    case OperandKind::Indexed:
      return fmt::format("${:02X},X", operand.value & 0xFF);
  }
  return {};
}

namespace {

std::string with_operands(std::string text, const Hd63Instruction& insn) {
  // Without a first operand the second is not looked at, and no trailing blank is added.
  if (insn.first.kind == Hd63Operand::Kind::None) return text;
  text += ' ';
  text += fmt_hd63_operand(insn.first);
  if (insn.second.kind != Hd63Operand::Kind::None) {
    text += ',';
    text += fmt_hd63_operand(insn.second);
  }
  return text;
}

}  // namespace

std::string fmt_hd63_instruction(const Hd63Instruction& insn) {
  return with_operands(std::string(hd63_mnemonic_name(insn.mnemonic)), insn);
}

std::string fmt_hd63_instruction_padded(const Hd63Instruction& insn) {
  if (insn.first.kind == Hd63Operand::Kind::None) return std::string(hd63_mnemonic_name(insn.mnemonic));
  // Names have at most four letters, so padding to five plus the blank from with_operands starts
  // every operand in the seventh column.
  return with_operands(fmt::format("{:<5}", hd63_mnemonic_name(insn.mnemonic)), insn);
}

// Writes a mask instruction that concerns exactly one bit with the bit's number: OIM #$08,$10
// becomes BSET 3,$10. The mask must be the first operand and the memory operand the second.
std::string fmt_hd63_instruction_bits(const Hd63Instruction& insn) {
  if (insn.first.kind != Hd63Operand::Kind::Imm8 || insn.second.kind == Hd63Operand::Kind::None) {
    return fmt_hd63_instruction(insn);
  }
  const auto mask = static_cast<std::uint8_t>(insn.first.value);
  std::string_view name;
  std::uint8_t bit_mask = mask;
  switch (insn.mnemonic) {
    case Hd63Mnemonic::OIM:
      name = "BSET";
      break;
    case Hd63Mnemonic::EIM:
      name = "BTGL";
      break;
    case Hd63Mnemonic::TIM:
      name = "BTST";
      break;
    case Hd63Mnemonic::AIM:
      // AIM clears the bits its mask leaves out: one clear bit is one bit.
      name = "BCLR";
      // For AIM #$FE the inverted mask is $01, so bit 0 is cleared. The cast drops the upper bits
      // that the inversion sets after promotion to int.
      bit_mask = static_cast<std::uint8_t>(~mask);
      break;
    default:
      return fmt_hd63_instruction(insn);
  }
  // No bit or several bits have no single number, so AIM #$FF stays as it is. With exactly one bit
  // set, the count of trailing zeros is its number, 0 to 7.
  if (std::popcount(bit_mask) != 1) return fmt_hd63_instruction(insn);
  return fmt::format("{} {},{}", name, std::countr_zero(bit_mask), fmt_hd63_operand(insn.second));
}

}  // namespace vq::hd63xx
