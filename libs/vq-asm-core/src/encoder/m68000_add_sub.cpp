// ADD, ADDA, SUB and SUBA: the form by the operands, and three shorter
// forms of an immediate source (ADDQ/SUBQ for 1 to 8, LEA for an address
// register, the word form of ADDA.L/SUBA.L), chosen at once for a known
// value and by the layout for one not known yet.
#include "m68000_forms.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/operand_fixups.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using Cat = DiagnosticCategory;
using K = ExprValue::Kind;
using OK = OperandKind;
using vq::m68k::OperandShape;
using vq::m68k::SizeRule;
using namespace relax_rules;
using m68000::address_number;
using m68000::emit_source;
using m68000::is_address_register;
using m68000::payload;
using m68000::pending_or_external;

// Each mask is tested against opt_flags and gates one short form. The quick form has two masks, so
// it can be on for address registers and off for other destinations, or the reverse.
constexpr std::uint32_t kQuickToAddress = 0x100;
constexpr std::uint32_t kLeaForm = 0x200;
constexpr std::uint32_t kQuickOther = 0x1000;
constexpr std::uint32_t kWordAdda = 0x4000;

bool is_register(const AsmOperand& o) { return o.kind == OK::DataReg || is_address_register(o); }

bool fits_word(std::int64_t v) { return v >= -32768 && v <= 32767; }

bool dotted_l(const EvalContext& c) { return (c.features & eval_feature::kDottedL) != 0; }

// Local names are qualified with the current scope here because the result goes to the plain named
// and difference fixups, which are handed no scope of their own.
std::string scaled_name(const EvalContext& c, std::pair<SymbolOffset::Kind, std::string_view> term) {
  return term.first == SymbolOffset::Kind::Local ? qualify_scoped_name(c.features, c.scope, term.second)
                                                 : std::string(term.second);
}

// The fixup of an immediate not known yet, naming what the value depends on.
void record_value_fixup(Assembler& a, const EvalContext& c, const AsmStatement& s, const ExprNode& e, bool to_address,
                        std::uint8_t size) {
  Fixup f = operand_fixup(a, s.start, s.end);
  // An address destination uses the LEA rule at either size. For other registers the rule depends
  // on the size: long has its own, byte and word share one.
  f.relax_rule = to_address ? &kAddaImmLea : size == 2 ? &kAddsubImmQuickL : &kAddsubImmQuickW;
  // The fixup starts at its ceiling. That is 2 for a long add to an address register, which has
  // more shorter forms to step through, and 1 otherwise; the floor is 0.
  f.rung = f.emitted_rung = f.ceil = f.fallback_rung = to_address && size == 2 ? 2 : 1;
  f.floor = 0;
  f.value_rule = 1;
  // Three shapes are tried in turn: symbol plus offset, difference of two symbols, then scaled
  // terms. The first that matches records one fixup. A negative offset wraps in the cast, so -4 is
  // stored as 0xFFFFFFFC.
  if (const std::optional<SymbolOffset> so = match_symbol_offset(c, e)) {
    f.addend = static_cast<std::uint32_t>(so->offset);
    if (so->kind == SymbolOffset::Kind::Global) {
      add_named_fixup(a, f, so->name);
    } else {
      add_local_named_fixup(a, f, c.scope, so->name, dotted_l(c));
    }
    return;
  }
  if (const std::optional<SymbolTerms> terms = split_symbol_terms(c, e); terms && terms->second) {
    const SymbolTerm& one = terms->first;
    const SymbolTerm& two = *terms->second;
    // The terms may come in either order, so -b+a and a-b both give a as plus and b as minus. If
    // either name comes back empty, control falls through to the scaled match.
    const SymbolTerm& plus = one.sign == 1 ? one : two;
    const SymbolTerm& minus = one.sign == 1 ? two : one;
    const std::optional<std::string> b = signed_term_name(minus, -1, c);
    const std::optional<std::string> p = signed_term_name(plus, 1, c);
    if (p && b) {
      f.addend = static_cast<std::uint32_t>(terms->constant);
      add_difference_fixup(a, f, *p, *b);
      return;
    }
  }
  const std::optional<ScaledTerms> scaled = match_scaled_terms(c, e);
  // With no match no fixup is added, and the caller still goes on to emit the instruction.
  if (!scaled) return;
  f.scale = FixupScale{static_cast<std::uint32_t>(scaled->scale.multiplier),
                       static_cast<std::uint32_t>(scaled->scale.offset),
                       static_cast<std::uint32_t>(scaled->scale.divisor)};
  f.scale_enabled = 1;
  if (scaled->second) {
    add_difference_fixup(a, f, scaled_name(c, scaled->first), scaled_name(c, *scaled->second));
  } else {
    add_named_fixup(a, f, scaled_name(c, scaled->first));
  }
}

}  // namespace

// Picks the first form that applies and returns from it, so the order of the tests matters: quick,
// LEA, word immediate, then the full forms. A base of 0x9000 means subtract and any other base
// means add. immediate_rule matters only for an immediate into a data register.
void encode_add_sub(const AsmStatement& s, std::uint16_t base, bool immediate_rule, Assembler& a, EvalContext& c,
                    AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file) {
  using m68000::row_word;
  if (!m68000::has_two_operands(s, sink, file)) return;
  const auto& insn = payload(s);
  const AsmOperand& src = insn.operands[0];
  const AsmOperand& dst = insn.operands[1];
  const bool subtract = base == 0x9000;
  // Sizes are 0 for byte, 1 for word and 2 for long; 255 falls back to word. The field sits in
  // bits 6 and 7, so long gives 0x80.
  std::uint8_t size = insn.size == 255 ? 1 : insn.size;
  const std::uint16_t size_field = static_cast<std::uint16_t>(size <= 2 ? size << 6 : 1 << 6);
  const bool to_address = is_address_register(dst);
  // Keeps a byte operation on an address register out of the fixup and quick paths, so that it
  // reaches the error in step 3.
  const bool byte_to_address = to_address && size == 0;

  // 1. An immediate not known yet: what the layout needs to shorten it.
  std::optional<ExprValue> value;
  if (src.kind == OK::Immediate && src.expr) {
    value = eval_expr(c, *src.expr);
    const bool any = (c.opt_flags & (kQuickToAddress | kLeaForm | kQuickOther | kWordAdda)) != 0;
    // Recording a fixup does not end the encoding; control goes on to the steps below.
    if (pending_or_external(*value) && is_register(dst) && !byte_to_address && !c.final_pass && any) {
      record_value_fixup(a, c, s, *src.expr, to_address, size);
    }
  }

  // 2. A known immediate.
  if (value && value->is(K::Int)) {
    const std::int64_t v = value->value;
    const bool quick_allowed = (c.opt_flags & (to_address ? kQuickToAddress : kQuickOther)) != 0;
    if (v >= 1 && v <= 8 && !byte_to_address && quick_allowed && size <= 2) {
      const std::uint16_t quick = row_word(subtract ? "SUBQ" : "ADDQ");
      const EaField field = check_ea_mode(dst, 0x1FF, c, sink, file);
      // The count field has three bits and 8 is stored as 0, which v & 7 yields. ADDQ.L #8,D3
      // becomes 0x5083. Zero is outside the range and takes a later form.
      emit_word(a, static_cast<std::uint16_t>(quick | (v & 7) << 9 | size_field | field.bits()));
      emit_ea_extension(dst, a, symbols, c, sink, file);
      return;
    }
    // LEA can only add, so a subtraction negates the value first and the range test is on the
    // result: 32768 fits for SUBA but not for ADDA.
    const std::int64_t r = subtract ? -v : v;
    if ((size == 1 || size == 2) && (c.opt_flags & kLeaForm) != 0 && to_address && fits_word(r)) {
      // LEA d16(An),An.
      const std::uint8_t n = address_number(dst);
      const std::uint16_t lea = row_word("LEA");
      // The register number goes in twice, as destination and as base. SUBA.L #100,A2 becomes LEA
      // -100(A2),A2: 0x45EA, then 0xFF9C.
      emit_word(a, static_cast<std::uint16_t>(lea | n << 9 | 5u << 3 | n));
      emit_word(a, static_cast<std::uint16_t>(static_cast<std::uint64_t>(r)));
      return;
    }
    // Here v itself is tested, since the operation stays a subtraction. The processor sign-extends
    // a word source to 32 bits for an address register, so the result equals the long form with
    // one word less.
    if (size == 2 && (c.opt_flags & kWordAdda) != 0 && fits_word(v) && to_address) {
      const std::uint8_t n = expect_address_register(dst, &c, sink, file);
      const std::uint16_t word = row_word(subtract ? "SUBA" : "ADDA", OperandShape::Ea, SizeRule::Word);
      const EaField field = check_ea_mode(src, 0xFFF, c, sink, file);
      emit_word(a, static_cast<std::uint16_t>(word | n << 9 | field.bits()));
      emit_immediate(src, 1, a, c, symbols, sink, file);
      return;
    }
  }

  // 3. ADDA and SUBA.
  if (to_address) {
    if (size == 0) {
      m68000::report_byte_size_to_address(dst, subtract ? "SUBA" : "ADDA", sink, file);
      return;
    }
    const std::uint8_t n = expect_address_register(dst, &c, sink, file);
    const std::uint16_t word =
        row_word(subtract ? "SUBA" : "ADDA", OperandShape::Ea, size == 2 ? SizeRule::Long : SizeRule::Word);
    const EaField field = check_ea_mode(src, 0xFFF, c, sink, file);
    emit_word(a, static_cast<std::uint16_t>(word | n << 9 | field.bits()));
    emit_source(src, size == 2 ? 2 : 1, a, c, symbols, sink, file);
    return;
  }

  // 4. Any other destination.
  if (size > 2) {
    // After the report, encoding carries on as word size, so field_of never sees a size above 2.
    push_asm_diagnostic(sink, Cat::NonstandardSize, file, s.start, s.end, "instruction requires .B, .W, or .L size");
    size = 1;
  }
  const auto field_of = [&](std::uint8_t sz) { return static_cast<std::uint16_t>(sz << 6); };
  if (src.kind == OK::Immediate && dst.kind == OK::DataReg) {
    // Both encodings do the same work. The second puts the register in bits 9 to 11 and uses 0x3C,
    // the immediate source mode: SUB.W #100,D1 starts with 0x927C.
    if (immediate_rule) {
      const EaField field = check_ea_mode(dst, 0x1FD, c, sink, file);
      emit_word(a, static_cast<std::uint16_t>(row_word(subtract ? "SUBI" : "ADDI", OperandShape::Imm, SizeRule::Standard) |
                                              field_of(size) | field.bits()));
    } else {
      const std::uint8_t n = expect_data_register(dst, &c, sink, file);
      emit_word(a, static_cast<std::uint16_t>(base | n << 9 | field_of(size) | 0x3C));
    }
    emit_immediate(src, size, a, c, symbols, sink, file);
    return;
  }
  if (src.kind == OK::Immediate) {
    const EaField field = check_ea_mode(dst, 0x1FD, c, sink, file);
    emit_word(a, static_cast<std::uint16_t>(row_word(subtract ? "SUBI" : "ADDI", OperandShape::Imm, SizeRule::Standard) |
                                            field_of(size) | field.bits()));
    // The immediate must come before the destination's extension words, as the processor reads
    // them in that order.
    emit_immediate(src, size, a, c, symbols, sink, file);
    emit_ea_extension(dst, a, symbols, c, sink, file);
    return;
  }
  // Two data registers must be caught before the next case: with 0x100 set, a register destination
  // would encode ADDX or SUBX instead.
  if (src.kind == OK::DataReg && dst.kind == OK::DataReg) {
    const EaField field = check_ea_mode(src, 0xFFF, c, sink, file);
    const std::uint8_t n = expect_data_register(dst, &c, sink, file);
    emit_word(a, static_cast<std::uint16_t>(base | field_of(size) | field.bits() | n << 9));
    return;
  }
  if (src.kind == OK::DataReg) {
    const EaField field = check_ea_mode(dst, 0x1FC, c, sink, file);
    // 0x100 turns the direction round: the data register in bits 9 to 11 is now the source and the
    // effective address is the destination.
    emit_word(a, static_cast<std::uint16_t>(base | 0x100 | field_of(size) | (src.reg & 7) << 9 | field.bits()));
    emit_ea_extension(dst, a, symbols, c, sink, file);
    return;
  }
  // What remains is a source that is neither an immediate nor a data register, so the destination
  // has to be a data register.
  const std::uint8_t n = expect_data_register(dst, &c, sink, file);
  // The byte mask is narrower because an address register cannot be read as a byte.
  const EaField field = check_ea_mode(src, size == 0 ? 0xFFD : 0xFFF, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(base | field_of(size) | field.bits() | n << 9));
  emit_ea_extension(src, a, symbols, c, sink, file);
}

}  // namespace vq::assembler
