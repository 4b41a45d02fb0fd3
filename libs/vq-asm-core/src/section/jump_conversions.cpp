// Around address operands of the integer encoders: whether a JMP or JSR can
// be a branch from here, the fixup that lets the layout still turn an
// absolute one into a branch, JSR as a PC-relative call for GST linkable
// output, and MOVEA.L #label,An as LEA label(PC),An.
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/assembler/operand_fixups.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using K = ExprValue::Kind;
using OK = OperandKind;
using namespace relax_rules;

// A context whose section id is 0 matches nothing here, so code outside a known section is not
// treated as local.
bool in_current_section(const EvalContext& c, const ExprValue& v) {
  return v.is(K::Reloc) && v.section.tag != SymbolSection::kExternal && c.section_id != 0 &&
         section_id_of(v.section) == c.section_id;
}

// True while the target is not fixed within this assembly: its value is still pending, or it
// belongs to an external symbol.
bool pending_or_external(const ExprValue& v) {
  return v.is(K::Pending) || (v.is(K::Reloc) && v.section.tag == SymbolSection::kExternal);
}

bool is_absolute(OK kind) { return kind == OK::AbsShort || kind == OK::Absolute; }

// The inclusive range of a signed 16-bit displacement. The argument stays 64-bit, so a large
// distance is rejected and cannot wrap into range.
bool fits_word(std::int64_t d) { return d >= -32768 && d <= 32767; }

std::uint8_t flag(bool b) { return b ? 1 : 0; }

bool dotted_l(const EvalContext& c) { return (c.features & eval_feature::kDottedL) != 0; }

}  // namespace

// Call this before the instruction is emitted, because the section address is read as the address
// of its first byte.
bool jump_target_in_branch_reach(OperandKind kind, const ExprNode* expression, const EvalContext& c,
                                 const Assembler& a) {
  if ((c.opt_flags & 0x2000) == 0 || !is_absolute(kind) || expression == nullptr) return false;
  const ExprValue v = eval_expr(c, *expression);
  if (!in_current_section(c, v)) return false;
  // The displacement counts from the word after the opcode. With the instruction at 0x1000, a
  // target of 0x9001 gives 0x9001 - 0x1002 = 32767 and fits, while 0x9002 does not.
  return fits_word(v.value - (static_cast<std::int64_t>(section_address(a)) + 2));
}

// Runs after the jump has been emitted: the growth of the section since `before` gives the encoded
// length, and that length selects the rung. The fixup describes the form already written, and its
// floor says how far down the layout may go.
void record_jump_relaxation(const AsmOperand& o, const EvalContext& c, Assembler& a, std::uint32_t before,
                            bool is_jsr, std::uint8_t size, bool cpu_68020_class) {
  if (c.final_pass || (c.opt_flags & 0x2000) == 0 || !is_absolute(o.kind) || !o.expr) return;
  const std::uint32_t t = section_offset(a) - before;
  if (t != 2 && t != 4 && t != 6) return;
  // Lengths of 2, 4 and 6 bytes give rungs 0, 1 and 2. The ceiling passed below is this same rung,
  // so the range never reaches above the emitted form.
  const std::uint32_t rung = (t - 2) / 2;
  const bool sized_short = size == 3 || size == 0;
  // The floor that forbids the shortest form, unless the shortest form is what was emitted.
  const std::uint32_t nz = t != 2 ? 1 : 0;

  Fixup f = fixup_with_rungs(operand_fixup(a, o.start, o.end), is_jsr ? kJsrToBsr : kJmpToBranch, rung, 0, rung, rung);
  f.zero_disp_ok = is_jsr ? 0 : flag(sized_short || (c.opt_flags & 0x40) != 0);
  f.abs_short_ok = o.kind == OK::AbsShort ? 1 : flag(!o.long_form && (c.opt_flags & 0x1) != 0);
  f.pin_external = flag(sized_short);
  f.pc_bias = 2;
  f.ref_kind = 2;

  // The floors are kept per direction because an automatic size may allow the short form backward
  // but not forward. Explicit sizes give both directions the same floor.
  std::uint32_t backward = nz;
  std::uint32_t forward = nz;
  if (size == 1) {
    backward = forward = nz;
  } else if (size == 2) {
    backward = forward = cpu_68020_class ? rung : nz;
  } else if (sized_short) {
    backward = forward = 0;
  } else {
    const bool automatic = (c.opt_flags & 0x4) != 0;
    backward = automatic ? 0 : nz;
    forward = automatic && (c.features & eval_feature::kOptimisticBranches) != 0 ? 0 : nz;
  }

  // The instruction's first byte.
  const std::int64_t start = static_cast<std::int64_t>(section_address(a)) - t;
  const ExprValue v = eval_expr(c, *o.expr);
  if (v.is(K::Int)) {
    // Floor and ceiling are now equal, so a constant target keeps its emitted form.
    f.floor = rung;
    f.target_value = static_cast<std::uint32_t>(v.value);
    f.absolute_target = 1;
    set_pending_fixup(a, f, std::nullopt);
    return;
  }
  if (in_current_section(c, v)) {
    // Position decides the direction: with the start at 0x1000, a target below 0x1002 is backward,
    // and 0x1002 itself, at distance 0, counts as forward.
    f.floor = v.value - (start + 2) < 0 ? backward : forward;
    f.target_value = static_cast<std::uint32_t>(v.value);
    set_pending_fixup(a, f, std::nullopt);
    return;
  }
  if (!pending_or_external(v)) return;
  const std::optional<SymbolOffset> so = match_symbol_offset(c, *o.expr);
  if (!so) return;
  // The direction of an unsettled symbol is unknown, so it gets the forward floor, which is never
  // lower than the backward one.
  f.floor = forward;
  f.addend = static_cast<std::uint32_t>(so->offset);
  if (so->kind == SymbolOffset::Kind::Global) {
    set_pending_fixup(a, f, so->name);
    return;
  }
  // Replaces the first slot as a global name would.
  const auto [from, to] = append_local_name_to_pool(a, c.scope, so->name, dotted_l(c));
  // The pool may move as it grows, so the name is held as an offset and a length within it.
  f.name1 = NameRef{1, from, to - from};
  a.pending_fixups[0] = f;
  a.pair_state = kPairOne;
}

// Handles targets that are pending or external. For others it returns false before anything is
// emitted, leaving the instruction to be encoded another way.
bool encode_pc_relative_jsr(const AsmOperand& o, Assembler& a, const EvalContext& c, const AsmSymbolTable& symbols) {
  if (!is_absolute(o.kind) || !o.expr) return false;
  const ExprValue v = eval_expr(c, *o.expr);
  if (!pending_or_external(v)) return false;
  const std::string name = reloc_symbol_name(*o.expr, symbols, c.scope, dotted_l(c));
  emit_word(a, 0x4EBA);
  AsmReloc r;
  if (!name.empty()) r.symbol = name;
  const bool pending = v.is(K::Pending);
  r.start = pending ? o.start : o.expr->start;
  r.end = pending ? o.end : o.expr->end;
  // Read between the two emitted words, so it is the offset of the displacement word; taking it
  // earlier or later would place the relocation on the wrong word.
  r.offset = section_offset(a);
  r.addend = -2;
  r.kind = AsmRelocKind::GstLink;
  emit_word(a, 0);
  push_section_reloc(a, std::move(r));
  return true;
}

// True means the LEA has been emitted in full. False means no bytes were written, though a fixup
// may still have been recorded for an unsettled symbol.
bool movea_immediate_as_lea(const AsmOperand& source, std::uint8_t size, std::uint8_t reg, Assembler& a,
                            const EvalContext& c) {
  if (size != 2 || source.kind != OK::Immediate || !source.expr) return false;
  const bool allowed = (c.features & eval_feature::kRawImage) == 0 && (c.opt_flags & 0x10000) != 0;
  if (!allowed) return false;
  const ExprValue v = eval_expr(c, *source.expr);
  if (c.section_id != 0 && in_current_section(c, v) &&
      fits_word(v.value - (static_cast<std::int64_t>(c.location) + 2))) {
    // The register number goes in bits 9 to 11: A3 gives 0x41FA | 0x0600 = 0x47FA.
    emit_word(a, static_cast<std::uint16_t>(0x41FA | (reg & 7) << 9));
    const ExprValue again = eval_expr(c, *source.expr);
    // Taken after the opcode word, so it is the address the processor counts from. For an
    // instruction at 0x2000 and a label at 0x2010 the displacement is 0x2010 - 0x2002 = 14.
    const std::int64_t p = section_address(a);
    emit_word(a, again.is(K::Reloc) ? static_cast<std::uint16_t>(static_cast<std::uint64_t>(again.value - p)) : 0);
    if (!c.final_pass) {
      // Rung 0 is the PC-relative form just written. The ceiling of 1 lets the layout go back if
      // the label ends up too far away.
      Fixup f = fixup_with_rungs(operand_fixup(a, source.start, source.end), kAbsToPcrel, 0, 0, 1, 1);
      f.target_value = static_cast<std::uint32_t>(v.value);
      f.no_abs_form = 1;
      add_named_fixup(a, f, std::nullopt);
    }
    return true;
  }
  if (!c.final_pass && pending_or_external(v)) {
    if (const std::optional<SymbolOffset> so = match_symbol_offset(c, *source.expr)) {
      // The mirror case: rung 1 says the long form stands for now, and the floor of 0 permits the
      // shorter one once the symbol is placed.
      Fixup f = fixup_with_rungs(operand_fixup(a, source.start, source.end), kAbsToPcrel, 1, 0, 1, 1);
      f.addend = static_cast<std::uint32_t>(so->offset);
      f.no_abs_form = 1;
      if (so->kind == SymbolOffset::Kind::Global) {
        add_named_fixup(a, f, so->name);
      } else {
        add_local_named_fixup(a, f, c.scope, so->name, dotted_l(c));
      }
    }
  }
  return false;
}

}  // namespace vq::assembler
