/*
 * Runs the directives that steer assembly: conditionals, REPEAT, WHILE, REPT, IRP, IRPC, GOTO and
 * macro exit. Each executor takes its payload from the statement and hands the body back to the
 * statement executor, either directly or as expanded text, so nested directives re-enter this
 * code. GOTO and macro exit merely set a flag; the running bodies test that stop state and unwind.
 * The frame stack tells which arm or iteration is current, and its key files condition outcomes,
 * so frames and loop contexts must be pushed and popped in strict order. First-pass and final-pass
 * records go to separate lists.
 */
#include "vq/assembler/directives_flow.hpp"

#include <fmt/format.h>

#include <limits>
#include <string>
#include <vector>

#include "vq/assembler/definition_log.hpp"
#include "vq/assembler/directive_args.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/expansion.hpp"
#include "vq/assembler/rmac_goto.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/rept_records.hpp"
#include "vq/assembler/tape.hpp"
#include "vq/base/text.hpp"

namespace vq::assembler {
namespace {

using K = StatementKindCode;
using Cat = DiagnosticCategory;

std::vector<PassRecord>& records_of(Assembler& a, bool final_pass) {
  return final_pass ? a.exec.final_pass_records : a.exec.first_pass_records;
}

void record_outcome(Assembler& a, const AsmStatement& s, bool final_pass, bool outcome) {
  // The key is built from the frames on the stack at this moment, so callers record an outcome
  // while the frame of the arm or iteration it belongs to is still there. A second outcome under
  // the same key replaces the first.
  if (final_pass) a.exec.outcomes.insert_or_assign(loop_context_key(a), outcome ? 1 : 0);
  PassRecord r;
  r.kind = pass_record::kConditionOutcome;
  r.start = s.start;
  r.end = s.end;
  r.outcome = outcome ? 1 : 0;
  records_of(a, final_pass).push_back(std::move(r));
}

// A frame of one REPEAT or WHILE iteration, popped on every way out.
class IterationFrame {
 public:
  // Inside a macro expansion the source range is stored as 0..0, and the ordinal alone tells the
  // rounds apart. Round 2 of a loop at 100..180 gives {2, 100, 180} at top level and {2, 0, 0} in
  // an expansion.
  IterationFrame(Assembler& a, const AsmStatement& s, std::int64_t i) : a_(a) {
    const bool expanding = a.exec.expansion_depth > 0;
    a.exec.frames.push_back(LoopFrame{i, expanding ? 0 : s.start, expanding ? 0 : s.end, true, 0});
  }
  // A copy would pop the same frame a second time, so copying is ruled out.
  IterationFrame(const IterationFrame&) = delete;
  IterationFrame& operator=(const IterationFrame&) = delete;
  ~IterationFrame() {
    if (!a_.exec.frames.empty()) a_.exec.frames.pop_back();
  }

 private:
  Assembler& a_;
};

// The loop context a body runs in, for as long as it runs.
class ContextScope {
 public:
  // The key is computed here from the frames present, so an IterationFrame has to be constructed
  // before its ContextScope. Reverse destruction then drops the context before the frame.
  ContextScope(Assembler& a, bool active) : a_(a), active_(active) {
    if (active_) a.exec.loop_contexts.push_back(loop_context_key(a));
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  ~ContextScope() {
    if (active_ && !a_.exec.loop_contexts.empty()) a_.exec.loop_contexts.pop_back();
  }

 private:
  Assembler& a_;
  bool active_;
};

// True when the stop state ended the body.
bool run_body(Assembler& a, std::span<const AsmStatement> body, bool final_pass, DiagnosticSink& sink) {
  // The stop state is tested after each statement, not before the first: an empty body returns
  // false even when a stop is already set. The state is not cleared here; callers pass it on
  // through record_early_stop.
  for (const AsmStatement& s : body) {
    execute_statement(a, s, final_pass, sink);
    if (stop_state_set(a)) return true;
  }
  return false;
}

// A loop condition: an error is reported in the final pass and counts as
// `on_error`; a constant is true when not 0; anything else is false.
bool eval_loop_condition(Assembler& a, const ExprNode& condition, bool final_pass, DiagnosticSink& sink,
                         bool on_error) {
  // Both loops choose on_error so that an error ends them: UNTIL passes true, WHILE passes false.
  // A value that is neither an error nor an integer gives false, which ends a WHILE but lets a
  // REPEAT go round again.
  const ExprValue v = eval_expr(new_eval_context(a, final_pass), condition);
  if (v.is(ExprValue::Kind::Error)) {
    if (final_pass) push_asm_error(sink, Cat::ExprError, a.source_name, condition.start, condition.end, v.error);
    return on_error;
  }
  return v.is(ExprValue::Kind::Int) && v.value != 0;
}

// Null covers both another payload type and a conditional without a block, so callers need a
// single test.
const ConditionalBlock* block_of(const AsmStatement& s) {
  const auto* p = std::get_if<ConditionalPayload>(&s.payload);
  return p != nullptr ? p->block.get() : nullptr;
}

// An ELSEIF arm: the parser nests it as the only statement of the else
// branch.
const AsmStatement* else_if_arm(const ConditionalBlock& block) {
  // A lone unlabelled IF written inside an ELSE passes this test too and is walked as an arm. With
  // a label or a second statement beside it, the else branch runs as an ordinary body.
  if (block.else_body.size() != 1) return nullptr;
  const AsmStatement& s = block.else_body.front();
  return s.kind == K::Conditional && !s.label && block_of(s) != nullptr ? &s : nullptr;
}

void run_irp_values(Assembler& a, const AsmStatement& s, std::string_view symbol,
                    std::span<const std::string_view> values, std::span<const AsmStatement> body, bool final_pass,
                    DiagnosticSink& sink) {
  // The body text is built once and reused for every value. The total size saturates instead of
  // wrapping, so a huge product cannot pass the budget check as a small number: 40 bytes for 3
  // values reserve 120.
  const std::string text = statements_source_text(body, body.size(), a.current_source_text);
  const std::uint64_t count = values.size();
  const std::uint64_t size = count != 0 && text.size() > std::numeric_limits<std::uint64_t>::max() / count
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : text.size() * count;
  // The whole expansion is reserved up front. A refusal returns before any value has run and
  // before repeat_nesting is raised, which keeps that counter balanced.
  if (reserve_expansion_budget(a, size, s.start, s.end, sink).refused) return;
  ++a.exec.repeat_nesting;
  for (const std::string_view value : values) {
    if (stop_state_set(a) || a.expansions.full) break;
    if (spend_statement_budget(a, s.start, s.end, sink)) break;
    trace_expansion(a, final_pass, a.macros.expansion_number);
    execute_irp(a, instantiate_irp_body(a.macros, text, symbol, value), s.start, s.end, final_pass, sink);
  }
  --a.exec.repeat_nesting;
  // At top level no enclosing expansion is left that could still hold the label, so an unmet GOTO
  // is reported here. Deeper down it stays pending for the outer levels.
  if (a.exec.expansion_depth == 0) report_undefined_goto(a, s.start, s.end, sink);
}

// What a REPT of the first pass leaves for the layout driver and the
// replay of definitions: the index of a block-of-definitions record, whose
// count-not-final flag waits for the body to run.
std::optional<std::size_t> register_rept(Assembler& a, const AsmStatement& s, std::span<const AsmStatement> body,
                                         bool count_final, std::int64_t count) {
  ExecutionState& e = a.exec;
  // A REPT nested in one that is already recording adds no record of its own. It can only mark the
  // outer count as unresolved, and the empty result tells the caller that it has nothing to close.
  if (e.rept_recording) {
    if (!count_final) e.rept_recording_unresolved = true;
    return std::nullopt;
  }
  std::size_t first = 0;
  while (first < body.size() && is_definition_only(a, body[first])) ++first;
  // Reached when every statement is a definition, which includes an empty body. Recording is
  // switched on only if a record was really made, since the caller restores the flags only when it
  // gets an index.
  if (first == body.size()) {
    const std::optional<std::size_t> record = note_rept_record(a, s, true, count_final, count);
    if (record) {
      e.rept_recording = true;
      e.rept_recording_unresolved = false;
    }
    return record;
  }
  // The leading definitions were already checked above, so the test covers just the rest of the
  // body. Such a block leaves a plain outcome: 1 for a final count of at least 1, and 0 for a
  // count of 0 or one that is not final yet.
  if (is_layout_independent(a, body.subspan(first), count)) {
    PassRecord r;
    r.kind = pass_record::kConditionOutcome;
    r.start = s.start;
    r.end = s.end;
    r.outcome = count_final && count >= 1 ? 1 : 0;
    e.first_pass_records.push_back(std::move(r));
    return std::nullopt;
  }
  note_rept_record(a, s, false, count_final, count);
  return std::nullopt;
}

}  // namespace

// Steps run from the outermost frame to the innermost. The child counter of a frame is left out,
// so the key does not change while statements inside the frame are being numbered.
ExpansionPath loop_context_key(const Assembler& a) {
  ExpansionPath key;
  key.reserve(a.exec.frames.size());
  for (const LoopFrame& f : a.exec.frames) {
    key.push_back(ExpansionStep{f.ordinal, f.start, f.end, static_cast<std::uint8_t>(f.active ? 1 : 0)});
  }
  return key;
}

// Three causes end a body: a macro exit, a GOTO waiting for its label, and an exit request. Every
// body runner relies on this one test to unwind.
bool stop_state_set(const Assembler& a) { return a.exec.stop || a.exec.pending_goto || a.exec.exit_request; }

std::pair<bool, std::int64_t> eval_rept_count(const ExprValue& value, bool final_pass, DiagnosticSink& sink,
                                              std::string_view file, std::uint32_t start, std::uint32_t end) {
  const ReptCount count = rept_count_value(value, final_pass, sink, file, start, end);
  return {count.ok, count.count};
}

std::int64_t limit_rept_count(std::int64_t count, DiagnosticSink& sink, std::string_view file, std::uint32_t start,
                              std::uint32_t end) {
  return clamp_rept_count(count, sink, file, start, end);
}

// The chain of ELSEIF arms is walked here, not by recursion: each arm is
// entered as the statement executor would enter it (its own frame and
// loop context), and every frame is left at the end.
void execute_conditional_block(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink) {
  ExecutionState& e = a.exec;
  const AsmStatement* current = &statement;
  std::size_t arms_entered = 0;
  std::size_t contexts = 0;
  for (;;) {
    const ConditionalBlock* block = block_of(*current);
    if (block == nullptr) break;
    // Order matters: the outcome is recorded under the current frames, and only then does the same
    // key become the loop context in which the branch runs.
    const bool outcome = eval_if_condition(a, block->condition, final_pass);
    record_outcome(a, *current, final_pass, outcome);
    e.loop_contexts.push_back(loop_context_key(a));
    ++contexts;
    const std::vector<AsmDiagnostic>& diagnostics = outcome ? block->then_diagnostics : block->else_diagnostics;
    // Only the diagnostics stored for the chosen branch are passed on; those of the other branch
    // stay silent.
    extend_diagnostics(sink, diagnostics);
    if (!outcome) {
      if (const AsmStatement* arm = else_if_arm(*block)) {
        // When the budget is spent the loop is left with break, not return, so that the contexts
        // and frames pushed so far are still removed below.
        if (spend_statement_budget(a, arm->start, arm->end, sink)) break;
        const bool expanding = e.expansion_depth > 0;
        // The arm takes the next child number of the innermost frame, or the top-level counter if
        // there is none. If that frame has had no children, the arm gets ordinal 0 and the next
        // child gets 1.
        const std::int64_t ordinal = e.frames.empty() ? static_cast<std::int64_t>(e.top_level_counter++)
                                                      : e.frames.back().children++;
        e.frames.push_back(LoopFrame{ordinal, expanding ? 0 : arm->start, expanding ? 0 : arm->end, false, 0});
        ++arms_entered;
        current = arm;
        continue;
      }
    }
    const std::vector<AsmStatement>& branch = outcome ? block->then_body : block->else_body;
    // In a macro expansion the branch goes through the GOTO-aware runner, because a jump may be
    // pending there; at top level execute_goto refuses to set one.
    if (e.expansion_depth != 0) {
      execute_rmac_goto(a, branch, final_pass, sink);
    } else {
      run_body(a, branch, final_pass, sink);
    }
    break;
  }
  // One context was pushed per condition evaluated, but one frame per ELSEIF entered. IF false,
  // ELSEIF false, ELSEIF true leaves 3 contexts and 2 frames to remove; the frame of the IF itself
  // belongs to the caller.
  for (; contexts > 0 && !e.loop_contexts.empty(); --contexts) e.loop_contexts.pop_back();
  for (; arms_entered > 0; --arms_entered) {
    // Called before the pop, while the frame of the arm is still on the stack.
    record_early_stop(a, final_pass);
    if (!e.frames.empty()) e.frames.pop_back();
  }
}

void execute_repeat_until(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<BodyPayload>(&s.payload);
  if (p == nullptr) return;
  for (std::uint32_t i = 0;; ++i) {
    if (spend_statement_budget(a, s.start, s.end, sink)) return;
    // The frame spans the body and the UNTIL test, so the outcome is filed under this round.
    const IterationFrame frame(a, s, i);
    bool stopped = false;
    {
      // The first round runs before any condition has been evaluated and therefore adds no loop
      // context; later rounds do. The inner block ends the context before UNTIL is evaluated.
      const ContextScope context(a, i != 0);
      stopped = run_body(a, p->body, final_pass, sink);
    }
    if (stopped) {
      record_early_stop(a, final_pass);
      return;
    }
    const bool done = eval_loop_condition(a, p->value, final_pass, sink, true);
    // The outcome means "another round follows", the same sense as in WHILE, hence the negation.
    // Three rounds record 1, 1, 0.
    record_outcome(a, s, final_pass, !done);
    if (done) return;
    if (i + 1 >= kMaxLoopIterations) {
      push_asm_error(sink, Cat::MacroError, a.source_name, s.start, s.end, "REPEAT … UNTIL iteration limit exceeded");
      return;
    }
  }
}

void execute_while(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<BodyPayload>(&s.payload);
  if (p == nullptr) return;
  for (std::uint32_t i = 0;; ++i) {
    if (spend_statement_budget(a, s.start, s.end, sink)) return;
    bool stopped = false;
    {
      // Frame and context live in this inner block, so both are gone before the next round pushes
      // its own.
      const IterationFrame frame(a, s, i);
      const bool outcome = eval_loop_condition(a, p->value, final_pass, sink, false);
      // The failing test is recorded too: a loop of three rounds leaves the outcomes 1, 1, 1, 0.
      record_outcome(a, s, final_pass, outcome);
      if (!outcome) return;
      const ContextScope context(a, true);
      stopped = run_body(a, p->body, final_pass, sink);
      // The exit step acts only after a stop.
      if (stopped) record_early_stop(a, final_pass);
    }
    if (stopped) return;
    // Tested after the body and before the next condition: once the last permitted round has run,
    // the error is given even if the condition would have turned false. REPEAT differs, as its
    // condition is tested before the limit.
    if (i + 1 >= kMaxLoopIterations) {
      push_asm_error(sink, Cat::MacroError, a.source_name, s.start, s.end, "WHILE iteration limit exceeded");
      return;
    }
  }
}

void execute_rept_block(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<BodyPayload>(&s.payload);
  if (p == nullptr) return;
  ExecutionState& e = a.exec;
  const ExprValue value = eval_expr(new_eval_context(a, final_pass), p->value);
  const auto [count_final, count] = eval_rept_count(value, final_pass, sink, a.source_name, s.start, s.end);
  // The recording flags are saved before register_rept may change them, and restored at the end by
  // the REPT that opened a record.
  const bool was_recording = e.rept_recording;
  const bool was_unresolved = e.rept_recording_unresolved;
  std::optional<std::size_t> recording;
  // Registration comes before the body runs, so that nested REPTs see the recording flag, and it
  // gets the count before the limit is applied.
  if (!final_pass) recording = register_rept(a, s, p->body, count_final, count);

  const std::int64_t runs = limit_rept_count(count, sink, a.source_name, s.start, s.end);
  ++e.repeat_nesting;
  for (std::int64_t k = 0; k < runs; ++k) {
    if (spend_statement_budget(a, s.start, s.end, sink)) break;
    // The first round keeps the current expansion number and each later one takes a new one.
    // Starting at 7, three rounds whose bodies expand nothing themselves use 7, 8 and 9.
    if (k > 0) ++a.macros.expansion_number;
    if (run_body(a, p->body, final_pass, sink)) {
      record_early_stop(a, final_pass);
      break;
    }
    if (a.expansions.full) break;
  }
  --e.repeat_nesting;
  if (recording) {
    // A nested REPT may have met an unresolved count while the body ran, so the flag can be
    // settled only now. The record is found by index, which stays usable when the body has made
    // the vector grow.
    if (e.rept_recording_unresolved && *recording < e.deferred_encodings.size()) {
      e.deferred_encodings[*recording].count_not_final = true;
    }
    e.rept_recording = was_recording;
    e.rept_recording_unresolved = was_unresolved;
  }
}

void execute_irp_block(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  if (const auto* irp = std::get_if<IrpPayload>(&s.payload)) {
    run_irp_values(a, s, irp->symbol, irp->values, irp->body, final_pass, sink);
    return;
  }
  const auto* irpc = std::get_if<IrpcPayload>(&s.payload);
  if (irpc == nullptr) return;
  std::vector<std::string_view> characters;
  // Steps by whole UTF-8 characters, not bytes: for "aé" the index goes 0, 1, 3 and yields two
  // values.
  for (std::size_t i = 0; i < irpc->characters.size();) {
    const std::string_view c = utf8_char_at(irpc->characters, i);
    characters.push_back(c);
    i += c.size();
  }
  run_irp_values(a, s, irpc->symbol, characters, irpc->body, final_pass, sink);
}

void execute_goto(Assembler& a, const AsmStatement& s, bool, DiagnosticSink& sink) {
  const auto* p = std::get_if<TextPayload>(&s.payload);
  const std::string_view target = p != nullptr ? p->text : std::string_view{};
  if (a.exec.expansion_depth == 0) {
    push_asm_diagnostic_owned(sink, Cat::ParserHeuristic, a.source_name, s.start, s.end,
                              fmt::format("GOTO {} outside macro expansion", target));
    return;
  }
  // Nothing jumps here. Setting the target raises the stop state, the enclosing bodies unwind, and
  // the code running the expansion looks for the label.
  a.exec.pending_goto = std::string(target);
}

void execute_macro_exit(Assembler& a, const AsmStatement& s, bool, DiagnosticSink& sink) {
  if (a.exec.expansion_depth == 0) {
    push_asm_diagnostic(sink, Cat::ParserHeuristic, a.source_name, s.start, s.end,
                        "MEXIT/EXITM outside macro expansion");
    return;
  }
  // Like GOTO, this just raises the stop state; the statements after it are skipped as the running
  // bodies notice the flag.
  a.exec.stop = true;
}

}  // namespace vq::assembler
