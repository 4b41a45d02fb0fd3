/*
 * Looks up operation words in the instruction form table and answers the questions about operands
 * and values that the family encoders share. row_word goes through a per-thread memo, so a
 * mnemonic seen before is normally not searched for again, and then picks the first row that
 * passes the caller's filters. The remaining helpers keep no state: they test an operand or value,
 * report to the sink, or pass a source operand on to be emitted.
 */
#include "m68000_forms.hpp"

#include <fmt/format.h>

#include <string>
#include <unordered_map>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/base/ascii.hpp"
#include "form_rows.hpp"

namespace vq::assembler::detail {

m68k::NamedForms forms_named_once(std::string_view mnemonic) {
  // The words asked for come from the source as well (a TRAPcc's spelling),
  // so the memo stops growing at a bound and answers the rest by the search.
  constexpr std::size_t kMemoBound = 4096;
  // One memo per thread needs no lock, and the bound applies to each thread separately.
  thread_local std::unordered_map<std::string, m68k::NamedForms> memo;
  std::string key(mnemonic);
  if (const auto found = memo.find(key); found != memo.end()) return found->second;
  const m68k::NamedForms rows = m68k::forms_named(mnemonic);
  // Whatever the search answers is stored, so a repeated word costs one search while there is
  // room.
  if (memo.size() < kMemoBound) memo.emplace(std::move(key), rows);
  return rows;
}

}  // namespace vq::assembler::detail

namespace vq::assembler::m68000 {

// A None filter accepts any shape or size, so the table's order decides between rows that still
// match. For SEQ, condition 7 is merged into the Scc word: 0x50C0 | 7 << 8 = 0x57C0.
std::uint16_t row_word(std::string_view mnemonic, vq::m68k::OperandShape first, vq::m68k::SizeRule size,
                       vq::m68k::OperandShape second) {
  using vq::m68k::OperandShape;
  using vq::m68k::SizeRule;
  const vq::m68k::NamedForms rows = detail::forms_named_once(mnemonic);
  for (const vq::m68k::NamedForm& row : rows.view()) {
    if (first != OperandShape::None && row.form->operands[0] != first) continue;
    if (size != SizeRule::None && row.form->size != size) continue;
    if (second != OperandShape::None && row.form->operands[1] != second) continue;
    // The table gives condition 0 to every row outside the conditional
    // families.
    return static_cast<std::uint16_t>(row.form->match | row.condition << 8);
  }
  // This call must not return, as there is no word to give back.
  assembler_internal_stop(fmt::format("the form table has no {} row the encoder asks for", mnemonic));
}

// std::get throws when the statement holds another payload; the dispatcher has already ruled that
// out for the statements it passes on.
const InstructionPayload& payload(const AsmStatement& s) { return std::get<InstructionPayload>(s.payload); }

bool is_address_register(const AsmOperand& o) {
  return o.kind == OperandKind::AddrReg || o.kind == OperandKind::StackReg;
}

// Meaningful just for operands that pass is_address_register. SP has its own kind and counts as
// A7.
std::uint8_t address_number(const AsmOperand& o) {
  return o.kind == OperandKind::StackReg ? 7 : static_cast<std::uint8_t>(o.reg & 7);
}

bool is_named_register(const AsmOperand& o, std::string_view name) {
  return o.kind == OperandKind::SpecialReg && equals_ascii_nocase(o.name, name);
}

bool in_current_section(const EvalContext& c, const ExprValue& v) {
  // Section id 0 stands for no current section and matches nothing.
  return v.is(ExprValue::Kind::Reloc) && c.section_id != 0 && section_id_of(v.section) == c.section_id;
}

bool has_two_operands(const AsmStatement& s, DiagnosticSink& sink, std::string_view file) {
  // Extra operands pass; the encoders read the first two.
  if (payload(s).operands.size() >= 2) return true;
  push_asm_error(sink, DiagnosticCategory::OperandError, file, s.start, s.end, "instruction requires 2 operands");
  return false;
}

std::uint8_t size_bwl_or_word(const AsmStatement& s, DiagnosticSink& sink, std::string_view file) {
  const std::uint8_t size = payload(s).size;
  // A missing size becomes word without going through the check, so it brings no diagnostic.
  return size == 255 ? 1 : check_size_bwl(size, sink, file, s.start, s.end);
}

void report_byte_size_to_address(const AsmOperand& destination, std::string_view what, DiagnosticSink& sink,
                                 std::string_view file) {
  push_asm_error_owned(sink, DiagnosticCategory::IllegalEa, file, destination.start, destination.end,
                       fmt::format("An destination is not valid at byte size: there is no {}.B form", what));
}

bool pending_or_external(const ExprValue& v) {
  return v.is(ExprValue::Kind::Pending) ||
         (v.is(ExprValue::Kind::Reloc) && v.section.tag == SymbolSection::kExternal);
}

void emit_source(const AsmOperand& o, std::uint8_t size, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                 DiagnosticSink& sink, std::string_view file) {
  // The size matters for immediate data alone; extension words follow from the operand itself.
  if (o.kind == OperandKind::Immediate) {
    emit_immediate(o, size, a, c, symbols, sink, file);
  } else {
    emit_ea_extension(o, a, symbols, c, sink, file);
  }
}

std::uint16_t immediate_base(std::string_view mnemonic) {
  // The two filters skip rows of the same name with another first operand or size rule. The size
  // field is left at zero for the caller: ANDI gives 0x0200, and ANDI.L adds 2 << 6 to make
  // 0x0280.
  return row_word(mnemonic, vq::m68k::OperandShape::Imm, vq::m68k::SizeRule::Standard);
}

}  // namespace vq::assembler::m68000
