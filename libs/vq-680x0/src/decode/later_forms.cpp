// The 68030's reading of the forms that the 68020 added, for a decoding
// model that lacks them.
#include <array>
#include <cstddef>
#include <utility>

#include "decode/class_tables.hpp"
#include "vq/m68k/decode.hpp"

namespace vq::m68k {
namespace {

using C = MnemonicClass;

// The rows the 68030 reads as a bit-field operation or a 32-bit multiply or
// divide, one per opcode pattern: the first-word test of every decode on a
// model that lacks them, so a few mask tests rather than a table.
constexpr bool later_class(C cls) { return cls == C::MulDivL || (cls >= C::Bfextu && cls <= C::Bfffo); }

constexpr std::size_t kLaterRowCount = [] {
  std::size_t n = 0;
  for (const InstructionForm& f : detail::rows::kRows) {
    if (later_class(f.cls) && f.models.has(CpuModel::M68030) && f.ext_mask == 0) ++n;
  }
  return n;
}();

// Rows that differ only in the extension word count once; those that select
// by it are represented by the ones that do not.
constexpr auto kLaterRows = [] {
  std::array<InstructionForm, kLaterRowCount + 4> t{};
  std::size_t n = 0;
  for (const InstructionForm& f : detail::rows::kRows) {
    if (!later_class(f.cls) || !f.models.has(CpuModel::M68030)) continue;
    bool seen = false;
    for (std::size_t i = 0; i < n; ++i) seen = seen || (t[i].match == f.match && t[i].mask == f.mask);
    if (!seen) t[n++] = f;
  }
  return std::pair{t, n};
}();

// For lines 4 and 14, by bits 11-6 of the word, the effective-address fields
// (bit n for bits 5-0 = n) that make a later form: one load per decode.
constexpr auto kLaterFields = [] {
  std::array<std::uint64_t, 128> t{};
  const auto& [rows, count] = kLaterRows;
  for (unsigned i = 0; i < t.size(); ++i) {
    const unsigned line = (i >> 6) != 0 ? 0xEu : 0x4u;
    for (unsigned field = 0; field < 64; ++field) {
      const auto word = static_cast<std::uint16_t>((line << 12) | ((i & 63u) << 6) | field);
      for (std::size_t r = 0; r < count; ++r) {
        if (rows[r].word_fits(word)) t[i] |= std::uint64_t{1} << field;
      }
    }
  }
  return t;
}();

bool later_form_by_first_word(std::uint16_t word) {
  const unsigned line = word >> 12;
  if (line != 0x4 && line != 0xE) return false;
  const unsigned i = (line == 0xE ? 64u : 0u) | ((word >> 6) & 63u);
  return ((kLaterFields[i] >> (word & 63u)) & 1u) != 0;
}

// Every later form lies on lines 4 and 14.
constexpr bool later_forms_on_lines_4_and_14() {
  const auto& [rows, count] = kLaterRows;
  for (std::size_t i = 0; i < count; ++i) {
    if ((rows[i].match >> 12) != 0x4 && (rows[i].match >> 12) != 0xE) return false;
  }
  return count > 0;
}
static_assert(later_forms_on_lines_4_and_14());

bool is_indexed(std::uint8_t tag) {
  return tag == Operand::kAddrIdx || tag == Operand::kPcIdx || tag == Operand::kPcIdxEnc;
}

// The families whose first operand, when an immediate, sits in the opcode
// word and reads no extension word: the quick forms, the traps, the shifts
// (the memory shift's implied count too).
bool immediate_in_opcode(C cls) {
  switch (class_facts(cls).effect) {
    case EffectKey::Shift:
    case EffectKey::ShiftX:
    case EffectKey::Quick:
    case EffectKey::Moveq: return true;
    default: return cls == C::Trap || cls == C::Bkpt || cls == C::Mov3q;
  }
}

// Byte offset, from the first extension word, at which the second operand's
// extension words start.
std::size_t second_extension_offset(const DecodedInstruction& insn) {
  const Operand& first = insn.operands[0];
  switch (first.tag()) {
    case Operand::kAddrDisp:
    case Operand::kAbsShort:
    case Operand::kAddrIdx:
    case Operand::kPcDisp:
    case Operand::kPcIdx:
    case Operand::kPcIdxEnc: return 4;
    case Operand::kAbsLong: return 6;
    case Operand::kImmediate:
      if (immediate_in_opcode(insn.mnemonic_class)) return 2;
      if (insn.size == InstructionSize::longword()) return 6;
      return first.get<Immediate>()->value < 0x10000 ? 4 : 6;
    default: return 2;
  }
}

// Whether an index extension word of the instruction is in the full format
// (bit 8 set), which only the 68020 and later understand.
bool has_full_format_index(const DecodedInstruction& insn, std::span<const std::uint8_t> bytes) {
  // MOVEM's register mask comes first.
  const std::size_t k = insn.mnemonic_class == C::Movem ? 2 : 0;
  if (is_indexed(insn.operands[0].tag()) && k + 3 < bytes.size() && (bytes[k + 2] & 1u) != 0) {
    return true;
  }
  if (!is_indexed(insn.operands[1].tag())) return false;
  const std::size_t at = k + second_extension_offset(insn);
  return at + 1 < bytes.size() && (bytes[at] & 1u) != 0;
}

// Out of line and rare: kept apart, the usual decode makes no frame for it.
[[gnu::noinline]] void redecode_as_68030(DecodedInstruction& insn, std::span<const std::uint8_t> bytes,
                                         std::uint32_t address, FpuKind fpu) {
  decode_instruction_into(insn, bytes, address, CpuModel::M68030, fpu);
}

}  // namespace

std::size_t decode_instruction_as_68030_into(DecodedInstruction& out, std::span<const std::uint8_t> bytes,
                                             std::uint32_t address, CpuModel model, FpuKind fpu) {
  const bool later_line = model != CpuModel::ColdFire && model != CpuModel::M68030 && bytes.size() >= 2;
  const bool by_first_word =
      later_line && later_form_by_first_word(static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]));
  const std::size_t length = decode_instruction_into(out, bytes, address, by_first_word ? CpuModel::M68030 : model, fpu);
  if (later_line && !by_first_word && has_full_format_index(out, bytes)) [[unlikely]] {
    redecode_as_68030(out, bytes, address, fpu);
    return out.length;
  }
  return length;
}

DecodedInstruction decode_instruction_as_68030(std::span<const std::uint8_t> bytes, std::size_t available,
                                               std::uint32_t address, CpuModel model, FpuKind fpu) {
  // One record, filled in place and returned by name.
  DecodedInstruction insn(DecodedInstruction::ToBeFilled{});
  decode_instruction_as_68030_into(insn, bytes.first(available < bytes.size() ? available : bytes.size()), address,
                                   model, fpu);
  return insn;
}

}  // namespace vq::m68k
