// The truth of a condition known while parsing: defined names, macro
// names, values the parser can evaluate, and texts compared or tested for
// blanks after their string variables are resolved.
#include "vq/assembler/blocks.hpp"
#include "vq/assembler/eval.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/names.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace vq::assembler {

namespace {

// Three spellings count as local: a leading dot, a leading @@ while that feature is on, and a
// numeric local label. The empty test comes first because name[0] is read right after it.
bool name_is_local(const AsmParser& p, std::string_view name) {
  if (!name.empty() && name[0] == '.') return true;
  if (p.features.turboasm_locals != 0 && name.size() >= 2 && name.substr(0, 2) == "@@") return true;
  return is_numeric_local_label(name);
}

// IFD: true, false or not known; `defined_when_true` flips for IFND.
StaticTruth defined_truth(AsmParser& p, std::string_view name) {
  const bool local = name_is_local(p, name);
  // A local key includes the current scope, so while the scope is in doubt no lookup could settle
  // the question.
  if (local && p.scope_uncertain) return StaticTruth::Unknown;
  LabelKey key;
  key.is_local = local;
  std::string_view bare = name;
  if (!bare.empty() && bare[0] == '.') bare.remove_prefix(1);
  // Only a leading dot is dropped: .loop is looked up as loop under the current scope, while a
  // local @@ name keeps its marks.
  key.name = std::string(local ? bare : name);
  if (local) key.scope = p.scope;
  if (p.defined_labels.contains(key)) return StaticTruth::True;
  {
    SetstrGuard g = lock_setstr_state(*p.setstr);
    if (lookup_string_var(g.tables(), name, p.last_global) != nullptr ||
        lookup_numeric_var(g.tables(), name, p.last_global)) {
      return StaticTruth::True;
    }
  }
  // Tested last, so a name that is also surely defined as a label or variable answers True rather
  // than Unknown.
  if (p.uncertain_labels.contains(key)) return StaticTruth::Unknown;
  return StaticTruth::False;
}

// Unknown stays Unknown, so IFND is never more certain than IFD.
StaticTruth negate(StaticTruth t) {
  if (t == StaticTruth::True) return StaticTruth::False;
  if (t == StaticTruth::False) return StaticTruth::True;
  return t;
}

StaticTruth of(bool b) { return b ? StaticTruth::True : StaticTruth::False; }

}  // namespace

// Text that is no bracketed name, or that names no string variable, comes back unchanged. The
// result is built while the lock is still held.
std::string resolve_bracket_text(AsmParser& p, std::string_view text) {
  const auto name = strip_bracket_name(text, p.source);
  if (!name) return std::string(text);
  SetstrGuard g = lock_setstr_state(*p.setstr);
  if (const StringValue* v = lookup_string_var(g.tables(), *name, p.last_global)) return string_value_text(*v);
  return std::string(text);
}

StaticTruth condition_truth_at_parse(AsmParser& p, const Condition& c, DiagnosticSink& sink) {
  switch (c.kind) {
    case ConditionKind::IfDef: return defined_truth(p, c.name);
    case ConditionKind::IfNotDef: return negate(defined_truth(p, c.name));
    case ConditionKind::IfMacroDef:
    case ConditionKind::IfMacroNotDef: {
      const std::string upper = ascii_uppercase(c.name);
      // This test precedes the lookup in p.macros, so a name held by both sets is Unknown for
      // either kind of condition.
      if (p.local_macros.contains(upper)) return StaticTruth::Unknown;
      const bool known = p.macros.contains(upper);
      return of(c.kind == ConditionKind::IfMacroDef ? known : !known);
    }
    case ConditionKind::IfEq:
    case ConditionKind::IfNe:
    case ConditionKind::IfGt:
    case ConditionKind::IfGe:
    case ConditionKind::IfLt:
    case ConditionKind::IfLe: {
      if (!c.value) return StaticTruth::Unknown;
      const auto v = eval_expr_at_parse(p, *c.value, nullptr, sink);
      if (!v) return StaticTruth::Unknown;
      switch (c.kind) {
        case ConditionKind::IfEq: return of(*v == 0);
        case ConditionKind::IfNe: return of(*v != 0);
        // On integers, at least 1 means above 0, and below 1 means at most 0. A value of 0
        // therefore satisfies IfEq, IfGe and IfLe only.
        case ConditionKind::IfGt: return of(*v >= 1);
        case ConditionKind::IfGe: return of(*v >= 0);
        case ConditionKind::IfLt: return of(*v < 0);
        default: return of(*v < 1);
      }
    }
    case ConditionKind::IfC:
    case ConditionKind::IfNc: {
      const bool same = resolve_bracket_text(p, c.first) == resolve_bracket_text(p, c.second);
      return of(c.kind == ConditionKind::IfC ? same : !same);
    }
    case ConditionKind::IfB:
    case ConditionKind::IfNb: {
      const std::string text = resolve_bracket_text(p, c.first);
      const bool blank = vq::trim_white_space(text).empty();
      return of(c.kind == ConditionKind::IfB ? blank : !blank);
    }
  }
  return StaticTruth::Unknown;
}

}  // namespace vq::assembler
