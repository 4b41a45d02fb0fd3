// LEA, PEA, JMP, JSR, LINK and UNLK. LEA of a small displacement from its
// own destination becomes ADDQ; JMP and JSR to a label a branch reaches
// become BRA and BSR, which the layout may grow back into the jump.
#include "encoder/form_rows.hpp"
#include "m68000_forms.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/fixup.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using OK = OperandKind;
using vq::m68k::OperandShape;
using vq::m68k::SizeRule;
using m68000::payload;
using m68000::row_word;

// Each bit allows one addressing mode, bit 0 being Dn and bit 11 the immediate. 0x7E4 sets bits 2
// and 5 to 10: (An), d16(An), indexed, both absolute forms and both PC-relative ones. Registers,
// (An)+, -(An) and immediates stay out, because they have no address to load or jump to.
constexpr EaModeMask kControl = 0x7E4;

// The path LEA, PEA, JMP and JSR share once no shorter encoding was taken. The caller passes the
// operation word with its own fields already set, and the mode and register go into the low six
// bits. The extension words must follow that word directly, since the processor reads them from
// there.
void emit_control_operand(std::uint16_t base, const AsmOperand& o, Assembler& a, EvalContext& c,
                          AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file) {
  const EaField field = check_ea_mode(o, kControl, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(base | field.bits()));
  emit_ea_extension(o, a, symbols, c, sink, file);
}

// ADDQ.W #d,An for LEA d(An),An with d from 1 to 8; true when emitted.
bool lea_as_addq(const AsmOperand& source, std::uint8_t n, Assembler& a, const EvalContext& c) {
  // Either of the two option bits enables the rewrite. The source must use the destination
  // register itself and carry no size suffix (255), as ADDQ can only add to the register it reads.
  if ((c.opt_flags & (0x10 | 0x8000)) == 0 || source.kind != OK::AddrDisp || source.reg != n || source.size != 255 ||
      !source.expr) {
    return false;
  }
  const ExprValue v = eval_expr(c, *source.expr);
  // A value that is not a plain integer yet keeps the LEA. Zero has to be refused here too: its
  // three-bit field would be 0, which the processor reads as 8.
  if (!v.is(ExprValue::Kind::Int) || v.value < 1 || v.value > 8) return false;
  const auto d = static_cast<std::uint16_t>(v.value & 7);  // 8 is written 0
  const std::uint16_t addq_word = row_word("ADDQ", OperandShape::Quick9, SizeRule::Standard);
  // The size field 1 (bit 6) selects a word and mode 1 (bit 3) an address register, where ADDQ
  // changes all 32 bits. LEA 8(A2),A2 gives d = 0 and the word 0x504A, two bytes instead of four.
  emit_word(a, static_cast<std::uint16_t>(addq_word | d << 9 | 1u << 6 | 1u << 3 | n));
  return true;
}

// Tries the encodings from the most to the least specific: a branch, then for JSR in GST link mode
// a PC-relative form, then the plain jump with a control operand. The first one that applies ends
// the method.
void encode_jump(const AsmStatement& s, bool jsr, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                 const AsmOptions& options, DiagnosticSink& sink, std::string_view file) {
  const auto& insn = payload(s);
  const AsmOperand& o = insn.operands.front();
  if (jump_target_in_branch_reach(o.kind, o.expr ? &*o.expr : nullptr, c, a)) {
    encode_branch(s, jsr ? "BSR" : "BRA", a, c, symbols, options, sink, file);
    // The branch's fixup may take the layout back to the jump.
    if (a.pair_state == kPairOne) {
      // encode_branch records no fixup in the final pass or for a relocated target, so the pair
      // state is tested before slot 0 is changed.
      Fixup& f = a.pending_fixups[0];
      f.relax_rule = jsr ? &relax_rules::kJsrToBsr : &relax_rules::kJmpToBranch;
      if (f.floor != f.ceil) f.ceil = 2;
    }
    return;
  }
  if (jsr && options.gst_link_mode && encode_pc_relative_jsr(o, a, c, symbols)) return;
  // Taken before anything is emitted, because the relaxation record needs the offset of the jump's
  // operation word and emission moves the section offset on.
  const std::uint32_t before = section_offset(a);
  emit_control_operand(row_word(jsr ? "JSR" : "JMP"), o, a, c, symbols, sink, file);
  record_jump_relaxation(o, c, a, before, jsr, insn.size, options.cpu >= 2);
}

void encode_link(const AsmStatement& s, Assembler& a, EvalContext& c, AsmSymbolTable& symbols, DiagnosticSink& sink,
                 std::string_view file) {
  const auto& insn = payload(s);
  const std::uint8_t n = expect_address_register(insn.operands[0], &c, sink, file);
  // The 68020's LINK.L takes a 32-bit displacement; no CPU test is made.
  const bool long_form = insn.size == 2;
  const std::uint16_t base = row_word("LINK", OperandShape::An0, SizeRule::None,
                                      long_form ? OperandShape::ImmLong : OperandShape::Disp16);
  // The register number fills the low three bits and the displacement follows: LINK A6 in the word
  // form is 0x4E56 and then one word.
  emit_word(a, static_cast<std::uint16_t>(base | n));
  emit_link_displacement(insn.operands[1], long_form ? 2 : 1, a, c, symbols, sink, file);
}

}  // namespace

// Only size 2 makes a long; any other size makes a word on the error path. A wrong operand still
// emits a zero of the full width, so the instruction keeps its length and the code after it does
// not move.
void emit_link_displacement(const AsmOperand& o, std::uint8_t size, Assembler& a, EvalContext& c,
                            AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file) {
  if (o.kind == OK::Immediate) {
    emit_immediate(o, size, a, c, symbols, sink, file);
    return;
  }
  push_asm_diagnostic(sink, DiagnosticCategory::EqurUnresolved, file, o.start, o.end, "expected immediate #n");
  if (size == 2) {
    emit_long(a, 0);
  } else {
    emit_word(a, 0);
  }
}

// Classifies by the properties of the first table row with that name, not by its spelling. The
// result is empty both for an unknown mnemonic and for an instruction outside these six families.
// The operand count comes from the same first row.
std::optional<AddressForm> address_form(std::string_view mnemonic) {
  const vq::m68k::InstructionForm* form = detail::first_form_named(mnemonic);
  if (form == nullptr) return std::nullopt;
  std::optional<AddressFamily> family;
  if (form->operation == vq::m68k::Operation::LoadAddress) {
    family = AddressFamily::LoadAddress;
  } else if (form->operation == vq::m68k::Operation::PushAddress) {
    family = AddressFamily::PushAddress;
  } else if (vq::m68k::jumps_by_address(form->cls)) {
    family = form->family.flow == vq::m68k::FlowKind::Call ? AddressFamily::Call : AddressFamily::Jump;
  } else if (form->family.effect == vq::m68k::EffectKey::Frame) {
    family = form->family.roles == vq::m68k::OperandRoles::Frame ? AddressFamily::Link : AddressFamily::Unlink;
  }
  if (!family) return std::nullopt;
  return AddressForm{*family, detail::operand_count(*form)};
}

// Operands are indexed here without a count test, so the statement must already have as many as
// address_form gives for its mnemonic.
void encode_address_instruction(const AsmStatement& s, AddressFamily family, Assembler& a, EvalContext& c,
                                AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                                std::string_view file) {
  const auto& insn = payload(s);
  switch (family) {
    case AddressFamily::LoadAddress: {
      const AsmOperand& source = insn.operands[0];
      // The destination is checked before the ADDQ attempt, which compares its register number
      // with the source's. Otherwise the number goes into bits 9 to 11: LEA (A0),A1 is 0x43D0.
      const std::uint8_t n = expect_address_register(insn.operands[1], &c, sink, file);
      if (lea_as_addq(source, n, a, c)) return;
      emit_control_operand(static_cast<std::uint16_t>(row_word("LEA") | n << 9), source, a, c, symbols, sink, file);
      return;
    }
    case AddressFamily::PushAddress:
      emit_control_operand(row_word("PEA"), insn.operands[0], a, c, symbols, sink, file);
      return;
    case AddressFamily::Jump:
    case AddressFamily::Call: encode_jump(s, family == AddressFamily::Call, a, c, symbols, options, sink, file); return;
    case AddressFamily::Link: encode_link(s, a, c, symbols, sink, file); return;
    case AddressFamily::Unlink:
      emit_word(a, static_cast<std::uint16_t>(row_word("UNLK") |
                                              expect_address_register(insn.operands[0], &c, sink, file)));
      return;
  }
}

}  // namespace vq::assembler
