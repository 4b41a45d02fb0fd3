/*
 * Records fixups for operands and branches whose best encoding depends on where symbols finally
 * land, so that the layout can shorten or lengthen them later. A recorder evaluates its
 * expression, picks a relaxation rule with the emitted rung and the allowed range, and builds the
 * record through operand_fixup and fixup_with_rungs. Settled targets are mostly stored as plain
 * addresses, while unsettled ones go through record_target, which reduces the expression to symbol
 * names and an addend. The shared state is the assembler's pending fixups and their pair state,
 * plus the PC-relative candidates of the evaluation context, which are used up as they are taken.
 * An expression that fits no allowed form simply leaves no fixup.
 */
#include "vq/assembler/operand_fixups.hpp"

#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using namespace relax_rules;

// The target forms a recording may take.
enum Form : unsigned {
  kSymbolOffset = 1,
  kDifference = 2,
  kGlobalSum = 4,
  kSingleGlobal = 8,
  kSingleLocal = 16,
};

bool pending_or_external(const ExprValue& v) {
  return v.is(ExprValue::Kind::Pending) || (v.is(ExprValue::Kind::Reloc) && v.section.tag == SymbolSection::kExternal);
}

// The index matters for named sections, where the kind alone does not tell one section from
// another.
std::pair<std::uint16_t, std::uint16_t> current_site(const Assembler& a) {
  const SectionDest d = current_section_dest(a);
  return {d.kind, d.extra};
}

bool in_current_section(const EvalContext& c, const ExprValue& v) {
  return v.is(ExprValue::Kind::Reloc) && c.section_id != 0 && section_id_of(v.section) == c.section_id;
}

// Takes the operand out of a candidate slot; true when it stood in one.
bool take_candidate(EvalContext& c, std::uint32_t offset) {
  for (std::int32_t& s : c.pcrel_candidates) {
    if (s == static_cast<std::int32_t>(offset)) {
      // A slot is consumed by the match, so a second query for the same operand finds nothing.
      s = -1;
      return true;
    }
  }
  return false;
}

bool dotted_l_of(const EvalContext& c) { return (c.features & eval_feature::kDottedL) != 0; }

// Records the fixup by the first form of the expression that `forms`
// allows; false when none fits.
bool record_target(Assembler& a, const EvalContext& c, Fixup f, const ExprNode& e, unsigned forms) {
  if ((forms & kSymbolOffset) != 0) {
    // Tried before the expression is split, because it covers the simplest shape, a symbol plus a
    // constant, and gives the addend directly.
    if (const auto so = match_symbol_offset(c, e)) {
      f.addend = static_cast<std::uint32_t>(so->offset);
      if (so->kind == SymbolOffset::Kind::Global) {
        add_named_fixup(a, f, so->name);
      } else {
        add_local_named_fixup(a, f, c.scope, so->name, dotted_l_of(c));
      }
      return true;
    }
  }
  // An expression that cannot be reduced to one or two symbol terms and a constant is not
  // recorded.
  const auto split = split_symbol_terms(c, e);
  if (!split) return false;
  f.addend = static_cast<std::uint32_t>(split->constant);
  const SymbolTerm& first = split->first;
  if (split->second) {
    const SymbolTerm& second = *split->second;
    if ((forms & kDifference) != 0) {
      // Either order: the added term is the minuend.
      const SymbolTerm& plus = first.sign == 1 ? first : second;
      const SymbolTerm& minus = first.sign == 1 ? second : first;
      // Yields nothing when both terms are added, which lets such an expression go on to the
      // global sum test. It also yields nothing when the subtracted term is the current location.
      const auto b = signed_term_name(minus, -1, c);
      if (plus.sign == 1 && b) {
        // The added term may be the current location, which has no name; the fixup then goes in
        // with its first name absent.
        const auto a_name = signed_term_name(plus, 1, c);
        add_difference_fixup(a, f, a_name ? std::optional<std::string_view>(*a_name) : std::nullopt, *b);
        return true;
      }
    }
    if ((forms & kGlobalSum) != 0 && is_global_sum(c, e)) {
      add_global_sum_fixup(a, f, first.name, second.name);
      return true;
    }
    return false;
  }
  // A lone subtracted symbol is not an address, so it has no fixup form.
  if (first.sign != 1) return false;
  if ((forms & kSingleGlobal) != 0 && first.kind == SymbolTerm::Kind::Global) {
    add_named_fixup(a, f, first.name);
    return true;
  }
  if ((forms & kSingleLocal) != 0 && first.kind == SymbolTerm::Kind::Local) {
    add_local_named_fixup(a, f, c.scope, first.name, dotted_l_of(c));
    return true;
  }
  return false;
}

std::uint8_t flag(bool b) { return b ? 1 : 0; }

}  // namespace

// Keeps a pointer to the rule, so the rule must outlive the fixup. `rung` also fills
// `emitted_rung`, which keeps the size already written apart from the rung in use.
Fixup fixup_with_rungs(Fixup f, const RelaxRule& rule, std::uint32_t rung, std::uint32_t floor, std::uint32_t ceil,
                       std::uint32_t fallback) {
  f.relax_rule = &rule;
  f.rung = rung;
  f.emitted_rung = rung;
  f.floor = floor;
  f.ceil = ceil;
  f.fallback_rung = fallback;
  return f;
}

// Fills in what the recorders share: the source range and the section current at the time of the
// call. Call it before any section change, or override the site as add_absolute_value_fixup does.
Fixup operand_fixup(const Assembler& a, std::uint32_t start, std::uint32_t end) {
  Fixup f;
  f.start = start;
  f.end = end;
  f.ref_kind = 2;
  f.target_kind = 0;
  const auto [code, index] = current_site(a);
  f.site_code = code;
  f.site_index = index;
  return f;
}

// Empty when the term is the current location or has the other sign. A local name comes back
// qualified by the scope, a global one unchanged.
std::optional<std::string> signed_term_name(const SymbolTerm& term, std::int32_t wanted_sign, std::string_view scope,
                                            bool dotted_l) {
  if (term.kind == SymbolTerm::Kind::Location || term.sign != wanted_sign) return std::nullopt;
  if (term.kind == SymbolTerm::Kind::Global) return std::string(term.name);
  return qualify_local_name(scope, term.name, dotted_l);
}

std::optional<std::string> signed_term_name(const SymbolTerm& term, std::int32_t wanted_sign,
                                            const EvalContext& context) {
  return signed_term_name(term, wanted_sign, context.scope, dotted_l_of(context));
}

std::string qualify_scoped_name(std::uint16_t features, std::string_view scope, std::string_view name) {
  return qualify_local_name(scope, name, (features & eval_feature::kDottedL) != 0);
}

// Queues an operand that could use the short absolute form once its value is known. The section is
// passed in and replaces the one operand_fixup reads.
void add_absolute_value_fixup(Assembler& a, const EvalContext& c, const ExprNode& e, std::uint16_t section_code,
                              std::uint16_t named_index, std::uint32_t start, std::uint32_t end) {
  // With a full pair there is no room, so the operand keeps the form it was emitted in.
  if (a.pair_state == kPairTwo) return;
  if (a.pair_state == kPairOne) {
    const Fixup& held = a.pending_fixups[0];
    // A pair must lie in one section. If the held fixup is in named section 5, a new one in named
    // section 6 is dropped; the index is ignored for the other section kinds.
    if (held.site_code != section_code || (section_code == 3 && held.site_index != named_index)) return;
  }
  Fixup f = fixup_with_rungs(operand_fixup(a, start, end), kAbsToPcrel, 1, 0, 1, 1);
  f.site_code = section_code;
  f.site_index = named_index;
  f.value_rule = 1;
  f.abs_short_ok = 1;
  record_target(a, c, f, e, kSymbolOffset | kDifference | kGlobalSum);
}

// Covers a displacement that may turn out to be zero, so that d16(An) can become (An). Rung 1 is
// the emitted form with its displacement word, and the floor of 0 permits the form without it.
void record_displacement_fixup(Assembler& a, const EvalContext& c, const AsmOperand& o, bool promoted) {
  if (c.final_pass || (c.opt_flags & opt_flag::kZeroDisplacement) == 0 || promoted || !o.expr) return;
  // A settled value is left alone here, since its displacement is already known while encoding.
  if (!pending_or_external(eval_expr(c, *o.expr))) return;
  Fixup f = fixup_with_rungs(operand_fixup(a, o.start, o.end), kD16AnToAn, 1, 0, 1, 1);
  f.value_rule = 1;
  record_target(a, c, f, *o.expr, kSymbolOffset | kDifference);
}

// The counterpart for an operand already emitted PC-relative: it starts on rung 0, and the ceiling
// of 1 lets the layout return to the absolute form.
void record_pcrel_conversion_fixup(Assembler& a, const EvalContext& c, const AsmOperand& o, const ExprValue& value) {
  if (c.final_pass || !value.is(ExprValue::Kind::Reloc)) return;
  Fixup f = fixup_with_rungs(operand_fixup(a, o.start, o.end), kAbsToPcrel, 0, 0, 1, 1);
  f.target_value = static_cast<std::uint32_t>(value.value);
  f.abs_short_ok = flag((c.opt_flags & opt_flag::kAbsShort) != 0);
  add_named_fixup(a, f, std::nullopt);
}

// Chooses between two chances to shrink a long absolute operand: PC-relative when the options and
// section allow it, and short absolute when only the value matters. An operand explicitly written
// long is left alone.
void record_absolute_fixup(Assembler& a, EvalContext& c, const AsmOperand& o) {
  if (c.final_pass || o.long_form || !o.expr) return;
  const ExprValue v = eval_expr(c, *o.expr);
  const bool short_ok = (c.opt_flags & opt_flag::kAbsShort) != 0;
  if (v.is(ExprValue::Kind::Int)) {
    // Short addresses are sign-extended, so the low 32 bits are judged as signed: 0xFFFF8000
    // becomes -32768 and fits, while 0x00008000 does not.
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value));
    if (short_ok && low >= -32768 && low <= 32767) return;
  }
  const auto [code, index] = current_site(a);
  // Without PC-relative conversion the short absolute form is the one remaining gain, and it is
  // worth recording only while the value is open.
  if ((c.features & eval_feature::kRawImage) != 0 || (c.opt_flags & opt_flag::kAbsToPcRelative) == 0) {
    if (short_ok && pending_or_external(v)) add_absolute_value_fixup(a, c, *o.expr, code, index, o.start, o.end);
    return;
  }
  if (in_current_section(c, v)) {
    const bool candidate = take_candidate(c, o.start);
    // An operand that is not a candidate gets floor 1 with ceiling 1, which shuts out the
    // PC-relative rung.
    Fixup f = fixup_with_rungs(operand_fixup(a, o.start, o.end), kAbsToPcrel, 1, candidate ? 0 : 1, 1, 1);
    f.target_value = static_cast<std::uint32_t>(v.value);
    f.abs_short_ok = flag(short_ok);
    add_named_fixup(a, f, std::nullopt);
    return;
  }
  // What leaves here is a constant too large for the short form or a label in another section of
  // this assembly.
  if (!pending_or_external(v)) return;
  if (take_candidate(c, o.start)) {
    Fixup f = fixup_with_rungs(operand_fixup(a, o.start, o.end), kAbsToPcrel, 1, 0, 1, 1);
    f.abs_short_ok = flag(short_ok);
    // Differences are left out because they are numbers, not places to reach from the PC. They
    // fall through to the value fixup below, which does accept them. The fixup is passed by value,
    // so a failed attempt changes nothing.
    if (record_target(a, c, f, *o.expr, kSymbolOffset | kSingleGlobal | kGlobalSum | kSingleLocal)) return;
  }
  if (short_ok) add_absolute_value_fixup(a, c, *o.expr, code, index, o.start, o.end);
}

void record_indexed_fixup(Assembler& a, const EvalContext& c, const AsmOperand& o,
                          std::optional<std::int64_t> pc_displacement) {
  if (c.final_pass || (c.features & eval_feature::kFullExtension) == 0 || !o.expr) return;
  const bool word_long = (c.opt_flags & 0x20) != 0;
  const RelaxRule& rule = word_long ? kPcidxBriefWordLong : kPcidxBriefLong;
  // The highest rung of the chosen rule: brief, word and long end at 2, brief and long at 1.
  const std::uint32_t last = word_long ? 2 : 1;
  const bool pc = o.kind == OperandKind::PcIndex;
  const ExprValue v = eval_expr(c, *o.expr);
  if (pending_or_external(v)) {
    // An unsettled displacement starts in the brief form and may grow up to the last rung.
    Fixup f = fixup_with_rungs(operand_fixup(a, o.start, o.end), rule, 0, 0, last, 0);
    // Without the PC the displacement is the expression's own value, not a distance that changes
    // with the layout.
    if (!pc) {
      f.value_rule = 1;
      f.last_rung_for_value = flag(o.size == 2);
    }
    record_target(a, c, f, *o.expr, kSymbolOffset);
    return;
  }
  if (pc && pc_displacement && in_current_section(c, v)) {
    // The known distance selects the starting rung, and the widest form is used if none fits. The
    // floor of 0 still lets the operand shrink later.
    const std::uint32_t rung = first_fitting_rung(rule, *pc_displacement).value_or(last);
    record_target(a, c, fixup_with_rungs(operand_fixup(a, o.start, o.end), rule, rung, 0, last, last), *o.expr, kSymbolOffset);
  }
}

// Works back from the bytes already emitted, so it must describe a branch that has been encoded.
// The choice made then sets how far the layout may move from that form.
void record_branch_fixup(Assembler& a, const EvalContext& c, const BranchFixupRequest& r) {
  if (c.final_pass) return;
  const RelaxRule& rule = r.size == 2 && a.options.cpu >= 2 ? kBranch68020 : kBranch68000;
  std::optional<std::uint32_t> rung;
  for (std::size_t i = 0; i < rule.forms.size(); ++i) {
    // The rung is found by size. If the rule has no form of the emitted length, no fixup is
    // recorded.
    if (rule.forms[i].size == r.emitted_bytes) rung = static_cast<std::uint32_t>(i);
  }
  if (!rung) return;
  const bool sized_short = r.size == 3 || r.size == 0;
  const bool optimistic = (c.features & eval_feature::kOptimisticBranches) != 0;
  std::uint32_t floor = 0;
  std::uint32_t ceil = 1;
  switch (r.choice) {
    // Equal floor and ceiling pin the branch to one form.
    case BranchChoice::LongForm: floor = ceil = 2; break;
    case BranchChoice::WordForm: floor = ceil = 1; break;
    case BranchChoice::PromotedBsr:
    case BranchChoice::Sized:
    case BranchChoice::AutoShort: break;
    // An unknown target may start from the short form only under optimistic branches; otherwise
    // the word form is the minimum.
    case BranchChoice::AutoUnknown: floor = optimistic ? 0 : 1; break;
    case BranchChoice::AutoNop: ceil = 0; break;
    // A backward distance can be trusted to the short form when it fits, while a forward one needs
    // the optimistic setting.
    case BranchChoice::AutoWord: floor = r.displacement < 0 || optimistic ? 0 : 1; break;
  }
  Fixup f = fixup_with_rungs(operand_fixup(a, r.start, r.end), rule, *rung, floor, ceil, sized_short ? 0 : ceil);
  // In the 68000 encoding a displacement byte of 0 announces a word displacement, so a short
  // branch over distance 0 is a special case. The permission is never given to a BSR.
  f.zero_disp_ok = flag(!r.bsr && ((c.opt_flags & 0x40) != 0 || sized_short));

  if (const auto* reg = std::get_if<BranchRegisterTarget>(&r.target)) {
    if (reg->address) {
      f.target_value = *reg->address;
      f.absolute_target = flag(reg->absolute);
      add_named_fixup(a, f, std::nullopt);
    } else {
      // Without a known address the name is kept, so that it can be resolved later.
      add_named_fixup(a, f, reg->name);
    }
    return;
  }
  if (const auto* local = std::get_if<BranchNumericTarget>(&r.target)) {
    // For a numbered label the direction replaces the default `ref_kind`. An address not yet known
    // is stored as 0.
    f.ref_kind = local->direction;
    f.local_number = local->number;
    f.target_value = local->address.value_or(0);
    add_named_fixup(a, f, std::nullopt);
    return;
  }
  const ExprNode* e = std::get<const ExprNode*>(r.target);
  if (e == nullptr) return;
  const ExprValue v = eval_expr(c, *e);
  if (v.is(ExprValue::Kind::Int) || (v.is(ExprValue::Kind::Reloc) && v.section.tag != SymbolSection::kExternal)) {
    const auto address = static_cast<std::uint32_t>(v.value);
    const bool absolute = v.is(ExprValue::Kind::Int);
    const auto split = split_symbol_terms(c, *e);
    if (split && !split->second && split->first.kind == SymbolTerm::Kind::Location && split->first.sign == 1 &&
        address == c.location + static_cast<std::uint32_t>(split->constant)) {
      // For the location plus 8, the location is the target and 8 the addend. Storing the sum
      // would lose the fact that the target is relative to the branch itself.
      f.target_value = c.location;
      f.addend = static_cast<std::uint32_t>(split->constant);
      add_named_fixup(a, f, std::nullopt);
      return;
    }
    if (const auto so = match_symbol_offset(c, *e); so && so->kind == SymbolOffset::Kind::Global) {
      const AsmSymbol* s = find_symbol(*c.symbols, so->name);
      // A symbol missing from the table is given the absolute tag, which the next test excludes.
      const std::uint16_t tag = s != nullptr ? s->section.tag : SymbolSection::kAbsolute;
      if (s != nullptr && tag != SymbolSection::kExternal && tag != SymbolSection::kAbsolute && !s->global) {
        f.addend = static_cast<std::uint32_t>(so->offset);
        // Keeping the name of a defined, non-global label ties the branch to the label itself, not
        // to the address it has in this pass.
        add_named_fixup(a, f, so->name);
        return;
      }
    }
    f.target_value = address;
    f.absolute_target = flag(absolute);
    add_named_fixup(a, f, std::nullopt);
    return;
  }
  if (record_target(a, c, f, *e, kSymbolOffset)) return;
  // A difference of two symbols is a plain number, so it is marked as an absolute target. The
  // failed attempt above worked on a copy of the fixup.
  f.absolute_target = 1;
  record_target(a, c, f, *e, kDifference);
}

void record_next_instruction_fixup(Assembler& a, const EvalContext& c, std::uint32_t target, bool absolute,
                                   std::uint32_t start, std::uint32_t end) {
  if (c.final_pass) return;
  // All rung values are 0, so the form cannot change. The record is there for its target and for
  // the permission to have distance 0.
  Fixup f = fixup_with_rungs(operand_fixup(a, start, end), kBranch68000, 0, 0, 0, 0);
  f.target_value = target;
  f.zero_disp_ok = 1;
  f.absolute_target = flag(absolute);
  add_named_fixup(a, f, std::nullopt);
}

}  // namespace vq::assembler
