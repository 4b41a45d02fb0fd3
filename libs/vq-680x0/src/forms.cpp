/*
 * Answers questions about 68000-family instructions from one shared table of rows: which row a
 * word fits, how long and how wide the form is, how it is spelled, and what it does to flow and
 * condition codes. A lookup starts either from raw words and a CPU model, through
 * detail::first_row, or from a decoded record, through form_of, which rebuilds the words from the
 * record's bytes and searches only the rows of its class. Size, length and spelling are then read
 * from the chosen row together with the same opcode word. The two arrays indexed by class byte are
 * computed from the rows at compile time, so no function here depends on an earlier call.
 */
#include "vq/m68k/forms.hpp"

#include <type_traits>
#include <variant>

#include "vq/m68k/fpu.hpp"

#include "decode/form_table.hpp"
#include "decode/form_names.hpp"

namespace vq::m68k {
namespace {

using detail::rows::kRows;

// A size that is not an integer size gives 0, which the length code treats like every width other
// than 4: an immediate then takes one extension word.
constexpr unsigned size_bytes(InstructionSize size) {
  if (size.kind != SizeKind::Integer) return 0;
  return size.code == InstructionSize::kByte ? 1u : size.code == InstructionSize::kWord ? 2u : 4u;
}

// Extension bytes of an addressing mode with a brief index word; an
// immediate of `operand_bytes` 4 takes two words, any other one.
constexpr unsigned ea_extension_bytes(unsigned mode, unsigned reg, unsigned operand_bytes) {
  // Both fields are masked here, so callers may pass the opcode word merely shifted. Mode 7 has no
  // register of its own; its register field picks absolute short (0), absolute long (1),
  // PC-relative (2), PC indexed (3) or immediate (4).
  switch (mode & 7u) {
    case 5:
    case 6: return 2;
    case 7: break;
    default: return 0;
  }
  switch (reg & 7u) {
    case 0:
    case 2:
    case 3: return 2;
    case 1: return 4;
    case 4: return operand_bytes == 4 ? 4 : 2;
    default: return 0;
  }
}

// Address-register indexed and PC indexed are the modes whose index word can, from the 68020 on,
// announce further displacement words. Their length therefore cannot be read from the opcode word
// alone.
constexpr bool indexed(unsigned mode, unsigned reg) {
  return (mode & 7u) == 6 || ((mode & 7u) == 7 && (reg & 7u) == 3);
}

constexpr bool has_shape(const InstructionForm& form, OperandShape shape) {
  for (OperandShape s : form.operands) {
    if (s == shape) return true;
  }
  return false;
}

// Whether an index word of the form's operands may make the length longer
// than form_length says.
bool has_index(const InstructionForm& form, std::uint16_t word) {
  if (has_shape(form, OperandShape::Ea) && indexed(word >> 3, word)) return true;
  // A MOVE destination holds its fields the other way round from a source: the mode in bits 8-6,
  // the register in bits 11-9.
  return has_shape(form, OperandShape::EaMoveDest) && indexed(word >> 6, word >> 9);
}

// With by_ext false the answer is the row that first_row finds, whatever extension word that row
// asks for. With it true, that row is only where the scan begins. The scan runs to the end of the
// rows for the word's top four bits, so a later row that shares the opcode word but wants another
// extension word can be chosen.
const InstructionForm* first_fit(std::uint16_t word, std::uint16_t ext, CpuModel model, bool by_ext) {
  const std::size_t first = detail::first_row(word, model);
  if (first >= kRows.size()) return nullptr;
  if (!by_ext) return &kRows[first];
  const detail::rows::LineRange& r = detail::rows::kLineRows[word >> 12];
  for (std::size_t i = first; i < r.end; ++i) {
    const InstructionForm& f = kRows[i];
    if (f.models.has(model) && f.word_fits(word) && f.ext_fits(ext)) return &f;
  }
  return nullptr;
}

}  // namespace

std::span<const InstructionForm> instruction_forms() { return kRows; }

const InstructionForm* form_of_word(std::uint16_t word, CpuModel model) {
  // The 0 is not compared with anything, since by_ext is false.
  return first_fit(word, 0, model, false);
}

const InstructionForm* form_of_words(std::uint16_t word, std::uint16_t ext, CpuModel model) {
  return first_fit(word, ext, model, true);
}

MnemonicClass classify_by_forms(std::uint16_t word, CpuModel model) {
  const std::size_t i = detail::first_row(word, model);
  return i < kRows.size() ? kRows[i].cls : MnemonicClass::Illegal;
}

// No CPU model takes part here. The record's class picks the range of rows, and the opcode word,
// the extension word and the length decide among them; the first row to pass wins, so row order
// matters. Incomplete records and records shorter than one word have no form.
const InstructionForm* form_of(const DecodedInstruction& insn) {
  if (insn.status != kStatusComplete || insn.length < 2) return nullptr;
  const auto word = static_cast<std::uint16_t>((insn.bytes[0] << 8) | insn.bytes[1]);
  const auto ext = static_cast<std::uint16_t>((insn.bytes[2] << 8) | insn.bytes[3]);
  const auto cls = static_cast<std::size_t>(insn.mnemonic_class);
  if (cls >= kMnemonicClassCount) return nullptr;
  const detail::rows::LineRange& r = detail::rows::kLineClassRows[word >> 12][cls];
  for (std::size_t i = r.begin; i < r.end; ++i) {
    const InstructionForm& f = kRows[i];
    if (f.cls != insn.mnemonic_class || f.models.bits == 0 || !f.word_fits(word) || !f.ext_fits(ext)) {
      continue;
    }
    const auto length = form_length(f, word);
    // A row whose length is unknown passes. Otherwise the lengths must agree, except that an
    // indexed operand may make the record longer: a row counted as 4 bytes with one brief index
    // word still matches a record of 8 bytes, but never one of 2.
    if (length && *length != insn.length && !(has_index(f, word) && *length < insn.length)) continue;
    return &f;
  }
  return nullptr;
}

InstructionSize form_size(const InstructionForm& form, std::uint16_t word) {
  switch (form.size) {
    case SizeRule::Byte: return InstructionSize::byte();
    case SizeRule::Word: return InstructionSize::word();
    case SizeRule::Long: return InstructionSize::longword();
    case SizeRule::Standard: {
      // The size field sits in bits 7-6 and is used directly as the size code. For example 0x4A40
      // yields 1, a word; the value 3 is no size in this field and yields none.
      const unsigned s = (word >> 6) & 3u;
      return s == 3 ? InstructionSize::none() : InstructionSize::integer(static_cast<std::uint8_t>(s));
    }
    case SizeRule::None:
    case SizeRule::ByDecoder: break;
  }
  return InstructionSize::none();
}

// The result is an empty view for rows spelled by the decoder, so a caller has to be ready for a
// form without a name here. For the condition families, bits 11-8 of the opcode word index the
// name table.
std::string_view form_mnemonic(const InstructionForm& form, std::uint16_t word, std::uint16_t ext) {
  const unsigned cc = (word >> 8) & 15u;
  switch (form.spelling) {
    case Spelling::Fixed: return form.mnemonic;
    case Spelling::Branch: return detail::kBccNames[cc];
    case Spelling::DecrementBranch: return detail::kDbccNames[cc];
    case Spelling::Set: return detail::kSccNames[cc];
    case Spelling::TrapOnCondition: return detail::kTrapccNames[cc];
    case Spelling::DivideLong: {
      // Dr:Dq with a 32-bit dividend names its remainder register apart.
      const bool wide = (ext & 0x0400) != 0;
      const bool same = ((ext >> 12) & 7u) == (ext & 7u);
      // Bit 10 of the extension word marks a 64-bit dividend. With it clear, 0x1001 names register
      // 1 twice and keeps the plain mnemonic, while 0x1002 names registers 1 and 2 and takes the
      // alternative.
      return wide || same ? form.mnemonic : form.alternative;
    }
    case Spelling::ByDecoder: break;
  }
  return {};
}

// Adds the opcode word, the fixed extension words and whatever each operand needs. A Long row with
// Ea and EaMoveDest operands and no ext_words, given 0x23FC, comes to 2 + 4 for the immediate + 4
// for the absolute long address = 10. An index word counts as 2 bytes, so for indexed operands the
// result is a minimum.
std::optional<unsigned> form_length(const InstructionForm& form, std::uint16_t word) {
  unsigned length = 2 + 2u * form.ext_words;
  const unsigned operand_bytes = size_bytes(form_size(form, word));
  for (OperandShape s : form.operands) {
    switch (s) {
      case OperandShape::Imm: length += operand_bytes == 4 ? 4 : 2; break;
      case OperandShape::ImmByte:
      case OperandShape::ImmWord:
      case OperandShape::Disp16:
      case OperandShape::BranchWord:
      case OperandShape::AnDisp0: length += 2; break;
      case OperandShape::ImmLong:
      case OperandShape::BranchLong:
      case OperandShape::AbsLong: length += 4; break;
      case OperandShape::Ea:
        // A nonzero ea_bytes overrides the operation size, which matters only when the operand is
        // an immediate.
        length += ea_extension_bytes(word >> 3, word, form.ea_bytes != 0 ? form.ea_bytes : operand_bytes);
        break;
      case OperandShape::EaMoveDest: length += ea_extension_bytes(word >> 6, word >> 9, operand_bytes); break;
      case OperandShape::MacExt:
      case OperandShape::MmuExt:
      // The opcode word does not settle the length of these shapes, so there is no answer, and
      // form_of then accepts the record's own length.
      case OperandShape::FpuExt: return std::nullopt;
      default: break;
    }
  }
  return length;
}

namespace {

// FMOVE among the floating-point forms: operation 0 from a register or the
// effective address (not the ROM constants of FMOVECR), a store, or one
// control register moved. The record decoded on its own unit; the fullest
// unit on the fullest addressing reads it the same way.
bool is_fpu_move(const DecodedInstruction& insn) {
  const auto fpu = decode_fpu_instruction(insn.bytes, insn.length, insn.address, CpuModel::M68060, FpuKind::M68882);
  if (!fpu) return false;
  return std::visit(
      [](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, FpuRegisterOp> || std::is_same_v<T, FpuSourceOp>) {
          return f.operation == 0;
        } else if constexpr (std::is_same_v<T, FpuStore>) {
          return true;
        } else if constexpr (std::is_same_v<T, FpuControlMove>) {
          // Compared for equality, not tested bit by bit: a mask naming two or three control
          // registers matches none of these and does not count as a move.
          return f.mask == kFpcrBit || f.mask == kFpsrBit || f.mask == kFpiarBit;
        } else {
          return false;
        }
      },
      fpu->form);
}

}  // namespace

Operation operation_of(const DecodedInstruction& insn) {
  if (insn.status != kStatusComplete) return Operation::Other;
  // F-line records are settled by decoding them as floating-point instructions and do not consult
  // the operation of a row.
  if (insn.mnemonic_class == MnemonicClass::FLine) return is_fpu_move(insn) ? Operation::Move : Operation::Other;
  const InstructionForm* form = form_of(insn);
  return form != nullptr ? form->operation : Operation::Other;
}

std::optional<Condition> condition_of(const DecodedInstruction& insn) {
  const InstructionForm* form = form_of(insn);
  if (form == nullptr) return std::nullopt;
  switch (form->spelling) {
    case Spelling::Branch:
    case Spelling::DecrementBranch:
    case Spelling::Set:
    // The low nibble of the first byte is bits 11-8 of the opcode word, the same field
    // form_mnemonic uses: 0x67 gives 7, the equal condition.
    case Spelling::TrapOnCondition: return static_cast<Condition>(insn.bytes[0] & 15u);
    case Spelling::Fixed:
    case Spelling::DivideLong:
    case Spelling::ByDecoder: break;
  }
  return std::nullopt;
}

std::string_view condition_name(unsigned condition) { return detail::kConditionNames[condition & 15u]; }

std::optional<unsigned> condition_named(std::string_view name) {
  // HS and LO are synonyms of carry clear (4) and carry set (5), and are resolved before the table
  // is searched.
  if (name == "HS") return 4;
  if (name == "LO") return 5;
  for (unsigned c = 0; c < detail::kConditionNames.size(); ++c) {
    if (detail::kConditionNames[c] == name) return c;
  }
  return std::nullopt;
}

// Collects the rows that can be written with this mnemonic, in table order. Once out.rows is full,
// further matches are dropped.
NamedForms forms_named(std::string_view mnemonic) {
  NamedForms out;
  const auto add = [&out](const InstructionForm& f, unsigned condition) {
    if (out.count < out.rows.size()) out.rows[out.count++] = NamedForm{&f, static_cast<std::uint8_t>(condition)};
  };
  // The condition whose family name is `mnemonic`, searched from `first`.
  const auto condition_of = [mnemonic](const std::array<std::string_view, 16>& names,
                                       unsigned first) -> std::optional<unsigned> {
    for (unsigned c = first; c < names.size(); ++c) {
      if (names[c] == mnemonic) return c;
    }
    return std::nullopt;
  };
  for (const InstructionForm& f : kRows) {
    std::optional<unsigned> cc;
    // Rows with names of their own add themselves and go on to the next row. The condition
    // families instead break out with cc set if one of their sixteen names matched, and are added
    // below with that condition.
    switch (f.spelling) {
      case Spelling::Fixed:
      case Spelling::ByDecoder:
        if (!f.mnemonic.empty() && f.mnemonic == mnemonic) add(f, 0);
        continue;
      case Spelling::DivideLong:
        if (f.mnemonic == mnemonic || f.alternative == mnemonic) add(f, 0);
        continue;
      // BRA and BSR have rows of their own.
      case Spelling::Branch: cc = condition_of(detail::kBccNames, 2); break;
      case Spelling::DecrementBranch: cc = condition_of(detail::kDbccNames, 0); break;
      case Spelling::Set: cc = condition_of(detail::kSccNames, 0); break;
      case Spelling::TrapOnCondition: cc = condition_of(detail::kTrapccNames, 0); break;
    }
    if (cc) add(f, *cc);
  }
  return out;
}

constinit const std::array<ClassFacts, 256> kClassFacts = [] {
  // Sized for every value of a class byte, so class values beyond the generated facts read default
  // entries.
  std::array<ClassFacts, 256> t{};
  for (std::size_t i = 0; i < detail::kFormClassFacts.size(); ++i) t[i] = detail::kFormClassFacts[i];
  for (const InstructionForm& f : kRows) {
    const CpuSet family{detail::kFormClassCpuSets[static_cast<std::size_t>(f.cls)]};
    // One row that the 68000 lacks, in a family that the 68000 has, is enough to set later_forms
    // for the whole class.
    if (family.has(CpuSet::kM68000) && !f.cpus.has(CpuSet::kM68000)) {
      t[static_cast<std::size_t>(f.cls)].later_forms = true;
    }
    if (has_shape(f, OperandShape::FpuExt)) t[static_cast<std::size_t>(f.cls)].floating_point = true;
  }
  return t;
}();

bool compares_or_tests(const DecodedInstruction& insn) {
  const ClassFacts& facts = class_facts(insn);
  if (facts.memory == MemoryKey::ReadsOnly) return facts.timing != TimingKey::BitTest;
  // CMP2 shares its family with CHK2, which traps: the rows tell them apart
  // by the extension word, CMP2's rows selecting bit 11 clear.
  if (facts.writes_operands || facts.memory != MemoryKey::Operands) return false;
  const InstructionForm* form = form_of(insn);
  // Both tests are needed: a row with ext_mask 0 selects on no extension bits at all, and its
  // ext_match of 0 would otherwise look like a required clear bit.
  return form != nullptr && form->ext_mask != 0 && form->ext_match == 0;
}

namespace {

// By class byte: a row of the family jumps or calls through an Ea operand.
constinit const std::array<bool, 256> kJumpsByAddress = [] {
  std::array<bool, 256> t{};
  for (const InstructionForm& f : kRows) {
    const FlowKind flow = f.family.flow;
    // Only the first operand is looked at, and one such row marks its whole class. Branches by
    // displacement have another operand shape and do not qualify.
    if ((flow == FlowKind::Jump || flow == FlowKind::Call) && f.operands[0] == OperandShape::Ea) {
      t[static_cast<std::size_t>(f.cls)] = true;
    }
  }
  return t;
}();

}  // namespace

bool jumps_by_address(MnemonicClass cls) { return kJumpsByAddress[static_cast<std::uint8_t>(cls)]; }

// The class decides, except for the Quick effect, where the destination does: ADDQ #1,D0 sets the
// codes and ADDQ #1,A0 does not. Data records are turned away before their class facts are read.
bool sets_condition_codes(const DecodedInstruction& insn) {
  if (insn.is_data()) return false;
  switch (class_facts(insn).effect) {
    case EffectKey::Arithmetic:
    case EffectKey::Move:
    case EffectKey::Moveq:
    case EffectKey::Swap:
    case EffectKey::Unary:
    case EffectKey::UnaryX:
    case EffectKey::Compare:
    case EffectKey::CompareAddress:
    case EffectKey::Shift:
    case EffectKey::ShiftX:
    case EffectKey::Extended: return true;
    // ADDQ and SUBQ leave them for an address register, as ADDA does.
    case EffectKey::Quick: return !insn.operands[1].is<AddrReg>();
    default: break;
  }
  // CMPM and CMP2, whose families' register effects the table leaves
  // unmodelled, compare all the same.
  return compares_or_tests(insn);
}

std::optional<BitAction> bit_action_of(const DecodedInstruction& insn) {
  if (insn.is_data()) return std::nullopt;
  switch (insn.mnemonic_class) {
    case MnemonicClass::Btst: return BitAction::Test;
    case MnemonicClass::Bset: return BitAction::Set;
    case MnemonicClass::Bclr: return BitAction::Clear;
    case MnemonicClass::Bchg: return BitAction::Change;
    default: return std::nullopt;
  }
}

}  // namespace vq::m68k
