/*
 * Turns a floating-point F-line instruction into the general decoded record. decode_fline passes
 * the request to decode_fpu_instruction, which returns a variant with one type per instruction
 * form. shape_of maps that form to two operand slots and a size, and fpu_record copies them into
 * the record with the mnemonic, address and raw bytes. When decoding fails, the word becomes a
 * data record instead, and its status tells an unsupported operation from anything else. No state
 * is kept between calls.
 */
#include "fpu/fline.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "vq/m68k/fpu.hpp"

namespace vq::m68k::detail {
namespace {

InstructionSize size_of(FpuFormat format) {
  switch (format) {
    case FpuFormat::Byte:
      return InstructionSize::byte();
    case FpuFormat::Word:
      return InstructionSize::word();
    case FpuFormat::Long:
      return InstructionSize::longword();
    case FpuFormat::Single:
      return InstructionSize::floating(InstructionSize::kSingle);
    case FpuFormat::Double:
      return InstructionSize::floating(InstructionSize::kDouble);
    case FpuFormat::Extended:
      return InstructionSize::floating(InstructionSize::kExtended);
    case FpuFormat::Packed:
      break;
  }
  // Packed leaves the switch to arrive here, so the function returns a size whatever value comes
  // in.
  return InstructionSize::floating(InstructionSize::kPacked);
}

constexpr InstructionSize kExtended = InstructionSize::floating(InstructionSize::kExtended);

// The value an immediate of an integer or single format carries as an
// operand; wider immediates only live in the bytes.
Operand immediate_operand(const FpuImmediate& imm) {
  // Bytes are in big-endian order. A byte immediate fills a whole extension word with its value in
  // the second byte, so 00 7F gives 0x7F. A single is passed on as its bit pattern, not converted
  // to a number.
  const auto& b = imm.bytes;
  switch (imm.format) {
    case FpuFormat::Byte:
      return Immediate{b[1]};
    case FpuFormat::Word:
      return Immediate{static_cast<std::uint32_t>((b[0] << 8) | b[1])};
    case FpuFormat::Long:
    case FpuFormat::Single:
      return Immediate{(std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                       (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]}};
    default:
      return Operand{};
  }
}

// Operand slots 0 and 1 and the size of each kind.
struct Shape {
  Operand first;
  Operand second;
  InstructionSize size = InstructionSize::none();
};

// Slot 0 is the source and slot 1 the destination, and an empty Operand marks a side the
// instruction lacks. The last branch handles FpuRestore, so a new form needs its own branch before
// it.
Shape shape_of(const FpuForm& form) {
  return std::visit(
      [](const auto& f) -> Shape {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, FpuRegisterOp>) {
          return {FpReg{f.src}, FpReg{f.dst}, kExtended};
        } else if constexpr (std::is_same_v<T, FpuSourceOp>) {
          const auto* imm = std::get_if<FpuImmediate>(&f.source);
          // The source holds either an FpuImmediate or an Operand, so the get cannot fail once the
          // pointer is null.
          return {imm != nullptr ? immediate_operand(*imm) : std::get<Operand>(f.source), FpReg{f.dst},
                  size_of(f.format)};
        } else if constexpr (std::is_same_v<T, FpuMoveConstant>) {
          return {Operand{}, FpReg{f.dst}, kExtended};
        } else if constexpr (std::is_same_v<T, FpuStore>) {
          return {FpReg{f.src}, f.dest, size_of(f.format)};
        } else if constexpr (std::is_same_v<T, FpuControlMove>) {
          // The register mask stands in for the control registers and changes slot with the
          // direction of the move.
          if (f.to_control) return {f.operand, RawWord{f.mask}, InstructionSize::none()};
          return {RawWord{f.mask}, f.operand, InstructionSize::none()};
        } else if constexpr (std::is_same_v<T, FpuMultipleMove>) {
          // In the dynamic form the list is known only at run time, so the data register that
          // holds it is shown instead.
          const Operand regs = f.dynamic ? Operand{DataReg{f.data_reg}} : Operand{RegList{f.list}};
          if (f.to_memory) return {regs, f.operand, kExtended};
          return {f.operand, regs, kExtended};
        } else if constexpr (std::is_same_v<T, FpuBranch>) {
          return {Operand{}, BranchTarget{f.target},
                  f.long_displacement ? InstructionSize::longword() : InstructionSize::word()};
        } else if constexpr (std::is_same_v<T, FpuSet>) {
          return {Operand{}, f.operand, InstructionSize::byte()};
        } else if constexpr (std::is_same_v<T, FpuDecrementBranch>) {
          return {DataReg{f.data_reg}, BranchTarget{f.target}, InstructionSize::none()};
        } else if constexpr (std::is_same_v<T, FpuTrap>) {
          if (!f.immediate) return {};
          return {Immediate{*f.immediate}, Operand{},
                  f.long_immediate ? InstructionSize::longword() : InstructionSize::word()};
        } else if constexpr (std::is_same_v<T, FpuSave>) {
          return {Operand{}, f.operand, InstructionSize::none()};
        } else {
          return {f.operand, Operand{}, InstructionSize::none()};
        }
      },
      form);
}

void fpu_record(DecodedInstruction& rec, const DecodeRequest& req, const FpuInstruction& insn) {
  Shape shape = shape_of(insn.form);
  rec.operands[0] = std::move(shape.first);
  rec.operands[1] = std::move(shape.second);
  rec.operands[2] = Operand{};
  rec.operands[3] = Operand{};
  rec.mnemonic = fpu_mnemonic(insn);
  rec.address = req.address;
  // Clamping to the size of the record's byte array keeps the copy below within bounds.
  rec.length = static_cast<std::uint8_t>(std::min<std::size_t>(insn.length, kMaxInstructionBytes));
  rec.bytes.fill(0);
  // The request may hold fewer bytes than the length says; the rest stay zero from the fill.
  const std::size_t n = std::min<std::size_t>(rec.length, req.bytes.size());
  std::copy_n(req.bytes.begin(), n, rec.bytes.begin());
  rec.mnemonic_class = MnemonicClass::FLine;
  rec.size = shape.size;
  rec.status = kStatusComplete;
}

}  // namespace

DecodedInstruction decode_fline(const DecodeRequest& req) {
  DecodedInstruction rec;
  const auto insn = decode_fpu_instruction(req.bytes, req.bytes.size(), req.address, req.model, req.fpu);
  if (insn) {
    fpu_record(rec, req, *insn);
    return rec;
  }
  // Unlike the integer decoder, a cut-short F-line instruction is not shown
  // with zero fill: it becomes this record too.
  set_data_word(rec, req);
  // Set after set_data_word, so that these values are the ones that stay in the record.
  rec.mnemonic = "fpu";
  rec.mnemonic_class = MnemonicClass::FLine;
  // UnknownOperation also covers forms the ColdFire unit refuses; truncation, a bad address or
  // another coprocessor number count as no instruction.
  rec.status =
      insn.error().kind == FpuErrorKind::UnknownOperation ? kStatusFpuUnsupported : kStatusNotInstruction;
  return rec;
}

}  // namespace vq::m68k::detail
