#include "m68000_forms.hpp"

#include <fmt/format.h>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/ea_extension.hpp"

namespace vq::assembler::m68000 {

std::uint16_t row_word(std::string_view mnemonic, vq::m68k::OperandShape first, vq::m68k::SizeRule size,
                       vq::m68k::OperandShape second) {
  using vq::m68k::OperandShape;
  using vq::m68k::SizeRule;
  const vq::m68k::NamedForms rows = vq::m68k::forms_named(mnemonic);
  for (const vq::m68k::NamedForm& row : rows.view()) {
    if (first != OperandShape::None && row.form->operands[0] != first) continue;
    if (size != SizeRule::None && row.form->size != size) continue;
    if (second != OperandShape::None && row.form->operands[1] != second) continue;
    // The table gives condition 0 to every row outside the conditional
    // families.
    return static_cast<std::uint16_t>(row.form->match | row.condition << 8);
  }
  assembler_internal_stop(fmt::format("the form table has no {} row the encoder asks for", mnemonic));
}

const InstructionPayload& payload(const AsmStatement& s) { return std::get<InstructionPayload>(s.payload); }

bool is_address_register(const AsmOperand& o) {
  return o.kind == OperandKind::AddrReg || o.kind == OperandKind::StackReg;
}

std::uint8_t address_number(const AsmOperand& o) {
  return o.kind == OperandKind::StackReg ? 7 : static_cast<std::uint8_t>(o.reg & 7);
}

bool pending_or_external(const ExprValue& v) {
  return v.is(ExprValue::Kind::Pending) ||
         (v.is(ExprValue::Kind::Reloc) && v.section.tag == SymbolSection::kExternal);
}

void emit_source(const AsmOperand& o, std::uint8_t size, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                 DiagnosticSink& sink, std::string_view file) {
  if (o.kind == OperandKind::Immediate) {
    emit_immediate(o, size, a, c, symbols, sink, file);
  } else {
    emit_ea_extension(o, a, symbols, c, sink, file);
  }
}

std::uint16_t immediate_base(std::string_view mnemonic) {
  return row_word(mnemonic, vq::m68k::OperandShape::Imm, vq::m68k::SizeRule::Standard);
}

}  // namespace vq::assembler::m68000
