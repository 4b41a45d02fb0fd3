// Decoding of F-line words into FpuInstruction records.
#include <bit>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "decode/ea.hpp"
#include "decode/ext_reader.hpp"
#include "fpu/fpu_tables.hpp"
#include "vq/m68k/fpu.hpp"

namespace vq::m68k {
namespace {

using detail::ExtReader;
using Form = std::expected<FpuForm, FpuDecodeError>;

// One bit per addressing-mode family, for the per-instruction mode checks.
enum EaBit : std::uint16_t {
  // Bits 0 to 6 equal the mode numbers 0 to 6, which ea_bit relies on when it shifts by the mode.
  // Mode 7 is split by its register field into the last three.
  kDn = 1u << 0,
  kAn = 1u << 1,
  kInd = 1u << 2,      // (An)
  kPostInc = 1u << 3,  // (An)+
  kPreDec = 1u << 4,   // -(An)
  kDisp = 1u << 5,     // d16(An)
  kIdx = 1u << 6,      // d8(An,Xn) and the full formats
  kAbs = 1u << 7,      // (xxx).W, (xxx).L
  kPc = 1u << 8,       // d16(PC), d8(PC,Xn)
  kImm = 1u << 9,
};
constexpr std::uint16_t kMemory = kInd | kPostInc | kPreDec | kDisp | kIdx;

// What each instruction accepts. The integer formats and single fit a data
// register; double, extended and packed do not.
constexpr std::uint16_t kSourceNarrow = kDn | kMemory | kAbs | kPc | kImm;
// The same as the narrow set without the data register, which holds 32 bits only.
constexpr std::uint16_t kSourceWide = kMemory | kAbs | kPc | kImm;
constexpr std::uint16_t kStoreNarrow = kDn | kMemory | kAbs;
constexpr std::uint16_t kStoreWide = kMemory | kAbs;
constexpr std::uint16_t kToControl = kDn | kAn | kMemory | kAbs | kPc | kImm;
constexpr std::uint16_t kFromControl = kDn | kAn | kMemory | kAbs;
constexpr std::uint16_t kMovemFromMemory = kInd | kPostInc | kDisp | kIdx | kAbs;
// Storing allows -(An) and loading (An)+, so a register list can be pushed and popped again.
constexpr std::uint16_t kMovemToMemory = kInd | kPreDec | kDisp | kIdx | kAbs;
constexpr std::uint16_t kSetTarget = kDn | kMemory | kAbs;
constexpr std::uint16_t kFrameTarget = kMemory | kAbs | kPc;

constexpr std::uint16_t ea_bit(unsigned mode, unsigned reg) {
  if (mode < 7) return static_cast<std::uint16_t>(1u << mode);
  switch (reg) {
    case 0:
    case 1:
      return kAbs;
    case 2:
    case 3:
      return kPc;
    case 4:
      return kImm;
    default:
      // No mask contains 0, so mode 7 with register 5, 6 or 7 is refused wherever a mask is
      // checked.
      return 0;  // not an addressing mode
  }
}

// The encoding's source-specifier field to a format. For stores 7 is packed
// with a dynamic k-factor; for sources 7 is FMOVECR, not a format.
constexpr FpuFormat kSpecifierFormats[8] = {FpuFormat::Long,   FpuFormat::Single, FpuFormat::Extended,
                                            FpuFormat::Packed, FpuFormat::Word,   FpuFormat::Double,
                                            FpuFormat::Byte,   FpuFormat::Packed};

// Bytes of an immediate of each format, and of the operand in memory.
constexpr std::uint8_t kImmediateBytes[7] = {2, 2, 4, 4, 8, 12, 12};
// Both tables are indexed by the numeric value of FpuFormat, so their order must follow the
// enumeration. They differ for a byte only: 1 byte in memory, but a whole 2-byte extension word as
// an immediate.
constexpr unsigned kOperandBytes[7] = {1, 2, 4, 4, 8, 12, 12};

// Depends on the enumeration placing Byte, Word, Long and Single before the wider formats.
constexpr bool fits_data_register(FpuFormat f) { return f <= FpuFormat::Single; }

// What detail means depends on the kind: the addressing mode, operation, predicate, coprocessor
// number or type. reg is filled for InvalidAddress alone.
std::unexpected<FpuDecodeError> fail(FpuErrorKind kind, unsigned detail = 0, unsigned reg = 0) {
  return std::unexpected(
      FpuDecodeError{kind, static_cast<std::uint8_t>(detail), static_cast<std::uint8_t>(reg)});
}

struct Ea {
  unsigned mode;
  unsigned reg;
  bool immediate() const { return mode == 7 && reg == 4; }
  bool allowed(std::uint16_t mask) const { return (ea_bit(mode, reg) & mask) != 0; }
};

// Takes bits from position shift upwards, at most 8 of them as the result is a byte. For w =
// 0x5C22, shift 10 and 3 bits, 0x17 & 7 gives 7.
constexpr std::uint8_t field(std::uint16_t w, unsigned shift, unsigned bits) {
  return static_cast<std::uint8_t>((w >> shift) & ((1u << bits) - 1u));
}

// Type 0: the general instructions, selected by the command word's class.
Form decode_general(ExtReader& in, std::uint16_t opcode, CpuModel model) {
  // Running past the end is not tested at each read; decode_fpu_instruction asks overran() once
  // the form is complete.
  const std::uint16_t w = in.word();
  const Ea ea{field(opcode, 3, 3), field(opcode, 0, 3)};
  // The low seven bits are an operation code for arithmetic, a ROM offset for FMOVECR and a
  // k-factor for a packed store.
  const std::uint8_t operation = field(w, 0, 7);

  switch (w >> 13) {
    case 0: {  // FPm to FPn
      // The register form has no effective address, so those six bits must be zero.
      if ((opcode & 0x3F) != 0) return fail(FpuErrorKind::InvalidAddress, ea.mode, ea.reg);
      // An empty name marks a code without an operation, which makes the name table the list of
      // valid codes as well.
      if (detail::kFpuOperationNames[operation].empty()) {
        return fail(FpuErrorKind::UnknownOperation, operation);
      }
      return FpuRegisterOp{operation, field(w, 10, 3), field(w, 7, 3)};
    }
    case 2: {  // <ea> to FPn
      const std::uint8_t specifier = field(w, 10, 3);
      const std::uint8_t dst = field(w, 7, 3);
      // The command word 0x5C22 ends up here: class 2, specifier 7, destination FP0 and offset
      // 0x22. The offset is passed on unchecked.
      if (specifier == 7) {
        // No source format has this code: it is FMOVECR, which names no
        // effective address.
        if ((opcode & 0x3F) != 0) return fail(FpuErrorKind::InvalidAddress, ea.mode, ea.reg);
        return FpuMoveConstant{operation, dst};
      }
      const FpuFormat format = kSpecifierFormats[specifier];
      if (!ea.allowed(fits_data_register(format) ? kSourceNarrow : kSourceWide)) {
        return fail(FpuErrorKind::InvalidAddress, ea.mode, ea.reg);
      }
      FpuSourceOp op{operation, format, dst, Operand{}};
      // An immediate is kept as raw bytes, since the wide formats do not fit an integer operand.
      if (ea.immediate()) {
        FpuImmediate imm{format, kImmediateBytes[static_cast<unsigned>(format)], {}};
        in.block(std::span<std::uint8_t>(imm.bytes).first(imm.count));
        op.source = imm;
      } else {
        op.source =
            detail::decode_ea(in, ea.mode, ea.reg, kOperandBytes[static_cast<unsigned>(format)], model);
      }
      // Checked after the address, so an instruction with both faults is reported as
      // InvalidAddress.
      if (detail::kFpuOperationNames[operation].empty()) {
        return fail(FpuErrorKind::UnknownOperation, operation);
      }
      return op;
    }
    case 3: {  // FPn to <ea>
      const std::uint8_t specifier = field(w, 10, 3);
      const FpuFormat format = kSpecifierFormats[specifier];
      std::optional<FpuKFactor> k;
      // Specifier 3 carries the k-factor in the command word, kept as the raw seven bits;
      // specifier 7 names the data register that holds it, in bits 4 to 6. For the other formats
      // these bits must be zero.
      if (specifier == 3) {
        k = FpuKFactor{false, operation};
      } else if (specifier == 7) {
        k = FpuKFactor{true, field(w, 4, 3)};
      } else if (operation != 0) {
        return fail(FpuErrorKind::Malformed);
      }
      if (!ea.allowed(fits_data_register(format) ? kStoreNarrow : kStoreWide)) {
        return fail(FpuErrorKind::InvalidAddress, ea.mode, ea.reg);
      }
      Operand dest =
          detail::decode_ea(in, ea.mode, ea.reg, kOperandBytes[static_cast<unsigned>(format)], model);
      return FpuStore{format, field(w, 7, 3), std::move(dest), k};
    }
    case 4:    // <ea> to control registers
    case 5: {  // control registers to <ea>
      const bool to_control = (w >> 13) == 4;
      const std::uint8_t mask = field(w, 10, 3);
      // An empty mask names no control register, so there would be nothing to move.
      if (mask == 0) return fail(FpuErrorKind::Malformed);
      if (!ea.allowed(to_control ? kToControl : kFromControl)) {
        return fail(FpuErrorKind::InvalidAddress, ea.mode, ea.reg);
      }
      FpuControlMove move{to_control, mask, Operand{}};
      // Reached only when loading, because kFromControl does not admit an immediate.
      if (ea.immediate()) {
        // One long per register named; the record keeps the last one, the
        // others stay in the bytes.
        std::uint32_t last = 0;
        // Every longword has to be read even though one is kept, or the instruction length would
        // be too short: mask 101 names two registers and takes 8 bytes.
        for (int n = std::popcount(mask); n > 0; --n) last = in.longword();
        move.operand = Immediate{last};
      } else {
        move.operand = detail::decode_ea(in, ea.mode, ea.reg, 4, model);
      }
      return move;
    }
    case 6:    // FMOVEM memory to FP registers
    case 7: {  // FMOVEM FP registers to memory
      FpuMultipleMove move{(w >> 13) == 7, (w & 0x0800) != 0, 0, 0, Operand{}};
      if (move.dynamic) {
        // 0x8F covers the low byte except bits 4 to 6, which hold the data register number.
        if ((w & 0x8F) != 0) return fail(FpuErrorKind::Malformed);
        move.data_reg = field(w, 4, 3);
      } else {
        move.list = field(w, 0, 8);
        // A static list without registers is refused; a dynamic one cannot be checked here, as its
        // list is in a register.
        if (move.list == 0) return fail(FpuErrorKind::Malformed);
      }
      if (!ea.allowed(move.to_memory ? kMovemToMemory : kMovemFromMemory)) {
        return fail(FpuErrorKind::InvalidAddress, ea.mode, ea.reg);
      }
      // The operand size is that of one register, 12 bytes, whatever the length of the list.
      move.operand = detail::decode_ea(in, ea.mode, ea.reg, 12, model);
      return move;
    }
    default:  // class 001 is not defined
      return fail(FpuErrorKind::Malformed);
  }
}

// Type 1: FDBcc, FTRAPcc and FScc, which share a condition word.
Form decode_conditional(ExtReader& in, std::uint16_t opcode, CpuModel model) {
  const std::uint8_t predicate = field(in.word(), 0, 6);
  // The field has six bits, but the name tables have 32 entries, so 32 to 63 are refused.
  if (predicate >= 32) return fail(FpuErrorKind::ReservedPredicate, predicate);
  const Ea ea{field(opcode, 3, 3), field(opcode, 0, 3)};

  // Mode 1 would be an address register, which FScc cannot write; the encoding means FDBcc and the
  // register field is its data counter.
  if (ea.mode == 1) {
    // Must be taken before the displacement is read, as the reader moves on with each word. With
    // base 0x1004 and displacement 0xFFFC, which is -4, the target is 0x1000; unsigned addition
    // wraps at 32 bits.
    const std::uint32_t base = in.next_address();
    const auto disp = static_cast<std::int16_t>(in.word());
    return FpuDecrementBranch{predicate, static_cast<std::uint8_t>(ea.reg),
                              base + static_cast<std::uint32_t>(static_cast<std::int32_t>(disp))};
  }
  // These codes would be PC-relative and immediate modes, no targets for FScc, and select FTRAPcc
  // with a word, a long or no operand. They have to be caught before the address check below,
  // which would refuse them.
  if (ea.mode == 7 && ea.reg >= 2) {
    switch (ea.reg) {
      case 2:
        return FpuTrap{predicate, std::uint32_t{in.word()}, false};
      case 3:
        return FpuTrap{predicate, in.longword(), true};
      case 4:
        return FpuTrap{predicate, std::nullopt, false};
      default:
        return fail(FpuErrorKind::Malformed);
    }
  }
  if (!ea.allowed(kSetTarget)) return fail(FpuErrorKind::InvalidAddress, ea.mode, ea.reg);
  return FpuSet{predicate, detail::decode_ea(in, ea.mode, ea.reg, 1, model)};
}

// Types 2 and 3: FBcc with a word or a long displacement.
Form decode_branch(ExtReader& in, std::uint16_t opcode, bool long_form) {
  const std::uint8_t predicate = field(opcode, 0, 6);
  if (predicate >= 32) return fail(FpuErrorKind::ReservedPredicate, predicate);
  // A word displacement is sign-extended to 32 bits, so both forms share the same target
  // arithmetic.
  const std::int32_t disp =
      long_form ? static_cast<std::int32_t>(in.longword()) : static_cast<std::int16_t>(in.word());
  // The displacement counts from the word after the opcode in both forms: at 0x2000, a
  // displacement of -2 leads back to 0x2000.
  return FpuBranch{predicate, long_form, disp, in.address() + 2u + static_cast<std::uint32_t>(disp)};
}

// Types 4 and 5: FSAVE and FRESTORE.
Form decode_frame(ExtReader& in, std::uint16_t opcode, CpuModel model, bool restore) {
  const Ea ea{field(opcode, 3, 3), field(opcode, 0, 3)};
  // FSAVE and FRESTORE share one mask, which leaves out both register modes and immediates.
  if (!ea.allowed(kFrameTarget)) return fail(FpuErrorKind::InvalidAddress, ea.mode, ea.reg);
  Operand op = detail::decode_ea(in, ea.mode, ea.reg, 4, model);
  if (restore) return FpuRestore{std::move(op)};
  return FpuSave{std::move(op)};
}

// The ColdFire unit has the branches, the basic arithmetic and the moves
// with long, single and double data; everything else is refused.
bool coldfire_accepts(const FpuForm& form) {
  const auto narrow_format = [](FpuFormat f) {
    return f == FpuFormat::Long || f == FpuFormat::Single || f == FpuFormat::Double;
  };
  if (const auto* r = std::get_if<FpuRegisterOp>(&form)) {
    return detail::coldfire_has_operation(r->operation);
  }
  // A memory or immediate source needs both a supported operation and a supported format, while a
  // register operation has no format to check.
  if (const auto* s = std::get_if<FpuSourceOp>(&form)) {
    return detail::coldfire_has_operation(s->operation) && narrow_format(s->format);
  }
  if (const auto* st = std::get_if<FpuStore>(&form)) return narrow_format(st->format);
  // Of the remaining forms only branches pass; constants, control and multiple moves, the
  // conditional set, trap and decrement forms and the state frames are refused.
  return std::holds_alternative<FpuBranch>(form);
}

// Supplies the detail for a refused ColdFire form; forms without an operation code report 0.
std::uint8_t operation_of(const FpuForm& form) {
  if (const auto* r = std::get_if<FpuRegisterOp>(&form)) return r->operation;
  if (const auto* s = std::get_if<FpuSourceOp>(&form)) return s->operation;
  return 0;
}

}  // namespace

// The opcode's type selects a decoder that reads its own extension words, and checks for
// truncation and ColdFire support follow. The top four bits of the opcode are not tested here, so
// the caller has to pass an F-line word.
std::expected<FpuInstruction, FpuDecodeError> decode_fpu_instruction(std::span<const std::uint8_t> bytes,
                                                                     std::size_t available,
                                                                     std::uint32_t address, CpuModel model,
                                                                     FpuKind fpu) {
  if (fpu == FpuKind::None) return fail(FpuErrorKind::NoFpu);
  ExtReader in(bytes, available, address);
  if (in.available() < 2) return fail(FpuErrorKind::Truncated);

  const std::uint16_t opcode = in.opcode();
  // Bits 9 to 11 hold the coprocessor number: 0xF200 gives 1, the one accepted here.
  const std::uint8_t identifier = field(opcode, 9, 3);
  if (identifier != 1) return fail(FpuErrorKind::Coprocessor, identifier);
  const std::uint8_t type = field(opcode, 6, 3);

  // Preset to the error, so types 6 and 7 can leave the switch without a case of their own.
  Form form = fail(FpuErrorKind::ReservedType, type);
  switch (type) {
    case 0:
      form = decode_general(in, opcode, model);
      break;
    case 1:
      form = decode_conditional(in, opcode, model);
      break;
    case 2:
    case 3:
      form = decode_branch(in, opcode, type == 3);
      break;
    case 4:
    case 5:
      form = decode_frame(in, opcode, model, type == 5);
      break;
    default:
      break;
  }
  // An error found by a form decoder takes precedence over truncation, even when the words it
  // looked at were cut short.
  if (!form) return std::unexpected(form.error());
  if (in.overran()) return fail(FpuErrorKind::Truncated);
  // Comes after the truncation test, so a cut-short instruction is reported as such on ColdFire
  // too.
  if (fpu == FpuKind::ColdFire && !coldfire_accepts(*form)) {
    return fail(FpuErrorKind::UnknownOperation, operation_of(*form));
  }
  // The reader's position after the last extension word is the instruction length in bytes.
  return FpuInstruction{std::move(*form), static_cast<std::uint8_t>(in.pos()), 0};
}

std::string_view fpu_operation_name(std::uint8_t operation) {
  return operation < detail::kFpuOperationNames.size() ? detail::kFpuOperationNames[operation]
                                                       : std::string_view{};
}

// Works on the raw bytes without a full decode, so a true result does not mean that the
// instruction is valid. Bit 6 of the command word is the mark: F200 0040 gives true and F200 0000
// gives false.
bool is_fpu_rounding_operation(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  const unsigned opcode = (unsigned{bytes[0]} << 8) | bytes[1];
  const unsigned command = (unsigned{bytes[2]} << 8) | bytes[3];
  // Coprocessor 1, general instruction type.
  if ((opcode & 0xFFC0u) != 0xF200u) return false;
  const unsigned op_class = command >> 13;
  if (op_class == 0) return (command & 0x40u) != 0;
  // A source specifier of 111 with no effective address is FMOVECR, whose
  // low bits are a ROM offset.
  if (op_class == 2) return (command & 0x40u) != 0 && !(((command >> 10) & 7u) == 7u && (opcode & 0x3Fu) == 0);
  // Stores and moves of control or multiple registers use bit 6 for other purposes.
  return false;
}

// Codes from the end of the table upwards give an empty view instead of reading past it.
std::string_view fpu_predicate_name(std::uint8_t predicate) {
  return predicate < detail::kPredicateNames.size() ? detail::kPredicateNames[predicate] : std::string_view{};
}

std::string_view fpu_mnemonic(const FpuInstruction& insn) {
  using std::string_view_literals::operator""sv;
  // Predicates and operation codes are range-checked by the decoder, but a
  // record may be built by hand; the masks keep every lookup in its table.
  const auto pick = [](const std::array<std::string_view, 32>& names, std::uint8_t predicate) {
    // A hand-built predicate of 33 is looked up as 1.
    return names[predicate & 31u];
  };
  return std::visit(
      [&](const auto& f) -> std::string_view {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, FpuRegisterOp> || std::is_same_v<T, FpuSourceOp>) {
          return detail::kFpuOperationNames[f.operation & 127u];
        } else if constexpr (std::is_same_v<T, FpuMoveConstant>) {
          return "FMOVECR"sv;
        } else if constexpr (std::is_same_v<T, FpuStore>) {
          return "FMOVE"sv;
        } else if constexpr (std::is_same_v<T, FpuControlMove>) {
          // A mask naming exactly one control register is shown as FMOVE; several, or none in a
          // hand-built record, give FMOVEM.
          const bool single = f.mask == kFpcrBit || f.mask == kFpsrBit || f.mask == kFpiarBit;
          return single ? "FMOVE"sv : "FMOVEM"sv;
        } else if constexpr (std::is_same_v<T, FpuMultipleMove>) {
          return "FMOVEM"sv;
        } else if constexpr (std::is_same_v<T, FpuBranch>) {
          return pick(detail::kFbccNames, f.predicate);
        } else if constexpr (std::is_same_v<T, FpuSet>) {
          return pick(detail::kFsccNames, f.predicate);
        } else if constexpr (std::is_same_v<T, FpuDecrementBranch>) {
          return pick(detail::kFdbccNames, f.predicate);
        } else if constexpr (std::is_same_v<T, FpuTrap>) {
          return pick(detail::kFtrapccNames, f.predicate);
        } else if constexpr (std::is_same_v<T, FpuSave>) {
          return "FSAVE"sv;
        } else {
          // FpuRestore is the one form left, so a new form needs its own branch above or it would
          // be named FRESTORE.
          return "FRESTORE"sv;
        }
      },
      insn.form);
}

}  // namespace vq::m68k
