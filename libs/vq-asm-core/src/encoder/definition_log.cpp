// The definition log of the first pass and the replay that settles what it
// recorded once the layout is known.
#include "vq/assembler/definition_log.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vq/assembler/blocks.hpp"
#include "vq/assembler/body_references.hpp"
#include "vq/assembler/dialect_rules.hpp"
#include "vq/assembler/directives_flow.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/layout.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/replay.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/statement_queries.hpp"
#include "vq/assembler/tape.hpp"
#include "vq/base/text.hpp"

namespace vq::assembler {

namespace definition_log_detail {

using K = StatementKindCode;
namespace dk = definition_kind;

bool dotted_l(const Assembler& a) { return dialect_features_for_options(a.options).gas_syntax != 0; }

// Maps a size code to bytes per reserved element. A code past the table counts as a word: code 6
// gives 12, code 7 gives 2.
std::uint32_t unit_size(std::uint8_t size) {
  static constexpr std::uint32_t kUnits[] = {1, 2, 4, 4, 8, 12, 12};
  return size < std::size(kUnits) ? kUnits[size] : 2;
}

// Marks the spot in the first pass where a record belongs. The label count lets the replay put
// back exactly the labels that came before it, and the item count ties the record to a position on
// the tape.
DeferredEncoding record_here(Assembler& a, std::uint8_t kind) {
  DeferredEncoding r;
  r.kind = kind;
  r.label_mark = a.label_records.size();
  // Inside an OFFSET block the place is the block's counter, which no
  // layout moves.
  r.where = a.offset_block.active ? DeferredEncoding::Where::None : DeferredEncoding::Where::Section;
  r.dest = current_section_dest(a);
  r.item_index = static_cast<std::uint32_t>(a.tape.items.size());
  return r;
}

// The log keeps its own clone, so a record does not depend on how long the parsed statement lives.
std::shared_ptr<const ExprNode> shared_copy(const ExprNode& e) {
  return std::make_shared<const ExprNode>(clone_expr_node(e));
}

// A copy of a statement of a body the replay repeats. Payloads that own
// nothing are copied as they are; expressions and nested bodies are cloned;
// what the replay never reads (the operands of statements inside a macro
// body, of which only the places and LOCAL names matter) is left out.
AsmStatement clone_statement(const AsmStatement& s, std::uint32_t depth);

// The depth goes through unchanged here; clone_statement raises it when it descends into a nested
// body.
std::vector<AsmStatement> clone_body(const std::vector<AsmStatement>& body, std::uint32_t depth) {
  std::vector<AsmStatement> out;
  out.reserve(body.size());
  for (const AsmStatement& s : body) out.push_back(clone_statement(s, depth));
  return out;
}

AsmStatement clone_statement(const AsmStatement& s, std::uint32_t depth) {
  AsmStatement out(s.kind, s.start, s.end);
  out.label = s.label;
  out.extra_labels = s.extra_labels;
  out.argument = s.argument;
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, NamedValuePayload>) {
          out.payload = NamedValuePayload{p.name, clone_expr_node(p.value)};
        } else if constexpr (std::is_same_v<P, BodyPayload>) {
          // At the depth limit the statement keeps its kind, places and labels, but its payload
          // stays as constructed and the nested body is dropped.
          if (depth < kMaxBodyDepth) out.payload = BodyPayload{clone_expr_node(p.value), clone_body(p.body, depth + 1)};
        } else if constexpr (std::is_same_v<P, MacroDefinitionPayload>) {
          if (p.record && depth < kMaxBodyDepth) {
            auto record = std::make_unique<MacroDefinitionRecord>();
            record->parameters = p.record->parameters;
            record->defaults = p.record->defaults;
            record->body = clone_body(p.record->body, depth + 1);
            record->name = p.record->name;
            record->brace = p.record->brace;
            record->open = p.record->open;
            record->close = p.record->close;
            MacroDefinitionPayload copy;
            copy.record = std::move(record);
            out.payload = std::move(copy);
          }
        } else if constexpr (std::is_same_v<P, TextPayload> || std::is_same_v<P, SetStringPayload> ||
                             std::is_same_v<P, OpsynPayload> || std::is_same_v<P, NameListPayload>) {
          out.payload = p;
        }
      },
      s.payload);
  return out;
}

// What a replay reads of the expressions of one record.
struct ExpressionFacts {
  std::vector<std::string> names;  // referred to, locals qualified, with the operators' arguments
  bool operator_argument = false;  // "^^defined", "^^referenced" or "^^filesize" with an argument
  bool referenced_test = false;    // "^^referenced"
  bool place = false;              // the location counter or a numeric local label
};

// Adds to what is already in `f`: flags are only ever raised and names appended, so one
// ExpressionFacts can gather a whole body. An explicit stack replaces recursion, and a name that
// occurs twice is listed twice.
void add_facts(const Assembler& a, const ExprNode& root, std::string_view scope, ExpressionFacts& f) {
  f.referenced_test = f.referenced_test || expression_uses_referenced(root);
  f.place = f.place || is_location_dependent(root);
  std::vector<const ExprNode*> todo{&root};
  while (!todo.empty()) {
    const ExprNode* n = todo.back();
    todo.pop_back();
    switch (n->kind) {
      case ExprKind::GlobalName: f.names.emplace_back(n->name); break;
      // Local names are stored in qualified form, since the replay set and the log compare full
      // names; the scope must therefore be the one in force at the record, not the current one.
      case ExprKind::LocalName: f.names.push_back(qualify_local_name(scope, n->name, dotted_l(a))); break;
      case ExprKind::MacroOperator:
        // The argument of these operators sits in the node's own name, not in a child, so the walk
        // below would miss it. An operator without an argument adds nothing.
        if (n->operand_count > 0) {
          const MacroOperatorKind code = n->macro_operator();
          if (code == MacroOperatorKind::Defined || code == MacroOperatorKind::Referenced ||
              code == MacroOperatorKind::Filesize) {
            f.operator_argument = true;
            f.names.emplace_back(n->name);
          }
        }
        break;
      default: break;
    }
    // Right goes on the stack before left, so left is popped first: `a+b` lists a, then b.
    if (n->right) todo.push_back(n->right.get());
    if (n->left) todo.push_back(n->left.get());
  }
}

const BodyPayload* rept_payload(const AsmStatement& s) {
  return s.kind == K::Repeat ? std::get_if<BodyPayload>(&s.payload) : nullptr;
}

// The EQU and SET expressions and nested counts of a body, and whether it
// holds a macro definition or an INCDIR at any depth.
void add_body_facts(const Assembler& a, std::span<const AsmStatement> body, std::string_view scope,
                    ExpressionFacts& f, bool& structural, std::uint32_t depth) {
  // The same limit that clone_statement applies, so the facts do not reach deeper than the copy
  // that is replayed.
  if (depth >= kMaxBodyDepth) return;
  for (const AsmStatement& s : body) {
    if (s.kind == K::MacroDefinition || s.kind == K::IncludeDirectory) structural = true;
    if (s.kind == K::Equate || s.kind == K::Assign) {
      if (const auto* p = std::get_if<NamedValuePayload>(&s.payload)) add_facts(a, p->value, scope, f);
    } else if (const BodyPayload* rept = rept_payload(s)) {
      // The body's definitions come before the count that repeats them.
      add_body_facts(a, rept->body, scope, f, structural, depth + 1);
      add_facts(a, rept->value, scope, f);
    }
  }
}

// The state of one name: undefined, or its section, value and flags.
struct NameState {
  bool defined = false;
  SymbolSection section;
  std::uint32_t value = 0;
  bool assigned = false;
  bool defined_this_pass = false;
  bool provisional = false;
  bool register_equate = false;
  bool register_list = false;
  std::uint8_t offset_label = 0;
  // Compares every field, so a flag that changes while the value stays the same still counts as
  // movement when run() compares two rounds.
  friend bool operator==(const NameState&, const NameState&) = default;
};

// The result follows the order of `sorted`, so two snapshots over the same list can be compared
// position by position. A name without a symbol gives a default NameState, which equals that of
// any other missing name.
std::vector<NameState> snapshot(const Assembler& a, const std::vector<std::string>& sorted) {
  std::vector<NameState> out;
  out.reserve(sorted.size());
  for (const std::string& name : sorted) {
    const SymbolInfo info = symbol_info(a.symbols, name);
    NameState s;
    if (info.exists) {
      s.defined = true;
      s.section = info.section;
      s.value = info.value;
      s.assigned = info.assigned;
      s.defined_this_pass = info.defined_this_pass;
      s.provisional = info.provisional;
      s.register_equate = info.register_equate;
      s.register_list = info.register_list;
      s.offset_label = info.offset_label;
    }
    out.push_back(s);
  }
  return out;
}

// Removes every equate record of the names in one walk of the list.
void forget_equates(LayoutTape& tape, const NameSet& names) {
  NameSet present;
  for (const std::string& name : names) {
    // Names that are not valid UTF-8 share the key "?", so forgetting one of them drops every
    // equate held under that key.
    const std::string_view key = is_valid_utf8(name) ? std::string_view(name) : std::string_view("?");
    if (tape.equates_by_name.contains(key)) present.insert(std::string(key));
  }
  // With none of the names in the index the walk over the equate list is saved altogether.
  if (present.empty()) return;
  std::erase_if(tape.equates, [&](const TapeEquate& e) {
    return present.contains(tape_name(tape, e.name_start, e.name_length));
  });
  for (const std::string& name : present) {
    if (const auto it = tape.equates_by_name.find(name); it != tape.equates_by_name.end()) {
      tape.equates_by_name.erase(it);
    }
  }
}

// A record with a tape slot takes its name from the tape, the others carry their own. A slot past
// the labels of this pass gives an empty name, which replay_label skips.
std::string_view label_record_name(const Assembler& a, const LabelRecord& r) {
  if (r.tape_slot) {
    const std::span<const TapeLabel> labels = tape_pass_labels(a.tape);
    if (*r.tape_slot < labels.size()) {
      const TapeLabel& l = labels[*r.tape_slot];
      return tape_name(a.tape, l.name_start, l.name_length);
    }
    return {};
  }
  return r.name;
}

using Log = std::vector<DeferredEncoding>;

// The replay set R, grown to the fixpoint of the rules below with a worklist
// and an index from each name to the records it can affect, so that a chain
// of definitions costs one visit per link.
class ReplaySetBuilder {
 public:
  // Keeps references only: the log, the body names and the layout names must outlive the builder
  // and keep their sizes while it grows the set.
  ReplaySetBuilder(const Log& log, const std::vector<NameSet>& body_names, const NameSet& layout_names)
      : log_(log), body_names_(body_names), layout_(layout_names) {}

  NameSet& set() { return r_; }
  // A name is queued only when it first enters the set. That bounds the work of grow() and makes
  // definitions that refer to each other in a circle end.
  void add(const std::string& name) {
    if (r_.insert(name).second) pending_.push_back(name);
  }

  // `affected`: the kind-5 blocks affected whatever R holds.
  void grow(const std::vector<ExpressionFacts>& facts, const std::vector<bool>& affected) {
    // Definition names: every kind-0 name and every name a kind-5 body
    // defines.
    for (std::size_t i = 0; i < log_.size(); ++i) {
      const DeferredEncoding& r = log_[i];
      if (r.kind == dk::kValue) {
        definitions_.insert(r.name);
        by_name_[r.name].push_back(i);
        // Only value records are indexed by what they refer to. A block is reached through the
        // names it defines, or through `affected`.
        for (const std::string& ref : facts[i].names) refs_[ref].push_back(i);
      } else if (r.kind == dk::kReptBlock) {
        for (const std::string& d : body_names_[i]) {
          definitions_.insert(d);
          defined_in_[d].push_back(i);
        }
      }
    }
    // One flag per log index, shared by value records and blocks, so that the references of a
    // record are expanded once however often its name comes up.
    expanded_.assign(log_.size(), false);
    for (std::size_t i = 0; i < log_.size(); ++i) {
      const DeferredEncoding& r = log_[i];
      // These blocks must be activated before the loop, because their names may be the only ones
      // pending.
      if (r.kind == dk::kReptBlock && affected[i]) activate_block(i, facts);
    }
    while (!pending_.empty()) {
      const std::string name = std::move(pending_.back());
      pending_.pop_back();
      if (const auto it = refs_.find(name); it != refs_.end()) {
        // Forward rule: a definition that uses a replayed name is replayed too. With a in the set,
        // `b equ a+1` and `c equ b*2`, taking a from the list adds b, and taking b adds c.
        for (const std::size_t i : it->second) add(log_[i].name);
      }
      if (const auto it = by_name_.find(name); it != by_name_.end()) {
        // Backward rule: replaying a name also draws in some of the names its own definitions
        // refer to. All records of the name are expanded, since a SET name can have several.
        for (const std::size_t i : it->second) {
          if (expanded_[i]) continue;
          expanded_[i] = true;
          add_layout_definitions(facts[i]);
        }
      }
      if (const auto it = defined_in_.find(name); it != defined_in_.end()) {
        // A block is executed as a whole, so one replayed name in its body brings in all the
        // others it defines.
        for (const std::size_t i : it->second) activate_block(i, facts);
      }
    }
  }

 private:
  void add_layout_definitions(const ExpressionFacts& f) {
    for (const std::string& ref : f.names) {
      // Both tests are needed: the name must be on the tape already and be defined by a record of
      // this log. A plain label that no record defines stays out of the set here.
      if (layout_.contains(ref) && definitions_.contains(ref)) add(ref);
    }
  }
  void activate_block(std::size_t i, const std::vector<ExpressionFacts>& facts) {
    if (expanded_[i]) return;
    expanded_[i] = true;
    add_layout_definitions(facts[i]);
    for (const std::string& d : body_names_[i]) add(d);
  }

  const Log& log_;
  const std::vector<NameSet>& body_names_;
  const NameSet& layout_;
  NameSet r_;
  NameSet definitions_;
  std::vector<std::string> pending_;
  std::vector<bool> expanded_;
  std::unordered_map<std::string, std::vector<std::size_t>> refs_;        // referred name -> kind-0 records
  std::unordered_map<std::string, std::vector<std::size_t>> by_name_;     // defined name -> kind-0 records
  std::unordered_map<std::string, std::vector<std::size_t>> defined_in_;  // body name -> kind-5 records
};

// Evaluates a count in the context captured at its statement, not where the assembler stands now.
// `copy` is declared out here so that it lives until the evaluation is done, in case the context
// refers to it.
ExprValue evaluate_count(Assembler& a, const ExprNode& count, const ReplayCapture& capture, ReplayState& state) {
  ReplayCapture copy;
  const ReplayCapture& context = replay_context_ref(a, count, capture, state.include_list, copy);
  const ExprNode resolved = resolve_replay_expression(a, count, capture, state);
  return eval_expr(context_from_capture(context, a), resolved);
}

// Status codes: 0 an integer, 1 a float, 2 still pending, 3 relocatable, 4 an error. Only status 0
// fills the count and only status 4 the error; what the first pass knew is passed on in each case.
DeferredRept forward_count(const DeferredEncoding& r, const ExprValue& v) {
  DeferredRept out;
  out.pass1_known = r.provisional_known;
  out.pass1_count = r.provisional_count;
  switch (v.kind) {
    case ExprValue::Kind::Int:
      out.status = 0;
      out.count = v.value;
      break;
    case ExprValue::Kind::Error:
      out.status = 4;
      out.error = v.error;
      break;
    case ExprValue::Kind::Float: out.status = 1; break;
    case ExprValue::Kind::Pending: out.status = 2; break;
    case ExprValue::Kind::Reloc: out.status = 3; break;
  }
  out.dependencies = r.dependencies;
  out.path = r.loop_path;
  out.start = r.start;
  out.end = r.end;
  return out;
}

// One replay of the log. run() takes the log and the label records out of the assembler, works out
// the set of names to replay, and calls iterate() until those names stop changing. An object
// serves one run(): the definitions and placed captures it gathers are not cleared afterwards.
class Replay {
 public:
  Replay(Assembler& a, DiagnosticSink& sink) : a_(a), sink_(sink) {}
  std::optional<ReplayOutcome> run();

 private:
  void iterate();
  void replay_label(const LabelRecord& r);

  Assembler& a_;
  DiagnosticSink& sink_;
  Log log_;
  std::vector<LabelRecord> labels_;
  std::vector<NameSet> body_names_;
  std::vector<bool> structural_;  // kind 5: a macro definition or an INCDIR in the body
  // The records the layout driver has placed, with their captures at the
  // laid-out location; the log itself goes back as it came.
  std::unordered_map<std::size_t, ReplayCapture> placed_;
  // Set as soon as one record has a laid-out location; from then on the whole replay runs without
  // recording equates.
  bool placed_mode_ = false;
  const ReplayCapture& capture(std::size_t i) const {
    const auto it = placed_.find(i);
    return it != placed_.end() ? it->second : log_[i].capture;
  }
  std::vector<ValueDefinition> values_;  // one per kind-0 record, by log index
  // Leads from a log index to a slot in values_. It means something only for value records whose
  // name is in r_; the rest hold 0. With an INCDIR, then a, then b in the log, and both names
  // replayed, it reads 0, 0, 1.
  std::vector<std::size_t> value_index_;
  std::vector<std::string> sorted_;
  NameSet r_;
  // Set when any record asks "^^referenced". The answer can hang on references made elsewhere in
  // the log, so every block is then executed and definitions outside the set are still resolved.
  bool tracked_ = false;
  bool has_definitions_ = false;
  // Cleared at the start of each round, so that run() hands over the counts of the last round
  // only.
  std::vector<DeferredRept> forward_;
  ReplayState state_;
};

// Puts a replayed label back to the state its record holds. state_.defined follows the flag in
// that record: a label not defined in this pass is taken out again, and unless something later
// defines it, the end of the round undefines it.
void Replay::replay_label(const LabelRecord& r) {
  const std::string_view name = label_record_name(a_, r);
  if (name.empty() || !r_.contains(name)) return;
  restore_symbol(a_.symbols, name, r.symbol);
  if (r.symbol.defined_this_pass) {
    state_.defined.insert(std::string(name));
  } else if (const auto it = state_.defined.find(name); it != state_.defined.end()) {
    state_.defined.erase(it);
  }
}

// One round over the whole log, in the order of the first pass. The symbol table still holds the
// results of the round before when this starts, so a definition that looks ahead may need another
// round to settle; run() decides that by comparing snapshots.
void Replay::iterate() {
  forward_.clear();
  if (has_definitions_) forget_equates(a_.tape, r_);
  state_ = ReplayState{};
  // Names given by the dialect or the options have no record in the log. They are defined again
  // before the first record, or the end of the round would find them missing from state_.defined
  // and undefine them.
  if (const std::optional<std::int64_t> g2 = dialect_rules(a_.options.dialect).g2_value; g2 && r_.contains("__G2")) {
    define_predefined(a_.symbols, "__G2", static_cast<std::uint32_t>(*g2), SymbolSection::absolute(), 0, 0);
    state_.defined.insert("__G2");
  }
  for (const auto& [name, value] : a_.options.predefined_symbols) {
    if (!r_.contains(name)) continue;
    define_predefined(a_.symbols, name, static_cast<std::uint32_t>(value), SymbolSection::absolute(), 0, 0);
    state_.defined.insert(name);
  }
  // The list starts from the copied directories and grows as INCDIR records are met, so each
  // expression sees only the directories in force at its place.
  for (const std::filesystem::path& p : a_.include_list_copy) state_.include_list.emplace_back(p, 0);
  state_.replay_set = r_;
  state_.record_equates = !placed_mode_;

  std::uint32_t sub_stamp = 0;
  std::size_t next_label = 0;
  // Restores the labels that stood before a record. The cursor moves forward only: at next_label
  // 1, a mark of 3 replays labels 1 and 2, and a later record with mark 3 replays none.
  const auto labels_until = [&](std::size_t mark) {
    for (; next_label < mark && next_label < labels_.size(); ++next_label) replay_label(labels_[next_label]);
  };
  for (std::size_t i = 0; i < log_.size(); ++i) {
    const DeferredEncoding& r = log_[i];
    labels_until(r.label_mark);
    switch (r.kind) {
      case dk::kIncludeDirectory: state_.include_list.emplace_back(r.path, r.path_flag); break;
      case dk::kReservation: {
        const ExprValue v = evaluate_count(a_, *r.expression, capture(i), state_);
        // The entry in deferred_counts is overwritten in each round, so the last one stands. A
        // count that is not an integer leaves status 1 and a count of 0.
        if (r.reservation < a_.exec.deferred_counts.size()) {
          DeferredCount& d = a_.exec.deferred_counts[r.reservation];
          d.status = v.is(ExprValue::Kind::Int) ? 0 : 1;
          d.count = v.is(ExprValue::Kind::Int) ? static_cast<std::uint32_t>(v.value) : 0;
        }
        break;
      }
      case dk::kReptCount:
        forward_.push_back(forward_count(r, evaluate_count(a_, *r.expression, capture(i), state_)));
        break;
      case dk::kReptBlock: {
        a_.scope_label = r.capture.scope;
        const NameSet& names = body_names_[i];
        const bool touched = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return r_.contains(n); });
        // A block that defines no replayed name is passed over, unless references are tracked or
        // its body holds a macro definition or an INCDIR, whose effect does not show in the names.
        if (!tracked_ && !touched && !structural_[i]) break;
        if (!r.body || !r.expression) break;
        // The block runs under the source name and text it was recorded with; an empty text stands
        // for the main source. The current strings are moved aside, not copied, so nothing may
        // leave this case before they are moved back below.
        std::string name = std::move(a_.source_name);
        std::string text = std::move(a_.current_source_text);
        a_.source_name = r.source_name;
        a_.current_source_text = r.source_text.empty() ? a_.source_text : r.source_text;
        execute_rept(a_, *r.expression, *r.body, capture(i), r.start, r.end, sink_, state_);
        a_.source_name = std::move(name);
        a_.current_source_text = std::move(text);
        break;
      }
      case dk::kValue:
        if (r_.contains(r.name)) {
          a_.scope_label = r.capture.scope;
          // The prepared definition is used again in each round; only state_ and sub_stamp change
          // between calls.
          replay_single_definition(a_, values_[value_index_[i]], state_, sub_stamp);
        } else if (tracked_) {
          (void)resolve_replay_expression(a_, *r.expression, capture(i), state_);
        }
        break;
      default: break;
    }
  }
  // Labels that come after the last record have no mark to trigger them.
  labels_until(labels_.size());
  // A replayed name that this round did not define must not keep the value of an earlier round or
  // of the first pass. Its symbol and its equates go, and the next snapshot sees it as undefined.
  NameSet undefined;
  for (const std::string& name : sorted_) {
    if (state_.defined.contains(name)) continue;
    undefine_symbol(a_.symbols, name);
    undefined.insert(name);
  }
  forget_equates(a_.tape, undefined);
}

std::optional<ReplayOutcome> Replay::run() {
  ExecutionState& e = a_.exec;
  // INCDIR records alone give nothing to evaluate. This exit comes before anything is moved, so
  // the log needs no putting back.
  const bool any = std::any_of(e.deferred_encodings.begin(), e.deferred_encodings.end(), [](const DeferredEncoding& r) {
    return r.kind != dk::kIncludeDirectory;
  });
  if (!any) return std::nullopt;
  // Log and labels are moved out so that anything the replay itself appends to the assembler's
  // lists cannot disturb the vectors being walked. put_back overwrites such additions.
  log_ = std::move(e.deferred_encodings);
  e.deferred_encodings.clear();
  labels_ = std::move(a_.label_records);
  a_.label_records.clear();
  const std::string scope = a_.scope_label;
  // Has to run on every exit from here on, and after the last use of log_ and labels_, which it
  // empties.
  const auto put_back = [&] {
    a_.scope_label = scope;
    e.deferred_encodings = std::move(log_);
    a_.label_records = std::move(labels_);
  };

  NameSet layout_names;
  for (const TapeLabel& l : tape_pass_labels(a_.tape)) {
    layout_names.insert(std::string(tape_name(a_.tape, l.name_start, l.name_length)));
  }
  for (const TapeEquate& q : a_.tape.equates) {
    layout_names.insert(std::string(tape_name(a_.tape, q.name_start, q.name_length)));
  }

  // What each record's expressions refer to; a kind-5 block's body names
  // are taken with its scope label in force, as the first pass took them.
  std::vector<ExpressionFacts> facts(log_.size());
  // facts, affected, structural_ and body_names_ all run parallel to log_ and share its index;
  // entries of INCDIR records stay empty.
  std::vector<bool> affected(log_.size(), false);
  structural_.assign(log_.size(), false);
  body_names_.assign(log_.size(), NameSet{});
  bool structural_note = false;
  bool counts = false;
  for (std::size_t i = 0; i < log_.size(); ++i) {
    const DeferredEncoding& r = log_[i];
    if (r.kind == dk::kIncludeDirectory) continue;
    if (r.kind == dk::kReservation || r.kind == dk::kReptCount) counts = true;
    if (r.kind == dk::kValue) has_definitions_ = true;
    if (r.expression) add_facts(a_, *r.expression, r.capture.scope, facts[i]);
    if (r.kind == dk::kReptBlock) {
      has_definitions_ = true;
      a_.scope_label = r.capture.scope;
      if (r.body) {
        collect_body_definitions(a_, *r.body, body_names_[i]);
        ExpressionFacts body;
        bool s = false;
        add_body_facts(a_, *r.body, r.capture.scope, body, s, 0);
        structural_[i] = s;
        // Such a block can come out differently although no name it uses has changed, so grow()
        // activates it whatever the set holds.
        affected[i] = facts[i].operator_argument || body.operator_argument || body.place || s;
        facts[i].referenced_test = facts[i].referenced_test || body.referenced_test;
        // The names of the body join those of the count, so that the set grows from the block as
        // if it were one expression.
        facts[i].names.insert(facts[i].names.end(), body.names.begin(), body.names.end());
      } else {
        affected[i] = facts[i].operator_argument;
      }
    }
  }

  for (std::size_t i = 0; i < log_.size(); ++i) {
    const DeferredEncoding& r = log_[i];
    // The seeds of the set: definitions the first pass could not resolve, and everything defined
    // by a block whose count was not final.
    if (r.kind == dk::kValue && r.forced) r_.insert(r.name);
    if (r.kind == dk::kReptBlock && r.count_not_final) {
      for (const std::string& d : body_names_[i]) r_.insert(d);
      // A block of this kind may define no name at all and still has to be replayed, so an empty
      // set is not enough to stop below.
      if (structural_[i]) structural_note = true;
    }
  }
  // Deferred counts keep the replay going even with an empty set, since iterate() is what
  // evaluates them. Otherwise log and labels go back and the caller gets no outcome.
  if (r_.empty() && !structural_note && !counts) {
    put_back();
    return std::nullopt;
  }

  for (std::size_t i = 0; i < log_.size(); ++i) {
    if (log_[i].kind != dk::kIncludeDirectory && facts[i].referenced_test) tracked_ = true;
  }
  ReplaySetBuilder builder(log_, body_names_, layout_names);
  // Seeds go through add() and not straight into the builder's set, because only add() queues them
  // for grow().
  for (const std::string& n : r_) builder.add(n);
  for (std::size_t i = 0; i < log_.size(); ++i) {
    const DeferredEncoding& r = log_[i];
    if (tracked_ && r.kind == dk::kReptBlock) {
      // With tracking on iterate() executes every block, so all the names those blocks define have
      // to belong to the set.
      for (const std::string& d : body_names_[i]) builder.add(d);
    }
    // What an operator says about its argument can change without any replayed name being read as
    // a value, so these definitions are seeds as well.
    if (r.kind == dk::kValue && facts[i].operator_argument) builder.add(r.name);
  }
  builder.grow(facts, affected);
  r_ = std::move(builder.set());

  sorted_.assign(r_.begin(), r_.end());
  std::sort(sorted_.begin(), sorted_.end());
  // Taken before the first round: if that round changes nothing, the loop ends after one
  // iteration.
  std::vector<NameState> previous = snapshot(a_, sorted_);

  for (std::size_t i = 0; i < log_.size(); ++i) {
    const DeferredEncoding& r = log_[i];
    if (r.kind == dk::kIncludeDirectory || !r.refreshed_known) continue;
    ReplayCapture placed = r.capture;
    placed.location = r.refreshed;
    placed_.emplace(i, std::move(placed));
    placed_mode_ = true;
  }
  value_index_.assign(log_.size(), 0);
  for (std::size_t i = 0; i < log_.size(); ++i) {
    const DeferredEncoding& r = log_[i];
    if (r.kind != dk::kValue || !r_.contains(r.name) || !r.expression) continue;
    value_index_[i] = values_.size();
    // placed_ must be filled before this point, since capture(i) prefers the laid-out location to
    // the one of the first pass.
    values_.push_back(ValueDefinition{r.name, clone_expr_node(*r.expression), capture(i), r.forced, r.stamp});
  }

  // The forward counts this replay makes replace those of the first pass.
  e.deferred_repts.clear();
  ReplayOutcome outcome;
  // Limits the rounds by the size of the problem: 10 records, 4 labels and 3 names allow 18.
  // Definitions that keep changing each other would otherwise loop forever.
  outcome.bound = std::uint64_t{log_.size()} + labels_.size() + r_.size() + 1;
  outcome.converged = false;
  while (outcome.iterations < outcome.bound) {
    iterate();
    ++outcome.iterations;
    std::vector<NameState> now = snapshot(a_, sorted_);
    // Two equal snapshots in a row mean the names are settled. If round 1 moves x from 4 to 6 and
    // round 2 leaves it at 6, iterations is 2.
    if (now == previous) {
      outcome.converged = true;
      break;
    }
    previous = std::move(now);
  }
  if (!outcome.converged) {
    // Only the diagnostic and the converged flag tell of the failure; the counts and names of the
    // last round are handed over all the same.
    push_diagnostic(sink_, diag_error(DiagnosticCategory::MacroError, a_.source_name, 0, 0,
                                      "definition replay did not converge"));
  }
  e.deferred_repts = std::move(forward_);
  put_back();
  outcome.names = std::move(sorted_);
  return outcome;
}

}  // namespace definition_log_detail

namespace dl = definition_log_detail;

// Captures the state at the moment of the call, so it has to be called while the assembler still
// stands at the statement.
ReplayCapture capture_definition(Assembler& a, const ExprNode& expression) {
  ReplayCapture c;
  capture_replay_context(a, c);
  record_expression_symbol_values(a, expression, c);
  collect_definition_dependencies(a, expression, c);
  return c;
}

ReservationCount eval_reservation_count(Assembler& a, const ExprNode& count, bool final_pass, bool deferral_allowed) {
  DefinitionValue v = eval_definition_value(a, count, final_pass, deferral_allowed);
  ReservationCount out{static_cast<std::uint32_t>(v.value), std::nullopt};
  // The value goes back in any case. A capture comes with it only when this is not the final pass,
  // deferral is allowed and the evaluation tracked something; the caller can then log the count
  // for the replay.
  if (final_pass || !deferral_allowed) return out;
  if (v.capture.pool_length == 0) return out;  // not tracked: the count names nothing
  record_expression_symbol_values(a, count, v.capture);
  out.deferred = std::move(v.capture);
  return out;
}

void note_deferred_count(Assembler& a, std::uint8_t size, const ExprNode& count, std::uint32_t value,
                         const ReplayCapture& capture) {
  record_deferred_count(a, size, count, value, capture);
}

// Makes two linked entries: a DeferredCount that holds the provisional value with status 0, and a
// log record whose `reservation` is the index of that entry. The count must be pushed first, as
// the index is taken from the new size.
void record_deferred_count(Assembler& a, std::uint8_t size, const ExprNode& count, std::uint32_t provisional,
                           const ReplayCapture& capture) {
  DeferredCount entry;
  entry.status = 0;
  entry.count = provisional;
  entry.element_size = dl::unit_size(size);
  entry.item_index = static_cast<std::uint32_t>(capture.item_count);
  a.exec.deferred_counts.push_back(entry);
  DeferredEncoding r = dl::record_here(a, definition_kind::kReservation);
  r.reservation = a.exec.deferred_counts.size() - 1;
  r.expression = dl::shared_copy(count);
  r.capture = capture;
  a.exec.deferred_encodings.push_back(std::move(r));
}

void note_definition_record(Assembler& a, const AsmStatement& statement, std::string_view name, bool unresolved) {
  ExecutionState& e = a.exec;
  // While a REPT is being recorded its definitions are not logged singly, because the record of
  // the block replays them together. Only the fact that one was unresolved is kept.
  if (e.rept_recording) {
    if (unresolved) e.rept_recording_unresolved = true;
    return;
  }
  const auto* p = std::get_if<NamedValuePayload>(&statement.payload);
  if (p == nullptr) return;
  DeferredEncoding r = dl::record_here(a, definition_kind::kValue);
  r.name = std::string(name);
  r.expression = dl::shared_copy(p->value);
  r.capture = capture_definition(a, p->value);
  r.forced = unresolved;
  // note_definition_terms reads this stamp back, so that the equate and the record of one
  // definition agree.
  r.stamp = r.capture.pool_length;
  e.deferred_encodings.push_back(std::move(r));
}

void note_definition_terms(Assembler& a, const ExprNode& expression, std::string_view name) {
  EvalContext context = new_eval_context(a, false);
  context.ignore_label_positions = true;
  // The record this statement just made gives the stamp; a definition the
  // log does not hold (one inside a REPT being recorded) takes a fresh one.
  const std::vector<DeferredEncoding>& log = a.exec.deferred_encodings;
  const std::string key(name);
  if (!log.empty()) {
    const DeferredEncoding& last = log.back();
    // Name, label count and item count must all match, so that an older record of the same name is
    // not taken: after `x set 1`, a label and a second x, the first record has a lower label mark.
    // The call must follow the recording before any label or item is added.
    if (last.kind == definition_kind::kValue && last.name == key && last.label_mark == a.label_records.size() &&
        last.item_index == a.tape.items.size()) {
      record_definition_equate(a, key, last.capture, last.stamp, context, expression, 0);
      return;
    }
  }
  ReplayCapture capture;
  capture_replay_context(a, capture);
  record_definition_equate(a, key, capture, capture.pool_length, context, expression, 0);
}

void note_include_directory(Assembler& a, const std::filesystem::path& path) {
  // Inside a recorded REPT the block's own replay carries out the INCDIR; add_body_facts marks
  // such a block as structural.
  if (a.exec.rept_recording) return;
  DeferredEncoding r = dl::record_here(a, definition_kind::kIncludeDirectory);
  r.where = DeferredEncoding::Where::None;
  r.path = path;
  a.exec.deferred_encodings.push_back(std::move(r));
}

// Logs a REPT in one of two forms. With `definitions` the body is cloned to be executed again, and
// the index of the record is returned; otherwise only the count is kept, with the loop path and
// what the first pass knew of it, and there is no index.
std::optional<std::size_t> note_rept_record(Assembler& a, const AsmStatement& statement, bool definitions,
                                            bool count_final, std::int64_t count) {
  const auto* p = std::get_if<BodyPayload>(&statement.payload);
  if (p == nullptr) return std::nullopt;
  DeferredEncoding r = dl::record_here(a, definitions ? definition_kind::kReptBlock : definition_kind::kReptCount);
  r.expression = dl::shared_copy(p->value);
  r.capture = capture_definition(a, p->value);
  r.start = statement.start;
  r.end = statement.end;
  if (definitions) {
    note_rept_body_dependencies(a, p->body, r.capture);
    r.body = std::make_shared<const std::vector<AsmStatement>>(dl::clone_body(p->body, 0));
    r.source_name = a.source_name;
    // The main text is the state's own; an expansion's or an included
    // file's is kept with the block.
    if (!a.exec.current_is_main) r.source_text = a.current_source_text;
    r.count_not_final = !count_final;
  } else {
    r.loop_path = loop_context_key(a);
    r.provisional_known = count_final;
    r.provisional_count = count;
  }
  a.exec.deferred_encodings.push_back(std::move(r));
  return definitions ? std::optional(a.exec.deferred_encodings.size() - 1) : std::nullopt;
}

std::optional<ReplayOutcome> replay_definition_log(Assembler& a, DiagnosticSink& sink) {
  dl::Replay replay(a, sink);
  return replay.run();
}

void replay_definitions(Assembler& a, DiagnosticSink& sink) { replay_definition_log(a, sink); }

BodyReferences collect_body_references(const Assembler& a, std::span<const AsmStatement> body) {
  dl::ExpressionFacts facts;
  bool structural = false;
  // The scope is the label in force at the call. The structural flag is not passed on, and the
  // names may contain repeats; the second member says whether an operator argument or a place
  // occurs.
  dl::add_body_facts(a, body, a.scope_label, facts, structural, 0);
  return {std::move(facts.names), facts.operator_argument || facts.place};
}

}  // namespace vq::assembler
