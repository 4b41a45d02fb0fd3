// AND, OR and EOR with their immediate forms and the forms that change SR
// and CCR, and the immediate instructions ORI, ANDI, SUBI, ADDI, EORI and
// CMPI: the form by the operands, the size field, then the immediate's data
// and the extension words in operand order.
#include "m68000_forms.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using OK = OperandKind;
using m68000::payload;

constexpr EaModeMask kDataAlterable = 0x1FD;
constexpr EaModeMask kMemoryAlterable = 0x1FC;
constexpr EaModeMask kData = 0xFFD;
// The mode field of an immediate operand (mode 7, register 4).
constexpr std::uint16_t kImmediateField = 0x3C;

std::uint16_t size_field(std::uint8_t size) { return static_cast<std::uint16_t>(size << 6); }

enum class StatusRegister : std::uint8_t { None, Sr, Ccr };

StatusRegister status_register(const AsmOperand& o) {
  if (m68000::is_named_register(o, "sr")) return StatusRegister::Sr;
  if (m68000::is_named_register(o, "ccr")) return StatusRegister::Ccr;
  return StatusRegister::None;
}

// The immediate instruction to SR (word) or CCR (byte): its immediate
// field at that size and one data word, the low 16 bits of a constant (0
// for anything else, with the message when the source is no immediate).
void emit_to_status_register(std::uint16_t immediate_base, StatusRegister r, const AsmOperand& src, Assembler& a,
                             const EvalContext& c, DiagnosticSink& sink, std::string_view file) {
  const std::uint8_t size = r == StatusRegister::Sr ? 1 : 0;
  emit_word(a, static_cast<std::uint16_t>(immediate_base | size_field(size) | kImmediateField));
  emit_word(a, expect_immediate_word(src, c, sink, file));
}

// The immediate instruction to a data-alterable destination: the word,
// the source's data at the size, the destination's extension words.
void emit_immediate_form(std::uint16_t immediate_base, std::uint8_t size, const AsmOperand& src,
                         const AsmOperand& dst, EaModeMask mask, Assembler& a, EvalContext& c,
                         AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file) {
  const EaField field = check_ea_mode(dst, mask, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(immediate_base | size_field(size) | field.bits()));
  if (src.kind == OK::Immediate) {
    emit_immediate(src, size, a, c, symbols, sink, file);
  } else {
    // No immediate to take the data from: said so, and zero data of the
    // size keeps the instruction's length.
    expect_immediate(src, c, sink, file);
    if (size == 2) {
      emit_long(a, 0);
    } else {
      emit_word(a, 0);
    }
  }
  emit_ea_extension(dst, a, symbols, c, sink, file);
}

}  // namespace

void encode_and_or(const AsmStatement& s, std::uint16_t base, bool immediate_rule, Assembler& a, EvalContext& c,
                   AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file) {
  if (!m68000::has_two_operands(s, sink, file)) return;
  const std::uint8_t size = m68000::size_bwl_or_word(s, sink, file);
  const AsmOperand& src = payload(s).operands[0];
  const AsmOperand& dst = payload(s).operands[1];
  const std::uint16_t immediate =
      m68000::immediate_base(base == m68000::row_word("AND") ? "ANDI" : base == m68000::row_word("OR") ? "ORI" : "EORI");

  if (src.kind == OK::Immediate) {
    if (const StatusRegister r = status_register(dst); r != StatusRegister::None) {
      emit_to_status_register(immediate, r, src, a, c, sink, file);
      return;
    }
    if (dst.kind == OK::DataReg && !immediate_rule) {
      // The <ea>,Dn form with the immediate as its source.
      emit_word(a, static_cast<std::uint16_t>(base | (dst.reg & 7) << 9 | size_field(size) | kImmediateField));
      emit_immediate(src, size, a, c, symbols, sink, file);
      return;
    }
    emit_immediate_form(immediate, size, src, dst, kDataAlterable, a, c, symbols, sink, file);
    return;
  }
  if (src.kind == OK::DataReg && dst.kind != OK::DataReg) {
    const EaField field = check_ea_mode(dst, kMemoryAlterable, c, sink, file);
    emit_word(a, static_cast<std::uint16_t>(base | 0x100 | size_field(size) | (src.reg & 7) << 9 | field.bits()));
    emit_ea_extension(dst, a, symbols, c, sink, file);
    return;
  }
  const std::uint8_t n = expect_data_register(dst, &c, sink, file);
  const EaField field = check_ea_mode(src, kData, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(base | size_field(size) | field.bits() | n << 9));
  emit_ea_extension(src, a, symbols, c, sink, file);
}

void encode_eor(const AsmStatement& s, Assembler& a, EvalContext& c, AsmSymbolTable& symbols, DiagnosticSink& sink,
                std::string_view file) {
  if (!m68000::has_two_operands(s, sink, file)) return;
  const std::uint8_t size = m68000::size_bwl_or_word(s, sink, file);
  const AsmOperand& src = payload(s).operands[0];
  const AsmOperand& dst = payload(s).operands[1];
  if (src.kind == OK::Immediate) {
    const std::uint16_t immediate = m68000::immediate_base("EORI");
    if (const StatusRegister r = status_register(dst); r != StatusRegister::None) {
      emit_to_status_register(immediate, r, src, a, c, sink, file);
      return;
    }
    emit_immediate_form(immediate, size, src, dst, kDataAlterable, a, c, symbols, sink, file);
    return;
  }
  const std::uint8_t m = expect_data_register(src, &c, sink, file);
  const EaField field = check_ea_mode(dst, kDataAlterable, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(m68000::row_word("EOR") | size_field(size) | m << 9 | field.bits()));
  emit_ea_extension(dst, a, symbols, c, sink, file);
}

void encode_immediate_op(const AsmStatement& s, std::uint16_t base, std::uint16_t destination_mask, Assembler& a,
                         EvalContext& c, AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file) {
  if (!m68000::has_two_operands(s, sink, file)) return;
  const std::uint8_t size = m68000::size_bwl_or_word(s, sink, file);
  const AsmOperand& src = payload(s).operands[0];
  const AsmOperand& dst = payload(s).operands[1];
  if (const StatusRegister r = status_register(dst); r != StatusRegister::None) {
    emit_to_status_register(base, r, src, a, c, sink, file);
    return;
  }
  emit_immediate_form(base, size, src, dst, destination_mask, a, c, symbols, sink, file);
}

}  // namespace vq::assembler
