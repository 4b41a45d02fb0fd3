// MOVE in all its forms (the general move, SR, CCR and USP, the address
// register destination), MOVEA and MOVEQ, with the two ways a MOVE.L of a
// small immediate becomes MOVEQ: at once when the value is known, through
// the layout when it is not.
#include <fmt/format.h>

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
using m68000::emit_source;
using m68000::is_address_register;
using m68000::payload;
using m68000::pending_or_external;

// One bit per addressing mode, from Dn at bit 0 to an immediate at bit 11. kData clears bit 1, An
// direct; kDataAlterable also drops bits 9 to 11, the PC-relative modes and the immediate, which
// cannot be written to.
constexpr EaModeMask kAll = 0xFFF;
constexpr EaModeMask kData = 0xFFD;
constexpr EaModeMask kDataAlterable = 0x1FD;

bool named(const AsmOperand& o, std::string_view name) { return m68000::is_named_register(o, name); }


// True where a MOVE without a suffix is a word; in the other dialects it is a long, which also
// makes it a candidate for MOVEQ.
bool word_default(AsmDialect d) {
  return d == AsmDialect::Purec || d == AsmDialect::Madmac || d == AsmDialect::Rmac || d == AsmDialect::Genpc;
}

// Devpac's MOVE CCR,<ea> is the 68000's MOVE SR,<ea>, which the 68000 has;
// every other dialect writes the 68010's MOVE from CCR.
bool ccr_as_sr(AsmDialect d) {
  return d == AsmDialect::Devpac1 || d == AsmDialect::Devpac2 || d == AsmDialect::Devpac3 ||
         d == AsmDialect::Brainstorm;
}

bool dotted_l(const EvalContext& c) { return (c.features & eval_feature::kDottedL) != 0; }

// add_difference_fixup gets two bare names and no scope, so a local name must be qualified here
// first.
std::string qualified(const EvalContext& c, const SymbolTerm& t) {
  return t.kind == SymbolTerm::Kind::Local ? qualify_scoped_name(c.features, c.scope, t.name) : std::string(t.name);
}

// The MOVEL_IMM_TO_MOVEQ fixup of an immediate not known yet.
void record_moveq_fixup(Assembler& a, const EvalContext& c, const AsmStatement& s, const ExprNode& e) {
  Fixup f = operand_fixup(a, s.start, s.end);
  f.relax_rule = &kMovelImmToMoveq;
  f.rung = f.emitted_rung = f.ceil = f.fallback_rung = 1;
  f.floor = 0;
  f.value_rule = 1;
  // One symbol or a difference of two, plus a constant: for #end-start+4 the addend is 4, end is
  // the plus term and start the minus term.
  if (const std::optional<SymbolTerms> terms = split_symbol_terms(c, e)) {
    f.addend = static_cast<std::uint32_t>(terms->constant);
    const SymbolTerm& one = terms->first;
    if (!terms->second) {
      if (one.sign != 1 || one.kind == SymbolTerm::Kind::Location) return;
      if (one.kind == SymbolTerm::Kind::Global) {
        add_named_fixup(a, f, one.name);
      } else {
        add_local_named_fixup(a, f, c.scope, one.name, dotted_l(c));
      }
      return;
    }
    const SymbolTerm& two = *terms->second;
    // The terms may come in either order, so -start+end gives the same pair. Two terms of equal
    // sign fail the test below, since one of them then has the wrong sign.
    const SymbolTerm& plus = one.sign == 1 ? one : two;
    const SymbolTerm& minus = one.sign == 1 ? two : one;
    if (plus.sign != 1 || minus.sign != -1 || plus.kind == SymbolTerm::Kind::Location ||
        minus.kind == SymbolTerm::Kind::Location) {
      return;
    }
    add_difference_fixup(a, f, qualified(c, plus), qualified(c, minus));
    return;
  }
  // What is left is one symbol under a multiplier, offset and divisor, carried in the fixup so
  // that the value can be worked out once the symbol is placed.
  const std::optional<ScaledSymbol> scaled = match_scaled_symbol(c, e);
  if (!scaled) return;
  f.scale = FixupScale{static_cast<std::uint32_t>(scaled->scale.multiplier),
                       static_cast<std::uint32_t>(scaled->scale.offset),
                       static_cast<std::uint32_t>(scaled->scale.divisor)};
  f.scale_enabled = scaled->scale.multiplier != 1 ? 1 : 0;
  if (scaled->kind == SymbolOffset::Kind::Local) {
    add_local_named_fixup(a, f, c.scope, scaled->name, dotted_l(c));
  } else {
    add_named_fixup(a, f, scaled->name);
  }
}

// The MOVEA form of MOVE and the MOVEA mnemonic after their byte check.
void encode_movea_form(const AsmStatement& s, std::uint8_t size, std::uint8_t n, Assembler& a, EvalContext& c,
                       AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file) {
  const AsmOperand& src = payload(s).operands[0];
  // When this returns true the instruction is already dealt with, and emitting more would double
  // it.
  if (movea_immediate_as_lea(src, size, n, a, c)) return;
  const std::uint16_t base =
      m68000::row_word("MOVEA", OperandShape::Ea, size == 1 ? SizeRule::Word : SizeRule::Long);
  const EaField field = check_ea_mode(src, kAll, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(base | n << 9 | field.bits()));
  emit_source(src, size, a, c, symbols, sink, file);
}

}  // namespace

// True means the error is reported and the caller must emit nothing. False covers both a size that
// is allowed and a destination that is not an address register.
bool check_movea_byte_size(const AsmOperand& destination, std::uint8_t size, DiagnosticSink& sink,
                           std::string_view file) {
  if (size != 0 || !is_address_register(destination)) return false;
  m68000::report_byte_size_to_address(destination, "MOVEA", sink, file);
  return true;
}

// The cases are tried in order and each returns once it has emitted, except the fixup of case 7,
// which goes on to the general form. The special registers come first because the general form has
// no encoding for them. Both operands are read without a count check, so the caller must have made
// sure of two.
void encode_move(const AsmStatement& s, Assembler& a, EvalContext& c, AsmSymbolTable& symbols, bool gst_link_mode,
                 AsmDialect dialect, DiagnosticSink& sink, std::string_view file) {
  using m68000::row_word;
  const auto& insn = payload(s);
  const AsmOperand& src = insn.operands[0];
  const AsmOperand& dst = insn.operands[1];
  // 255 means no suffix was written; 0, 1 and 2 are byte, word and long.
  const std::uint8_t size = insn.size != 255 ? insn.size : (word_default(dialect) ? 1 : 2);

  // 1. To CCR or SR.
  if (named(dst, "ccr") || named(dst, "sr")) {
    const std::uint16_t base = row_word("MOVE", OperandShape::Ea, SizeRule::None,
                                        named(dst, "ccr") ? OperandShape::Ccr : OperandShape::Sr);
    const EaField field = check_ea_mode(src, kData, c, sink, file);
    emit_word(a, static_cast<std::uint16_t>(base | field.bits()));
    // The source is a word whatever the suffix says, so an immediate takes one extension word even
    // for CCR.
    emit_source(src, 1, a, c, symbols, sink, file);
    return;
  }
  // 2. From CCR or SR.
  if (named(src, "ccr") || named(src, "sr")) {
    const bool sr = named(src, "sr") || ccr_as_sr(dialect);
    const std::uint16_t base = row_word("MOVE", sr ? OperandShape::Sr : OperandShape::Ccr);
    const EaField field = check_ea_mode(dst, kDataAlterable, c, sink, file);
    emit_word(a, static_cast<std::uint16_t>(base | field.bits()));
    emit_ea_extension(dst, a, symbols, c, sink, file);
    return;
  }
  // 3 and 4. The user stack pointer.
  if (named(src, "usp")) {
    // An operand that is no address register is reported and reads as A0, so the word is still
    // emitted. MOVE USP,A3 is 0x4E68 with 3 added, 0x4E6B.
    emit_word(a, static_cast<std::uint16_t>(row_word("MOVE", OperandShape::Usp) |
                                            expect_address_register(dst, &c, sink, file)));
    return;
  }
  if (named(dst, "usp")) {
    emit_word(a, static_cast<std::uint16_t>(row_word("MOVE", OperandShape::An0, SizeRule::None, OperandShape::Usp) |
                                            expect_address_register(src, &c, sink, file)));
    return;
  }
  // 5. An address register destination: the MOVEA form.
  if (is_address_register(dst)) {
    if (check_movea_byte_size(dst, size, sink, file)) return;
    // The stack pointer has its own operand kind, so its number is given as 7 here and not taken
    // from reg.
    encode_movea_form(s, size, dst.kind == OK::StackReg ? 7 : static_cast<std::uint8_t>(dst.reg & 7), a, c, symbols,
                      sink, file);
    return;
  }
  // Only a long qualifies: MOVEQ writes all 32 bits of the register, where MOVE.B and MOVE.W leave
  // the upper bits alone.
  const bool moveq_allowed = size == 2 && (c.opt_flags & 0x2) != 0 && dst.kind == OK::DataReg &&
                             src.kind == OK::Immediate && src.expr;
  // 6. MOVEQ for a known value that fits a signed byte.
  if (moveq_allowed) {
    const ExprValue v = eval_expr(c, *src.expr);
    if (v.is(K::Int) && v.value >= -128 && v.value <= 127) {
      // MOVE.L #-1,D3 becomes 0x7000 with 3 << 9 and the low byte 0xFF, 0x76FF: one word in place
      // of three.
      emit_word(a, static_cast<std::uint16_t>(row_word("MOVEQ") | (dst.reg & 7) << 9 |
                                              (static_cast<std::uint64_t>(v.value) & 0xFF)));
      return;
    }
    // 7. Not known yet: the layout may still make it MOVEQ.
    if (!c.final_pass && pending_or_external(v)) record_moveq_fixup(a, c, s, *src.expr);
  }
  // 8. GST linkable output reaches another section PC-relative.
  if (gst_link_mode && size == 2 && dst.kind == OK::DataReg && (src.kind == OK::AbsShort || src.kind == OK::Absolute) &&
      src.expr) {
    const ExprValue v = eval_expr(c, *src.expr);
    // A target in the current section or an external one is left to the general form.
    if (v.is(K::Reloc) && v.section.tag != SymbolSection::kExternal && section_id_of(v.section) != c.section_id) {
      // 0x203A is MOVE.L (d16,PC),D0; the destination register is added at bit 9.
      emit_word(a, static_cast<std::uint16_t>(0x203A | (dst.reg & 7) << 9));
      AsmReloc r;
      r.section = RelocSection{v.section.tag, v.section.index, v.section.external};
      r.start = src.expr->start;
      r.end = src.expr->end;
      // Read between the two emitted words, so that the record points at the displacement word and
      // not at the operation word.
      r.offset = section_offset(a);
      // The target's offset within its section rides in the addend: the
      // record names the section alone.
      r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value) - 2u);
      r.kind = AsmRelocKind::GstLink;
      emit_word(a, 0);
      push_section_reloc(a, std::move(r));
      return;
    }
  }
  // 9. The general form.
  std::uint8_t used = size;
  // Going on as a word keeps the index into kRules within its three entries and still emits an
  // instruction after the error.
  if (size > 2) {
    push_asm_error(sink, Cat::NonstandardSize, file, s.start, s.end, "MOVE size must be .B, .W, or .L");
    used = 1;
  }
  static constexpr std::array<SizeRule, 3> kRules{SizeRule::Byte, SizeRule::Word, SizeRule::Long};
  const std::uint16_t base = row_word("MOVE", OperandShape::Ea, kRules[used]);
  // A byte cannot be read from an address register, so An direct is allowed for word and long
  // only.
  const EaField from = check_ea_mode(src, used == 0 ? kData : kAll, c, sink, file);
  const EaField to = check_ea_mode(dst, kDataAlterable, c, sink, file);
  // The destination field has its halves swapped against the source: register in bits 9 to 11,
  // mode in bits 6 to 8. MOVE.W D1,(A2) is 0x3000 with 1, 2 << 9 and 2 << 6, 0x3481.
  emit_word(a, static_cast<std::uint16_t>(base | from.bits() | to.reg << 9 | to.mode << 6));
  // The processor reads the source's extension words before the destination's, so these two calls
  // cannot change places.
  emit_source(src, used, a, c, symbols, sink, file);
  emit_ea_extension(dst, a, symbols, c, sink, file);
}

// Without a suffix the size is long in every dialect, unlike MOVE. The destination may also be an
// alias, a constant from 8 to 15.
void encode_movea(const AsmStatement& s, Assembler& a, EvalContext& c, AsmSymbolTable& symbols, DiagnosticSink& sink,
                  std::string_view file) {
  const auto& insn = payload(s);
  const std::uint8_t size = insn.size == 255 ? 2 : insn.size;
  if (check_movea_byte_size(insn.operands[1], size, sink, file)) return;
  const std::uint8_t n = expect_address_register(insn.operands[1], &c, sink, file);
  encode_movea_form(s, size == 1 ? 1 : 2, n, a, c, symbols, sink, file);
}

// One word in every pass, whatever the operands turn out to be. Range messages wait for the final
// pass, when the value is settled.
void encode_moveq(const AsmStatement& s, Assembler& a, EvalContext& c, DiagnosticSink& sink, std::string_view file) {
  const auto& insn = payload(s);
  const AsmOperand& src = insn.operands[0];
  const std::uint8_t n = expect_data_register(insn.operands[1], &c, sink, file);
  if (c.final_pass && src.kind == OK::Immediate && src.expr) {
    const ExprValue v = eval_expr(c, *src.expr);
    if (v.is(K::Int)) {
      // Cutting to 32 bits first lets an unsigned spelling of a negative number pass: 0xFFFFFFFF
      // is read as -1.
      const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value));
      if (low < -128 || low > 255) {
        push_asm_error_owned(sink, Cat::ImmediateRange, file, s.start, s.end,
                             fmt::format("MOVEQ immediate {} out of range (-128..255)", low));
      } else if (low > 127) {
        // 128 to 255 fit the byte, but MOVEQ sign-extends it: 200 is stored as 0xC8 and loads as
        // -56.
        push_asm_diagnostic_owned(sink, Cat::NonstandardSize, file, s.start, s.end,
                                  fmt::format("MOVEQ immediate {} exceeds the signed 8-bit range (-128..127)", low));
      }
    }
  }
  emit_word(a, static_cast<std::uint16_t>(m68000::row_word("MOVEQ") | n << 9 | (expect_immediate(src, c, sink, file) & 0xFF)));
}

}  // namespace vq::assembler
