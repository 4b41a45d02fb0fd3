/*
 * Builds the context that expressions are evaluated in from the assembler's present state, and
 * settles the questions that rest on it: conditional tests, alignment operands and the values of
 * definitions. new_eval_context fills in what belongs to the statement, such as scope, location
 * and numeric labels, then has sync_eval_context add what follows from dialect and options.
 * Evaluating a definition before the final pass can also fill a replay capture with the tape
 * position, the names looked up and the string variables and symbols as they stood. A context
 * points into the assembler's own tables, so it must not outlive them.
 */
#include "vq/assembler/eval_context.hpp"

#include "vq/assembler/section.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::assembler {

namespace {

using D = AsmDialect;

// Named sections (tag 1) are numbered from 4 up; the others take their kind plus one. Index 65531
// gives 0xFFFF and any larger index is held there, since cutting 65536 to 16 bits would turn index
// 65532 into code 0.
std::uint16_t current_section_code(const Assembler& a) {
  if (a.current_section.tag == 1) {
    const std::uint64_t code = a.current_section.index + 4;
    return code > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(code);
  }
  return static_cast<std::uint16_t>(a.current_kind + 1);
}

// The newest marker of the current section's runs.
std::optional<std::uint32_t> last_marker_of_current(const Assembler& a) {
  // The key is only 8 bits wide, so an index past the limit is turned away before a key is made of
  // it.
  if (a.current_section.tag == 1 && a.current_section.index >= kMaxNamedSections) return std::nullopt;
  const std::uint8_t key = dest_key(current_section_dest(a));
  // A negative entry means that the section has no marker yet.
  if (key >= a.tape.newest_marker.size() || a.tape.newest_marker[key] < 0) return std::nullopt;
  return static_cast<std::uint32_t>(a.tape.newest_marker[key]);
}

// The numeric local labels this pass has recorded lie before the position;
// those ahead of it are the ones the last layout placed there: the final
// pass must reproduce that layout, and the first pass of a further attempt
// starts from the one before, as it does for named labels.
void attach_numeric_labels(const Assembler& a, EvalContext& c) {
  // One count splits both lists. With three labels recorded so far, entries 0 to 2 of this pass
  // lie behind the position and entries from 3 on of the converged list lie ahead. The lists are
  // held by pointer but the count is fixed here, so labels recorded later do not count as behind
  // for this context.
  const std::vector<NumericLabelRecord>& recorded = a.exec.numeric_labels;
  c.numeric_before = &recorded;
  c.numeric_before_count = recorded.size();
  c.numeric_after = &a.exec.converged.numeric_labels;
  c.numeric_after_start = recorded.size();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, so that text must outlive it. Text made up of
// blanks alone comes back empty.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Names the way the string-variable table keys them: a local one with its
// dot.
std::string string_var_name(const ExprNode& n) {
  if (n.kind == ExprKind::LocalName) {
    std::string dotted;
    dotted.reserve(n.name.size() + 1);
    dotted.push_back('.');
    dotted.append(n.name);
    return dotted;
  }
  if (n.kind == ExprKind::StringLiteral) return n.bytes;
  return std::string(n.name);
}

// Records what a string variable holds at this moment, with the source range of its name. A name
// that is no string variable is recorded as well, with kind 255 and no value; otherwise kind is 1
// for a list and 0 for any other value. Without a shared table nothing is recorded.
void note_string_dependency(const Assembler& a, const ExprNode& n, ReplayCapture& capture) {
  const SetstrRef& shared = a.symbols.setstr;
  if (!shared) return;
  StringDependency dep{n.start, n.end, 255, std::nullopt};
  {
    // The lookup returns a pointer into the guarded tables, so the value has to be copied before
    // the lock is given up at the closing brace.
    SetstrGuard guard = lock_setstr_state(*shared);
    if (const StringValue* v = lookup_string_var(guard.tables(), string_var_name(n), a.scope_label)) {
      dep.kind = v->kind == StringValue::Kind::List ? 1 : 0;
      dep.value = *v;
    }
  }
  capture.string_dependencies.push_back(std::move(dep));
}

bool is_name(const ExprNode& n) { return n.kind == ExprKind::GlobalName || n.kind == ExprKind::LocalName; }

// The names an expression looks up and the names its built-in tests query.
void collect_names(const ExprNode& root, std::vector<std::string>& looked_up, std::vector<std::string>& queried,
                   bool& location) {
  // An explicit stack keeps deeply nested expressions off the call stack. The right operand is
  // pushed last and so visited first: a+b yields b, then a. Repeated names are kept.
  std::vector<const ExprNode*> todo{&root};
  while (!todo.empty()) {
    const ExprNode* n = todo.back();
    todo.pop_back();
    if (is_name(*n)) looked_up.push_back(string_var_name(*n));
    if (n->kind == ExprKind::Location) location = true;
    // The name a test asks about is read from the operator node itself and kept apart from the
    // names whose values are looked up.
    if (n->kind == ExprKind::MacroOperator && n->operand_count > 0 &&
        (n->macro_operator() == MacroOperatorKind::Defined || n->macro_operator() == MacroOperatorKind::Referenced)) {
      queried.emplace_back(n->name);
    }
    if (n->left) todo.push_back(n->left.get());
    if (n->right) todo.push_back(n->right.get());
  }
}

}  // namespace

std::uint16_t options_feature_bits(const AsmOptions& options) {
  std::uint16_t bits = 0;
  if (options.pic) bits |= eval_feature::kPic;
  // Only CPU codes 2 to 5 get the full extension format; the indexed operand code reads this bit
  // to choose between the brief and the full form.
  if (options.cpu >= 2 && options.cpu <= 5) bits |= eval_feature::kFullExtension;
  if (options.output_kind == AsmOutputKind::Raw) bits |= eval_feature::kRawImage;
  return bits;
}

// With for_condition set, the feature bits taken from the options (PIC, full extension, raw image)
// are left out, although the separate pic field is still filled in.
EvalContext new_eval_context(Assembler& a, bool final_pass, bool for_condition) {
  EvalContext c;
  c.scope = a.scope_label;
  c.symbols = &a.symbols;
  c.location = section_address(a);
  // The optimisations in force where the statement stands: the caller's
  // mask as OPT lines and '!' statements have left it.
  c.opt_flags = a.options.optimisation_mask;
  c.offset_value = a.offset_block.active ? a.offset_block.counter : a.last_offset;
  c.features = static_cast<std::uint16_t>(eval_feature::kOptimisticBranches |
                                          (for_condition ? 0 : options_feature_bits(a.options)));
  c.section_id = current_section_code(a);
  c.final_pass = final_pass;
  c.pic = a.options.pic;
  c.defined_values = a.file_sizes;
  attach_numeric_labels(a, c);
  // Has to come last: it edits the feature bits set above and reads final_pass.
  sync_eval_context(a, c);
  return c;
}

// Updates the context in place and returns a copy of it. It can be called again on the same
// context after an option or the macro set has changed, without touching the location or the
// labels.
EvalContext sync_eval_context(const Assembler& a, EvalContext& c) {
  const AsmOptions& o = a.options;
  c.cpu_word = o.cpu;
  c.macros = a.macro_snapshot;
  const D d = o.dialect;
  const bool madmac = d == D::Madmac || d == D::Rmac;
  std::uint16_t f = c.features;
  // These four bits are cleared first so that a repeated call can turn them off as well as on. The
  // bits new_eval_context took from the options stay as they are.
  f = static_cast<std::uint16_t>(f & ~(eval_feature::kRelocPairs | eval_feature::kPcRelRelocs | eval_feature::kDottedL |
                                       eval_feature::kDevpac));
  if (madmac) f |= eval_feature::kMadmacTruth;
  if (d == D::Gas) f |= eval_feature::kGas;
  if (o.reloc_pairs) f |= eval_feature::kRelocPairs;
  if (o.eval_flag_b9) f |= eval_feature::kPcRelRelocs;
  const bool dotted_l = dialect_features_for_options(o).gas_syntax != 0;
  if (dotted_l) f |= eval_feature::kDottedL;
  if (d == D::Devpac1 || d == D::Devpac2) f |= eval_feature::kDevpac;
  c.features = f;
  c.dotted_l_rule = dotted_l;
  c.true_is_one = madmac;
  if (o.shadow_image_relative && c.final_pass) {
    c.use_shadow_values = true;
    c.image_relative_longs = true;
  }
  return c;
}

// Symbol, macro and string tests are settled first, without evaluating an expression; the six
// numeric ones compare a value with zero. A numeric test is false when its operand is missing or
// does not come to an integer, so in that case neither IfEq nor IfNe holds and one cannot stand in
// for the negation of the other.
bool eval_if_condition(Assembler& a, const Condition& condition, bool final_pass) {
  using C = ConditionKind;
  switch (condition.kind) {
    case C::IfDef:
    case C::IfNotDef: {
      const bool defined =
          is_symbol_defined(a.symbols, condition.name, a.scope_label, dialect_features_for_options(a.options));
      return condition.kind == C::IfDef ? defined : !defined;
    }
    case C::IfMacroDef: return is_macro_name(a.macros, condition.name);
    case C::IfMacroNotDef: return !is_macro_name(a.macros, condition.name);
    case C::IfC: return resolve_string_operand(a, condition.first) == resolve_string_operand(a, condition.second);
    case C::IfNc: return resolve_string_operand(a, condition.first) != resolve_string_operand(a, condition.second);
    // The view points into a temporary string, so the test has to be finished within this one
    // expression.
    case C::IfB: return trimmed(resolve_string_operand(a, condition.first)).empty();
    case C::IfNb: return !trimmed(resolve_string_operand(a, condition.first)).empty();
    default: break;
  }
  if (!condition.value) return false;
  const EvalContext c = new_eval_context(a, final_pass, true);
  const ExprValue v = eval_expr(c, *condition.value);
  if (!v.is(ExprValue::Kind::Int)) return false;
  switch (condition.kind) {
    case C::IfEq: return v.value == 0;
    case C::IfNe: return v.value != 0;
    case C::IfGt: return v.value > 0;
    case C::IfGe: return v.value >= 0;
    case C::IfLt: return v.value < 0;
    case C::IfLe: return v.value <= 0;
    default: return false;
  }
}

// Gives 1, which aligns nothing, for a value that is no integer, is below 2 or does not fit 32
// bits. A power of two is not required here: 6 comes back as 6.
std::uint32_t eval_alignment_operand(Assembler& a, const ExprNode& expression, bool final_pass) {
  const ExprValue v = eval_expr(new_eval_context(a, final_pass), expression);
  if (!v.is(ExprValue::Kind::Int) || v.value < 2 || v.value > 0xFFFFFFFF) return 1;
  return static_cast<std::uint32_t>(v.value);
}

// Evaluates the right-hand side of a definition and, where the value may have to be worked out
// again, records the state needed for that. A plain number such as 5*4 names nothing and does not
// use the location, so it returns with an empty capture, as does anything in the final pass.
DefinitionValue eval_definition_value(Assembler& a, const ExprNode& expression, bool final_pass, bool trackable) {
  a.event_log_on = true;
  std::vector<std::string> looked_up;
  std::vector<std::string> queried;
  bool location = false;
  collect_names(expression, looked_up, queried, location);
  const bool tracking = !final_pass && trackable && (!looked_up.empty() || location || !queried.empty());
  const EvalContext c = new_eval_context(a, final_pass);
  const ExprValue v = eval_expr(c, expression);
  DefinitionValue out;
  // Values are stored as 32 bits.
  out.value = v.is(ExprValue::Kind::Int) ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value)) : 0;
  if (!tracking) return out;
  capture_replay_context(a, out.capture);
  // Inside an offset block the capture comes back without a marker; a definition takes the newest
  // one of the current section all the same.
  if (!out.capture.marker_found) {
    if (const auto m = last_marker_of_current(a)) {
      out.capture.marker_found = true;
      out.capture.marker = *m;
    }
  }
  if (out.capture.marker_found) out.marker = out.capture.marker;
  // Filled in only now because capture_replay_context begins by resetting the whole capture. The
  // queried names helped decide on tracking and are not stored here.
  out.capture.referenced_names = std::move(looked_up);
  collect_definition_dependencies(a, expression, out.capture);
  return out;
}

// Overwrites whatever the capture held, so names and dependencies must be added after this call.
void capture_replay_context(Assembler& a, ReplayCapture& capture) {
  capture = ReplayCapture{};
  if (!a.offset_block.active) {
    if (const auto m = last_marker_of_current(a)) {
      capture.marker_found = true;
      capture.marker = *m;
    }
  }
  capture.scope = a.scope_label;
  capture.source_name = a.source_name;
  capture.include_list = a.include_list;
  capture.offset_value = a.offset_block.active ? a.offset_block.counter : a.last_offset;
  capture.location = location_counter(a);
  const SectionDest d = current_section_dest(a);
  capture.section_kind = static_cast<std::uint8_t>(d.kind);
  capture.named_index = d.extra;
  // A count rather than a copy: it marks how far the tape had grown at this point, as the next
  // line does for the numeric labels.
  capture.item_count = a.tape.items.size();
  capture.local_label_count = a.exec.numeric_labels.size();
  capture.macros = a.macro_snapshot;
  capture.file_sizes = a.file_sizes;
  // The push comes before the length is read, so pool_length covers it.
  tape_pool_push_zero(a.tape);
  capture.pool_length = static_cast<std::uint32_t>(a.tape.name_pool.size());
}

// Follows left operands and keeps the right ones pending, so for a+b the dependency of a is
// recorded before that of b. Node kinds not handled here end their branch, and nothing below them
// is visited.
void collect_definition_dependencies(const Assembler& a, const ExprNode& expression, ReplayCapture& capture) {
  const ExprNode* n = &expression;
  std::vector<const ExprNode*> pending;
  while (n != nullptr || !pending.empty()) {
    if (n == nullptr) {
      n = pending.back();
      pending.pop_back();
    }
    if (is_name(*n)) {
      note_string_dependency(a, *n, capture);
      n = nullptr;
    } else if (n->kind == ExprKind::MacroOperator && n->macro_operator() == MacroOperatorKind::Defined &&
               n->operand_count > 0) {
      // The symbol is copied, so later changes to the table do not reach the capture. One that is
      // not defined is recorded too, with an empty value.
      const AsmSymbol* s = find_symbol(a.symbols, n->name);
      capture.symbol_dependencies.push_back({n->start, n->end, s ? std::optional<AsmSymbol>(*s) : std::nullopt});
      n = nullptr;
    } else if (n->kind == ExprKind::Unary || n->kind == ExprKind::HighWord || n->kind == ExprKind::LowByte) {
      n = n->left.get();
    } else if (n->kind == ExprKind::Binary) {
      // A string literal names a string variable only as the right operand of ByteOf; anywhere
      // else the walk passes over it.
      if (n->binary_op() == BinaryOp::ByteOf && n->right &&
          (is_name(*n->right) || n->right->kind == ExprKind::StringLiteral)) {
        note_string_dependency(a, *n->right, capture);
      }
      if (n->right) pending.push_back(n->right.get());
      n = n->left.get();
    } else {
      n = nullptr;
    }
  }
}

// Returns the operand's own text whenever there is nothing to substitute: the option is off, no
// table exists, the operand is not a bracketed name, or no such variable is found. The result is
// an owned string, since the variable's value may be read only under the lock.
std::string resolve_string_operand(const Assembler& a, std::string_view operand) {
  if (!a.options.setstr_substitution || !a.symbols.setstr) return std::string(operand);
  const auto name = bracketed_string_name(operand, a.current_source_text);
  if (!name) return std::string(operand);
  SetstrGuard guard = lock_setstr_state(*a.symbols.setstr);
  if (const StringValue* v = lookup_string_var(guard.tables(), *name, a.scope_label)) return string_value_text(*v);
  return std::string(operand);
}

}  // namespace vq::assembler
