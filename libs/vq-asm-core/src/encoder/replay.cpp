/*
 * Computes symbol definitions and REPT bodies again from a capture, which holds the scope,
 * location, section, include list and operand values that belonged to the place where they stood.
 * An expression first passes through Resolver, which replaces the parts already settled by
 * constants; eval_expr then evaluates it in a context made by context_from_capture, and the result
 * goes into the symbol table. ReplayState is shared by reference throughout: each replayed
 * definition adds to its defined names, and resolving adds to its referenced names, so the order
 * of replay affects the results. The closing functions decide whether a REPT body can be deferred
 * and gather the names and dependencies it involves.
 */
#include "vq/assembler/replay.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "vq/assembler/blocks.hpp"
#include "vq/assembler/dialect.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/expr.hpp"
#include "vq/assembler/expr_analysis.hpp"
#include "vq/assembler/file_refs.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/macro_definition.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/statement_queries.hpp"
#include "vq/assembler/string_value.hpp"
#include "vq/assembler/tape.hpp"
#include "vq/base/ascii.hpp"
#include "vq/fs/traits.hpp"

namespace vq::assembler {

// The helpers have a namespace of their own: the unity build puts this file
// beside others with helpers of the same names.
namespace replay_detail {

using K = StatementKindCode;
using IncludeList = std::vector<std::pair<std::filesystem::path, std::uint8_t>>;

bool dotted_l(const Assembler& a) { return dialect_features_for_options(a.options).gas_syntax != 0; }

// The value a true test has: 1 under the madmac family, -1 elsewhere.
std::int64_t true_value(const Assembler& a) {
  const AsmDialect d = a.options.dialect;
  return d == AsmDialect::Madmac || d == AsmDialect::Rmac ? 1 : -1;
}

bool is_name(const ExprNode& n) { return n.kind == ExprKind::GlobalName || n.kind == ExprKind::LocalName; }

// For these operators the argument is a name or path held in the node itself, not a child
// expression, which is why the operator walks do not reach it.
bool names_argument(const ExprNode& n) {
  if (n.kind != ExprKind::MacroOperator || n.operand_count == 0) return false;
  const MacroOperatorKind code = n.macro_operator();
  return code == MacroOperatorKind::Defined || code == MacroOperatorKind::Referenced ||
         code == MacroOperatorKind::Filesize;
}

// Dependencies are matched by source range, so nodes made during resolution must keep the range of
// the node they replace. The returned pointer refers into the capture.
const StringDependency* string_dependency_at(const ReplayCapture& c, const ExprNode& n) {
  for (const StringDependency& d : c.string_dependencies) {
    if (d.start == n.start && d.end == n.end) return &d;
  }
  return nullptr;
}

std::optional<std::int64_t> recorded_constant(const ReplayCapture& c, const ExprNode& n) {
  for (const RecordedValue& v : c.recorded_values) {
    if (v.start == n.start && v.end == n.end) {
      if (v.kind == ExprValue::Kind::Int) return v.value;
      // The first record for the range decides. One that is not an integer ends the search, and
      // the caller leaves the node as written.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

ExprNode constant_at(std::int64_t value, const ExprNode& n) { return ExprNode::int_literal(value, n.start, n.end); }

ExprNode string_literal_at(std::string text, const ExprNode& n) {
  ExprNode out = ExprNode::leaf(ExprKind::StringLiteral, n.start, n.end);
  out.bytes = std::move(text);
  return out;
}

// A node rebuilt around resolved operands, keeping everything else.
ExprNode rebuilt(const ExprNode& n, ExprNode left, std::optional<ExprNode> right) {
  ExprNode out;
  out.kind = n.kind;
  out.op = n.op;
  out.start = n.start;
  out.end = n.end;
  // The callers use this for one-operand and binary nodes; for the former, right stays null.
  out.left = std::make_unique<ExprNode>(std::move(left));
  if (right) out.right = std::make_unique<ExprNode>(std::move(*right));
  return out;
}

// Paths must agree in order as well as in content, because the order decides which directory is
// searched first. The number paired with each replayed path plays no part.
bool same_include_list(const IncludeList& replay, const std::vector<std::filesystem::path>& captured) {
  if (replay.size() != captured.size()) return false;
  for (std::size_t i = 0; i < replay.size(); ++i) {
    if (!(replay[i].first == captured[i])) return false;
  }
  return true;
}

// Rewrites an expression with what the capture and the replay so far already determine. It holds
// references only and works on new nodes, so the parsed tree stays as it was, but it does add
// names to state.referenced.
struct Resolver {
  Assembler& a;
  const ReplayCapture& capture;
  ReplayState& state;

  ExprNode resolve(const ExprNode& n, std::uint32_t depth);
  ExprNode resolve_string(const ExprNode& n, std::uint32_t depth);
  ExprValue evaluate(const ExprNode& expression, const ExprNode& node) {
    // The copy lives here because replay_context_ref may return a reference to it, and it has to
    // last until the evaluation is done.
    ReplayCapture copy;
    const ReplayCapture& context = replay_context_ref(a, expression, capture, state.include_list, copy);
    return eval_expr(context_from_capture(context, a), node);
  }
};

ExprNode Resolver::resolve(const ExprNode& n, std::uint32_t depth) {
  // Deeper trees than the parser builds on purpose stay as written: the
  // evaluation then sees them as they are.
  if (depth >= kMaxExpressionDepth) return clone_expr_node(n);
  switch (n.kind) {
    case ExprKind::GlobalName:
    case ExprKind::LocalName: {
      // This exit comes before the name is noted, so a name replaced by its captured string does
      // not enter state.referenced.
      if (const StringDependency* d = string_dependency_at(capture, n); d != nullptr && d->kind != 255 && d->value) {
        return constant_at(string_value_as_number(*d->value), n);
      }
      const std::string name =
          n.kind == ExprKind::LocalName ? qualify_local_name(capture.scope, n.name, dotted_l(a)) : std::string(n.name);
      // The name is noted before any lookup can fail, since a later test for a referenced name
      // asks about its use, not its value.
      state.referenced.insert(name);
      // A name that the replay defines itself must take its current value from the table. The
      // recorded value may be out of date, so it is not used even when the symbol turns out
      // relocatable or missing; the name then stays for eval_expr to handle.
      if (state.replay_set.contains(name)) {
        const AsmSymbol* s = find_symbol(a.symbols, name);
        if (s != nullptr && s->section.tag == SymbolSection::kAbsolute && !is_external_name(a.symbols, name)) {
          // Narrowing to 32 bits first restores the sign: a stored 0xFFFFFFFE becomes -2.
          return constant_at(static_cast<std::int32_t>(s->value), n);
        }
        return clone_expr_node(n);
      }
      if (const auto v = recorded_constant(capture, n)) return constant_at(*v, n);
      return clone_expr_node(n);
    }
    case ExprKind::Unary:
    case ExprKind::HighWord:
    case ExprKind::LowByte:
      if (!n.left) return clone_expr_node(n);
      return rebuilt(n, resolve(*n.left, depth + 1), std::nullopt);
    case ExprKind::Binary: {
      if (!n.left || !n.right) return clone_expr_node(n);
      if (n.binary_op() == BinaryOp::ByteOf) {
        // The byte position may itself depend on replayed names, so it is resolved and evaluated
        // at once. The string comes from the dependency captured for the whole node, and the node
        // becomes a constant: 0 when no string was captured or the position is not an integer.
        const ExprNode position = resolve(*n.left, depth + 1);
        const ExprValue at = evaluate(position, position);
        const StringDependency* d = string_dependency_at(capture, n);
        if (d != nullptr && d->value && at.is(ExprValue::Kind::Int)) {
          return constant_at(string_value_byte_at(*d->value, at.value), n);
        }
        return constant_at(0, n);
      }
      if (n.binary_op() == BinaryOp::Search) {
        // Both operands of a search are strings, so they take the string path; the numeric path
        // would turn a captured string into a number.
        return rebuilt(n, resolve_string(*n.left, depth + 1), resolve_string(*n.right, depth + 1));
      }
      return rebuilt(n, resolve(*n.left, depth + 1), resolve(*n.right, depth + 1));
    }
    case ExprKind::MacroOperator: {
      const bool one_name = n.operand_count > 0;
      const MacroOperatorKind code = n.macro_operator();
      if (code == MacroOperatorKind::Defined && one_name) {
        const std::string name(n.name);
        const bool defined = state.defined.contains(name);
        // For a name in the replay set only the definitions replayed so far count. Before its
        // definition is reached the test gives 0, although the table may still hold the name from
        // an earlier pass; afterwards it gives 1 or -1, depending on the dialect.
        if (state.replay_set.contains(name)) return constant_at(defined ? true_value(a) : 0, n);
        if (defined) return constant_at(true_value(a), n);
      } else if (code == MacroOperatorKind::Referenced && one_name) {
        bool referenced = state.referenced.contains(std::string(n.name));
        if (!referenced) {
          // A use seen in this replay is enough. Otherwise the symbol captured for this very node
          // decides, and a node without one counts as not referenced.
          for (const SymbolDependency& q : capture.symbol_dependencies) {
            if (q.start == n.start && q.end == n.end) {
              referenced = q.symbol && q.symbol->referenced;
              break;
            }
          }
        }
        return constant_at(referenced ? true_value(a) : 0, n);
      } else if (code == MacroOperatorKind::Filesize) {
        const ExprValue v = evaluate(n, n);
        // An evaluation that gives no integer counts as size 0.
        return constant_at(v.is(ExprValue::Kind::Int) ? v.value : 0, n);
      }
      // Reached by the other operators, and by a test for a defined name outside the replay set
      // that this replay has not defined.
      if (const auto v = recorded_constant(capture, n)) return constant_at(*v, n);
      return clone_expr_node(n);
    }
    default: return clone_expr_node(n);
  }
}

ExprNode Resolver::resolve_string(const ExprNode& n, std::uint32_t depth) {
  if (depth >= kMaxExpressionDepth) return clone_expr_node(n);
  // Concatenations are taken apart so that each operand can find its own captured string.
  if (n.kind == ExprKind::Binary && n.binary_op() == BinaryOp::Concat && n.left && n.right) {
    return rebuilt(n, resolve_string(*n.left, depth + 1), resolve_string(*n.right, depth + 1));
  }
  const StringDependency* d = string_dependency_at(capture, n);
  // With no captured string the same node goes to the numeric path. The depth is not raised, as no
  // level of the tree has been entered.
  if (d == nullptr || !d->value) return resolve(n, depth);
  const StringValue& v = *d->value;
  if (v.kind != StringValue::Kind::List) return string_literal_at(string_value_text(v), n);
  // A list becomes nested concatenations built from its last item backwards: items a and b give
  // Concat(a, Concat(b, ConcatEnd)). An empty list gives the end marker alone.
  ExprNode chain = ExprNode::leaf(ExprKind::ConcatEnd, n.start, n.end);
  for (auto it = v.items.rbegin(); it != v.items.rend(); ++it) {
    ExprNode link = ExprNode::binary(BinaryOp::Concat, string_literal_at(*it, n), std::move(chain));
    link.start = n.start;
    link.end = n.end;
    chain = std::move(link);
  }
  return chain;
}

// Kinds 0, 1 and 2 are text, data and bss; any other kind is a named section found by its index.
SymbolSection capture_section(const ReplayCapture& c) {
  switch (c.section_kind) {
    case 0: return SymbolSection{SymbolSection::kText, 0, 0};
    case 1: return SymbolSection{SymbolSection::kData, 0, 0};
    case 2: return SymbolSection{SymbolSection::kBss, 0, 0};
    default: return SymbolSection::named(c.named_index);
  }
}

// The table's name of an EQU or SET statement, empty when it has none or
// its local label has no scope to be qualified with.
std::string replayed_name(const Assembler& a, const AsmStatement& s) {
  const auto* p = std::get_if<NamedValuePayload>(&s.payload);
  const bool unnamed = p == nullptr || p->name.empty();
  if (unnamed && s.label && s.label->is_local && a.scope_label.empty()) return {};
  return definition_name(a, s).value_or(std::string{});
}

const BodyPayload* rept_payload(const AsmStatement& s) {
  if (s.kind != K::Repeat) return nullptr;
  return std::get_if<BodyPayload>(&s.payload);
}

bool is_definition(K kind) { return kind == K::Equate || kind == K::Assign; }

bool is_label_only(K kind) { return kind == K::Empty || kind == K::LabelsOnly; }

// A label-only line that is really a macro call or an operandless
// instruction written in the label column.
bool label_line_is_operation(const Assembler& a, const AsmStatement& s) {
  // A colon settles that the word is a label, so the lookups below apply only to words without
  // one.
  if (!is_label_only(s.kind) || !s.label || label_has_colon(a.current_source_text, *s.label)) return false;
  if (s.kind == K::Empty && s.label->is_local && is_label_macro_call(a, s)) return true;
  MnemonicBuffer buffer;
  // The alias table is searched in upper case without the size suffix, and a hit counts only if
  // the alias stands for a mnemonic that takes no operands.
  const auto alias = a.mnemonic_aliases.find(uppercase_mnemonic(split_size_suffix(s.label->name).base, buffer));
  if (alias == a.mnemonic_aliases.end()) return false;
  std::string upper = alias->second;
  for (char& c : upper) c = ascii_upper(c);
  return is_operandless_mnemonic(upper);
}

// The equate record of a replayed definition whose value follows the
// layout: a sum of at most two terms and a constant, one of them a location
// or a name the table holds in a section.
void record_replayed_equate(Assembler& a, const std::string& name, const ReplayCapture& capture, std::uint32_t stamp,
                            const EvalContext& context, const ExprNode& expression, std::uint32_t sub_stamp) {
  const std::optional<SymbolTerms> terms = split_symbol_terms(context, expression);
  // An expression that is no such sum gets no record; its value in the symbol table is not touched
  // here.
  if (!terms) return;
  const auto relocatable = [&](const SymbolTerm& t) {
    if (t.kind == SymbolTerm::Kind::Location) return true;
    const std::string full =
        t.kind == SymbolTerm::Kind::Local ? qualify_local_name(capture.scope, t.name, dotted_l(a)) : std::string(t.name);
    const AsmSymbol* s = find_symbol(a.symbols, full);
    return s != nullptr && s->section.tag != SymbolSection::kAbsolute && s->section.tag != SymbolSection::kExternal;
  };
  // If neither term lies in a section, the value does not move with the layout and needs no
  // record.
  if (!relocatable(terms->first) && !(terms->second && relocatable(*terms->second))) return;
  // The term inputs hold views into these strings, so they must outlive the call to
  // tape_record_equate below.
  std::string names[2];
  const auto input = [&](const SymbolTerm& t, std::string& storage) -> EquateTermInput {
    if (t.kind == SymbolTerm::Kind::Location) {
      const SectionDest dest{capture.section_kind, capture.named_index};
      // A location term means the place where the definition was captured, not where the assembler
      // stands now.
      return EquateLocation{dest, capture.location, static_cast<std::uint32_t>(capture.item_count)};
    }
    storage = t.kind == SymbolTerm::Kind::Local ? qualify_local_name(capture.scope, t.name, dotted_l(a))
                                                : std::string(t.name);
    return std::string_view(storage);
  };
  const EquateTermInput first = input(terms->first, names[0]);
  EquateTermInput second;
  // With a single term the second input stays default and its factor is 0. For end - start + 4
  // there are two terms of opposite sign and the constant 4.
  std::int32_t c2 = 0;
  if (terms->second) {
    second = input(*terms->second, names[1]);
    c2 = terms->second->sign;
  }
  tape_record_equate(a.tape, name, first, terms->first.sign, second, c2, terms->constant, stamp, sub_stamp);
}

// One definition replayed from its parts: the REPT replay repeats a body's
// definitions many times over and takes no copies of them.
// `prepared` is the capture's own context when the caller has built it.
bool replay_value(Assembler& a, const std::string& name, const ExprNode& expression, const ReplayCapture& capture,
                  std::uint32_t stamp, ReplayState& state, std::uint32_t& sub_stamp,
                  const EvalContext* prepared = nullptr) {
  ++state.single_definitions;
  ReplayCapture copy;
  const ReplayCapture& context = replay_context_ref(a, expression, capture, state.include_list, copy);
  // Resolving uses the original capture, while the evaluation below uses the context with fresh
  // file sizes if there is one.
  const ExprNode resolved = resolve_replay_expression(a, expression, capture, state);
  std::optional<EvalContext> own;
  // The prepared context describes the capture itself. Once file sizes have been read anew into
  // the copy, it no longer fits and a separate one is built.
  if (prepared == nullptr || &context != &capture) own = context_from_capture(context, a);
  const EvalContext& c = own ? *own : *prepared;
  const ExprValue v = eval_expr(c, resolved);
  SymbolSection section = SymbolSection::absolute();
  if (v.is(ExprValue::Kind::Reloc)) {
    // A value relative to an external symbol cannot be stored as an assigned value here. On each
    // false return the symbol keeps what it had and the name is not added to state.defined.
    if (v.section.tag == SymbolSection::kExternal) return false;
    section = v.section;
  } else if (!v.is(ExprValue::Kind::Int)) {
    return false;
  }
  // Only the low 32 bits are stored: -1 goes in as 0xFFFFFFFF and is read back as -1 by the signed
  // casts in the resolver.
  define_assigned(a.symbols, name, static_cast<std::uint32_t>(v.value), section, expression.start, expression.end);
  state.defined.insert(name);
  if (state.record_equates) record_replayed_equate(a, name, capture, stamp, c, resolved, sub_stamp);
  return true;
}

// The state of one outer REPT replay. Nested repeats call run on the same object, so they share
// the statement count, the limit flag and the prepared context.
struct ReptRun {
  Assembler& a;
  const ReplayCapture& capture;
  DiagnosticSink& sink;
  ReplayState& state;
  std::uint64_t executed = 0;
  bool limit_reported = false;
  std::uint32_t sub_stamp = 0;
  // The capture's context, built once; a macro definition of the body
  // changes the macro names it holds, and drops it.
  std::optional<EvalContext> prepared;

  std::uint32_t run(const ExprNode& count, std::span<const AsmStatement> body, std::uint32_t start,
                    std::uint32_t end, std::uint32_t depth);
  void define_label(const AsmLabel& label);
};

void ReptRun::define_label(const AsmLabel& label) {
  std::string name;
  if (label.is_local) {
    name = qualify_local_name(a.scope_label, label.name, dotted_l(a));
  } else {
    name = std::string(label.name);
    // A global label opens a new scope, which qualifies the local labels that follow it in this
    // and later iterations.
    a.scope_label = name;
  }
  // The low byte of the capture's flag word would put the labels at the
  // OFFSET counter; no capture sets it.
  define_symbol(a.symbols, name, capture.location, capture_section(capture), 0, label.start, label.end, sink,
                a.source_name, true, true);
  state.defined.insert(std::move(name));
}

// The result is the number of definitions that could not be evaluated; a count that is no integer
// is itself one failure. A count that is too large gets a diagnostic instead and returns 0.
std::uint32_t ReptRun::run(const ExprNode& count, std::span<const AsmStatement> body, std::uint32_t start,
                           std::uint32_t end, std::uint32_t depth) {
  const ExprNode resolved = resolve_replay_expression(a, count, capture, state);
  ReplayCapture copy;
  const ReplayCapture& context = replay_context_ref(a, count, capture, state.include_list, copy);
  const ExprValue n = eval_expr(context_from_capture(context, a), resolved);
  if (!n.is(ExprValue::Kind::Int)) return 1;
  if (n.value > kMaxReplayedReptCount) {
    push_diagnostic(sink, diag_error(DiagnosticCategory::MacroError, a.source_name, start, end, "REPT count too large"));
    return 0;
  }
  // A zero or negative count is valid and simply runs nothing, as does a body nested too deeply.
  if (n.value <= 0 || body.empty() || depth >= kMaxBodyDepth) return 0;
  std::uint32_t failed = 0;
  for (std::int64_t i = 0; i < n.value; ++i) {
    for (const AsmStatement& s : body) {
      // Statements are counted over iterations and nesting together: a count of 3 over a body of
      // two plain statements uses 6. When an inner run hits the limit, the outer one trips on its
      // next statement, and limit_reported keeps the message from appearing twice.
      if (++executed > kExecutedStatementLimit) {
        if (!limit_reported) {
          limit_reported = true;
          push_diagnostic(sink, diag_error(DiagnosticCategory::LayoutError, a.source_name, start, end,
                                           kExecutedStatementLimitMessage));
        }
        return failed;
      }
      if (label_line_is_operation(a, s)) continue;
      // These kinds take no part in the replay, and labels on their lines are skipped with them.
      if (s.kind == K::CounterAllocate || s.kind == K::SetString || s.kind == K::Equr || s.kind == K::Opsyn) continue;
      if (s.kind == K::MacroDefinition) {
        const auto* p = std::get_if<MacroDefinitionPayload>(&s.payload);
        if (p != nullptr && p->record) execute_macro_definition(a, s, *p->record);
        prepared.reset();
        continue;
      }
      const auto* named = std::get_if<NamedValuePayload>(&s.payload);
      const bool named_definition = is_definition(s.kind) && named != nullptr && !named->name.empty();
      // In a definition without a name of its own, the label is the name that receives the value.
      // Defining it as a label too would first give it the captured location.
      if (!is_definition(s.kind) || named_definition) {
        if (s.label) define_label(*s.label);
        for (const AsmLabel& l : s.extra_labels) define_label(l);
      }
      if (const BodyPayload* rept = rept_payload(s)) {
        // The nested count is evaluated anew in each outer iteration, so it may depend on a symbol
        // the body changes.
        failed += run(rept->value, rept->body, s.start, s.end, depth + 1);
      } else if (s.kind == K::IncludeDirectory) {
        const auto* t = std::get_if<TextPayload>(&s.payload);
        if (t == nullptr) continue;
        std::filesystem::path path(t->text);
        const std::filesystem::path parent = std::filesystem::path(a.source_name).parent_path();
        if (!parent.empty() && a.file_system != nullptr) {
          // A directory is tried relative to the source file first: for src/main.s, "inc" becomes
          // src/inc if that exists and stays "inc" otherwise.
          const std::filesystem::path joined = parent / path;
          if (a.file_system->exists(joined)) path = joined;
        }
        // From here on the list differs from the captured one, so file sizes in later expressions
        // are looked up again.
        state.include_list.emplace_back(std::move(path), 0);
      } else if (is_definition(s.kind) && named != nullptr) {
        std::string name = named_definition ? std::string(named->name) : replayed_name(a, s);
        if (name.empty()) continue;
        // Built at the first definition that needs it and kept across iterations, since building
        // it for each definition would repeat the same work.
        if (!prepared) prepared = context_from_capture(capture, a);
        // A failed definition is counted and the loop goes on, so later definitions still get
        // their values.
        if (!replay_value(a, name, named->value, capture, capture.pool_length, state, sub_stamp, &*prepared)) ++failed;
      }
    }
  }
  return failed;
}

void collect_definitions(const Assembler& a, std::span<const AsmStatement> body, NameSet& names,
                         std::uint32_t depth) {
  // The same depth limit as in ReptRun::run, so a body too deep to be replayed contributes no
  // names.
  if (depth >= kMaxBodyDepth) return;
  for (const AsmStatement& s : body) {
    if (is_definition(s.kind)) {
      std::string name = replayed_name(a, s);
      if (!name.empty()) names.insert(std::move(name));
    } else if (const BodyPayload* rept = rept_payload(s)) {
      collect_definitions(a, rept->body, names, depth + 1);
    }
  }
}

// True when the body holds nothing but definitions, include directories, plain labels and repeats
// of the same sort. Any other statement kind refuses the whole body, and so does nesting beyond
// the limit.
bool deferrable(const Assembler& a, std::span<const AsmStatement> body, std::uint32_t depth) {
  if (depth >= kMaxBodyDepth) return false;
  for (const AsmStatement& s : body) {
    // A label is accepted on a definition or a line of its own, but not on a nested repeat or an
    // include directory.
    const bool labelled = s.label.has_value() || !s.extra_labels.empty();
    switch (s.kind) {
      case K::Equate:
      case K::Assign:
      case K::SetString:
      case K::Equr:
      case K::Opsyn:
      case K::MacroDefinition: continue;
      case K::Repeat: {
        const BodyPayload* rept = rept_payload(s);
        if (labelled || rept == nullptr || !deferrable(a, rept->body, depth + 1)) return false;
        continue;
      }
      case K::IncludeDirectory:
        if (labelled) return false;
        continue;
      case K::Empty:
      case K::LabelsOnly:
        // A word in the label column may really be a macro call or an instruction, which a replay
        // would skip, so such a line prevents deferral.
        if (s.kind == K::Empty && s.label && s.label->is_local && is_label_macro_call(a, s)) return false;
        if (label_as_operandless_mnemonic(a, s)) return false;
        continue;
      default: return false;
    }
  }
  return true;
}

// The dependencies of the whole body, nested counts included, go into the one capture. That works
// because they are found again by source range, which differs from one expression to the next.
void note_dependencies(Assembler& a, std::span<const AsmStatement> body, ReplayCapture& capture,
                       std::uint32_t depth) {
  if (depth >= kMaxBodyDepth) return;
  for (const AsmStatement& s : body) {
    if (is_definition(s.kind)) {
      if (const auto* p = std::get_if<NamedValuePayload>(&s.payload)) {
        record_expression_symbol_values(a, p->value, capture);
        collect_definition_dependencies(a, p->value, capture);
      }
    } else if (const BodyPayload* rept = rept_payload(s)) {
      record_expression_symbol_values(a, rept->value, capture);
      collect_definition_dependencies(a, rept->value, capture);
      note_dependencies(a, rept->body, capture, depth + 1);
    }
  }
}

}  // namespace replay_detail

const ReplayCapture& replay_context_ref(const Assembler& a, const ExprNode& expression, const ReplayCapture& capture,
                                        const replay_detail::IncludeList& include_list, ReplayCapture& copy) {
  // Copying a capture is avoided where possible: the original serves when the include list has not
  // changed, when the expression asks for no file size, or when there is no file system. Otherwise
  // the result refers to the caller's copy, which must outlive it.
  if (replay_detail::same_include_list(include_list, capture.include_list)) return capture;
  std::vector<std::string> paths;
  collect_filesize_paths(expression, paths);
  if (paths.empty() || a.file_system == nullptr) return capture;
  copy = capture;
  std::vector<std::filesystem::path> list;
  list.reserve(include_list.size());
  for (const auto& entry : include_list) list.push_back(entry.first);
  // Only the paths this expression names are looked up, using the include list as the replay has
  // built it so far.
  refresh_file_sizes(*a.file_system, capture.source_name, list, a.include_path_pairs, std::move(paths),
                     copy.file_sizes);
  return copy;
}

ReplayCapture replay_context_for(const Assembler& a, const ExprNode& expression, const ReplayCapture& capture,
                                 const replay_detail::IncludeList& include_list) {
  ReplayCapture copy;
  const ReplayCapture& chosen = replay_context_ref(a, expression, capture, include_list, copy);
  // Comparing addresses shows which object was chosen; the copy is filled only when the original
  // was not returned.
  if (&chosen == &capture) return capture;
  return copy;
}

ExprNode resolve_replay_expression(Assembler& a, const ExprNode& expression, const ReplayCapture& capture,
                                   ReplayState& state) {
  replay_detail::Resolver r{a, capture, state};
  return r.resolve(expression, 0);
}

ExprNode resolve_string_operand_tree(Assembler& a, const ExprNode& expression, const ReplayCapture& capture,
                                     ReplayState& state) {
  replay_detail::Resolver r{a, capture, state};
  return r.resolve_string(expression, 0);
}

namespace replay_detail {

// Visits the nodes reached from `expression` through the operators (the
// operand of a one-operand node, the left then the right operand of a
// two-operand one) until `visit` answers true; whether it did. A test such
// as "^^defined" is a leaf: its operand is a name, not an expression.
template <class Visit>
bool any_through_operators(const ExprNode& expression, Visit visit) {
  std::vector<const ExprNode*> todo{&expression};
  while (!todo.empty()) {
    const ExprNode* n = todo.back();
    todo.pop_back();
    if (visit(*n)) return true;
    switch (n->kind) {
      case ExprKind::Unary:
      case ExprKind::HighWord:
      case ExprKind::LowByte:
        if (n->left) todo.push_back(n->left.get());
        break;
      case ExprKind::Binary:
        // Left before right, as written.
        if (n->right) todo.push_back(n->right.get());
        if (n->left) todo.push_back(n->left.get());
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace replay_detail

// Names come out in the order written, with duplicates kept.
void collect_operator_names(const ExprNode& expression, std::vector<std::string>& names) {
  replay_detail::any_through_operators(expression, [&](const ExprNode& n) {
    if (n.kind == ExprKind::MacroOperator && replay_detail::names_argument(n)) names.emplace_back(n.name);
    return false;
  });
}

bool is_location_dependent(const ExprNode& expression) {
  return replay_detail::any_through_operators(expression, [](const ExprNode& n) {
    return n.kind == ExprKind::Location || n.kind == ExprKind::NumericLocalRef;
  });
}

// The context points at the symbol table and numeric labels of the assembler, so it must not
// outlive the assembler or be kept while those are replaced.
EvalContext context_from_capture(const ReplayCapture& capture, Assembler& a) {
  EvalContext c;
  // The numeric local labels the first pass had recorded where the
  // definition stood lie before it, the rest after it, whatever their
  // values: the layout may have moved them past the captured location.
  c.ignore_label_positions = true;
  // The split is by count: with 2 labels captured and 5 now present, the first two lie before the
  // definition and the rest start at index 2. If fewer exist now than were captured, the count is
  // cut to the list's size and none lie after.
  const std::size_t before = std::min<std::uint64_t>(capture.local_label_count, a.exec.numeric_labels.size());
  c.numeric_before = &a.exec.numeric_labels;
  c.numeric_before_count = before;
  c.numeric_after = &a.exec.numeric_labels;
  c.numeric_after_start = before;
  c.scope = capture.scope;
  c.symbols = &a.symbols;
  c.location = capture.location;
  switch (capture.section_kind) {
    // Text, data and bss become ids 1, 2 and 3. Named sections start at 4, so index 3 gives 7, and
    // an id above 0xFFFF is held at 0xFFFF instead of wrapping onto another section.
    case 0:
    case 1:
    case 2: c.section_id = static_cast<std::uint16_t>(capture.section_kind + 1); break;
    default: {
      const std::uint32_t id = 4u + capture.named_index;
      c.section_id = id > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(id);
    }
  }
  c.offset_value = capture.offset_value;
  c.opt_flags = a.options.optimisation_mask;
  c.features = static_cast<std::uint16_t>(eval_feature::kOptimisticBranches | options_feature_bits(a.options));
  c.pic = a.options.pic;
  c.final_pass = false;
  c.defined_values = capture.file_sizes;
  sync_eval_context(a, c);
  // Set after the sync so that the captured macro names are the ones that stand; without any, the
  // synced state is kept.
  if (capture.macros) c.macros = capture.macros;
  return c;
}

void record_definition_equate(Assembler& a, const std::string& name, const ReplayCapture& capture, std::uint32_t stamp,
                              const EvalContext& context, const ExprNode& expression, std::uint32_t sub_stamp) {
  replay_detail::record_replayed_equate(a, name, capture, stamp, context, expression, sub_stamp);
}

// The definition brings its own capture and stamp, and no prepared context is passed, so one is
// built for each call.
bool replay_single_definition(Assembler& a, const ValueDefinition& d, ReplayState& state, std::uint32_t& sub_stamp) {
  return replay_detail::replay_value(a, d.name, d.expression, d.capture, d.stamp, state, sub_stamp);
}

std::uint32_t execute_rept(Assembler& a, const ExprNode& count, std::span<const AsmStatement> body,
                           const ReplayCapture& capture, std::uint32_t start, std::uint32_t end,
                           DiagnosticSink& sink, ReplayState& state) {
  // Each call starts a fresh statement count, so the limit applies to one outer repeat with its
  // nested ones, not to the replay as a whole.
  replay_detail::ReptRun run{a, capture, sink, state, 0, false, 0, std::nullopt};
  return run.run(count, body, start, end, 0);
}

void note_rept_body_dependencies(Assembler& a, std::span<const AsmStatement> body, ReplayCapture& capture) {
  replay_detail::note_dependencies(a, body, capture, 0);
}

// Gathers only the names of EQU and SET definitions; labels in the body are not among them.
void collect_body_definitions(const Assembler& a, std::span<const AsmStatement> body, NameSet& names) {
  replay_detail::collect_definitions(a, body, names, 0);
}

// An empty body is deferrable, as nothing in it stands against that.
bool rept_body_is_deferrable(const Assembler& a, std::span<const AsmStatement> body) {
  return replay_detail::deferrable(a, body, 0);
}

}  // namespace vq::assembler
