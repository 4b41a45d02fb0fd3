// ADDQ and SUBQ, the extended arithmetic ADDX and SUBX, and the decimal
// ABCD and SBCD: fixed operand forms, one operation word each (ADDQ and
// SUBQ add the destination's extension words).
#include <fmt/format.h>

#include "m68000_forms.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using Cat = DiagnosticCategory;
using K = ExprValue::Kind;
using OK = OperandKind;
using vq::m68k::OperandShape;
using m68000::payload;

constexpr EaModeMask kAlterable = 0x1FF;

enum class PairForm : std::uint8_t { Registers, Memory, Other };

// Dy,Dx or -(Ay),-(Ax): the two forms of the extended and decimal
// instructions.
PairForm pair_form(const AsmOperand& x, const AsmOperand& y) {
  if (x.kind == OK::DataReg && y.kind == OK::DataReg) return PairForm::Registers;
  if (x.kind == OK::AddrPreDec && y.kind == OK::AddrPreDec) return PairForm::Memory;
  return PairForm::Other;
}

std::uint16_t pair_registers(const AsmOperand& x, const AsmOperand& y) {
  return static_cast<std::uint16_t>((y.reg & 7) << 9 | (x.reg & 7));
}

}  // namespace

void encode_addq_subq(const AsmStatement& s, bool subtract, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                      DiagnosticSink& sink, std::string_view file) {
  if (!m68000::has_two_operands(s, sink, file)) return;
  const auto& insn = payload(s);
  const AsmOperand& src = insn.operands[0];
  const AsmOperand& dst = insn.operands[1];
  const std::string_view name = subtract ? "SUBQ" : "ADDQ";

  // The field holds 1 to 8 with 8 as 0; any other amount, or one the
  // field cannot carry (a name left to the linker), would add another
  // amount than the one written, so the final pass refuses it.
  const std::uint32_t value = expect_immediate(src, c, sink, file);
  const std::uint16_t data = static_cast<std::uint16_t>((value & 7) << 9);

  if (insn.size == 0 && m68000::is_address_register(dst)) {
    m68000::report_byte_size_to_address(dst, name, sink, file);
    return;
  }
  const std::uint8_t size = m68000::size_bwl_or_word(s, sink, file);
  if (c.final_pass && src.kind == OK::Immediate && src.expr) {
    const ExprValue v = eval_expr(c, *src.expr);
    if (v.is(K::Int) && (v.value < 1 || v.value > 8)) {
      push_asm_error_owned(sink, Cat::ImmediateRange, file, s.start, s.end,
                           fmt::format("{} immediate {} out of range (1..8)", name, v.value));
    } else if (!v.is(K::Int)) {
      push_asm_error_owned(sink, Cat::ImmediateRange, file, s.start, s.end,
                           fmt::format("{} immediate must be a constant from 1 to 8", name));
    }
  }
  const EaField field = check_ea_mode(dst, kAlterable, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(m68000::row_word(name) | data | size << 6 | field.bits()));
  emit_ea_extension(dst, a, symbols, c, sink, file);
}

void encode_addx_subx(const AsmStatement& s, bool subtract, Assembler& a, DiagnosticSink& sink,
                      std::string_view file) {
  if (!m68000::has_two_operands(s, sink, file)) return;
  // The size is checked before the operands, so that a wrong size is
  // reported even when the operands are refused next.
  const std::uint8_t size = m68000::size_bwl_or_word(s, sink, file);
  const AsmOperand& x = payload(s).operands[0];
  const AsmOperand& y = payload(s).operands[1];
  const PairForm form = pair_form(x, y);
  if (form == PairForm::Other) {
    push_asm_diagnostic(sink, Cat::EqurUnresolved, file, s.start, s.end, "ADDX/SUBX requires Dn,Dn or -(An),-(An)");
    return;
  }
  const std::uint16_t base = m68000::row_word(subtract ? "SUBX" : "ADDX",
                                              form == PairForm::Registers ? OperandShape::Dn0 : OperandShape::PreDec0);
  emit_word(a, static_cast<std::uint16_t>(base | size << 6 | pair_registers(x, y)));
}

void encode_abcd_sbcd(const AsmStatement& s, std::uint16_t base, Assembler& a, DiagnosticSink& sink,
                      std::string_view file) {
  if (!m68000::has_two_operands(s, sink, file)) return;
  const AsmOperand& x = payload(s).operands[0];
  const AsmOperand& y = payload(s).operands[1];
  const PairForm form = pair_form(x, y);
  if (form == PairForm::Other) {
    push_asm_error(sink, Cat::OperandError, file, s.start, s.end, "ABCD/SBCD requires Dn,Dn or -(An),-(An)");
    return;
  }
  // Bit 3 selects the -(An) form; the suffix is not read, the size is byte.
  emit_word(a, static_cast<std::uint16_t>(base | (form == PairForm::Memory ? 8 : 0) | pair_registers(x, y)));
}

}  // namespace vq::assembler
