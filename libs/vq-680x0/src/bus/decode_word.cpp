// One opcode word to its packed decode summary.
#include "vq/m68k/decode_word.hpp"

#include <array>

#include "vq/m68k/decode.hpp"
#include "vq/m68k/model.hpp"

namespace vq::m68k {
namespace {

// Gives three operand tags the fixed numbers 31, 32 and 33, so the summary does not depend on
// where the enum places them; other tags pass through unchanged.
std::uint64_t operand_kind(const Operand& op) {
  switch (op.tag()) {
    case Operand::kAccExt01: return 32;
    case Operand::kAccExt23: return 33;
    case Operand::kMacRegHalf: return 31;
    default: return op.tag();
  }
}

}  // namespace

std::uint64_t decode_word(std::uint16_t opcode) {
  return decode_word_with(opcode, CpuModel::M68000, FpuKind::None);
}

std::uint64_t decode_word_with(std::uint16_t opcode, CpuModel model, FpuKind fpu) {
  // All bytes after the opcode stay zero, so any extension word the decoder asks for reads as 0.
  std::array<std::uint8_t, kMaxInstructionBytes> bytes{};
  bytes[0] = static_cast<std::uint8_t>(opcode >> 8);
  bytes[1] = static_cast<std::uint8_t>(opcode);
  const DecodedInstruction insn = decode_instruction(bytes, 0, model, fpu);
  // The size kind fills bits 0-7, the size code starts at bit 8, the status at 16, the two operand
  // kinds at 24 and 32, and the class at 40.
  return std::uint64_t{static_cast<std::uint8_t>(insn.size.kind)} |
         std::uint64_t{insn.size.code} << 8 |
         std::uint64_t{insn.status} << 16 |
         operand_kind(insn.operands[0]) << 24 |
         operand_kind(insn.operands[1]) << 32 |
         std::uint64_t{static_cast<std::uint8_t>(insn.mnemonic_class)} << 40;
}

}  // namespace vq::m68k
