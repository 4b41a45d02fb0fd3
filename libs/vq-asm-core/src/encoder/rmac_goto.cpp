/*
 * Runs a statement list in which a GOTO can move execution to a colon label, and records what was
 * skipped or cut short. execute_rmac_goto drives one body and, after each statement, looks in the
 * shared ExecutionState for a jump, stop or exit request. A target that the body lacks stays
 * pending for the caller, and report_undefined_goto turns one still left over into an error. The
 * remaining functions trace macro expansions and bound the text they may produce.
 */
#include "vq/assembler/rmac_goto.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <unordered_map>

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/expansion.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;

// Entries run from the outermost frame to the innermost, so path.back() belongs to frames.back();
// record_early_stop depends on that order.
ExpansionPath current_path(const ExecutionState& e) {
  ExpansionPath path;
  path.reserve(e.frames.size());
  for (const LoopFrame& f : e.frames) path.push_back({f.ordinal, f.start, f.end, static_cast<std::uint8_t>(f.active)});
  return path;
}

std::int64_t innermost_counter(const ExecutionState& e) {
  return e.frames.empty() ? static_cast<std::int64_t>(e.top_level_counter) : e.frames.back().children;
}

void advance_innermost_counter(ExecutionState& e, std::int64_t by) {
  if (e.frames.empty()) {
    e.top_level_counter += static_cast<std::uint64_t>(by);
  } else {
    e.frames.back().children += by;
  }
}

// Names that differ only in ASCII case count as one and the first spelling is kept, so running the
// same body again adds nothing.
void add_declared_alias_names(Assembler& a, std::span<const AsmStatement> statements) {
  for (std::string& name : collect_declared_alias_names(statements)) {
    const bool known = std::any_of(a.declared_alias_names.begin(), a.declared_alias_names.end(),
                                   [&](const std::string& n) {
                                     return n.size() == name.size() && equals_ascii_nocase(n, name);
                                   });
    if (!known) a.declared_alias_names.push_back(std::move(name));
  }
}

}  // namespace

bool frontier_reached(const Assembler& a) {
  const CaptureState& c = a.exec.capture;
  return c.points && c.label && !c.label->empty() && !c.points->empty();
}

void execute_rmac_goto(Assembler& a, std::span<const AsmStatement> statements, bool final_pass,
                       DiagnosticSink& sink) {
  ExecutionState& e = a.exec;
  add_declared_alias_names(a, statements);
  std::unordered_map<std::string_view, std::size_t> labels;
  for (std::size_t k = 0; k < statements.size(); ++k) {
    const AsmStatement& s = statements[k];
    if (s.kind != K::ColonLabel) continue;
    // A label that occurs twice resolves to its later position, because insert_or_assign
    // overwrites.
    if (const auto* p = std::get_if<TextPayload>(&s.payload)) labels.insert_or_assign(p->text, k);
  }
  std::size_t i = 0;
  std::uint32_t executed = 0;
  while (i < statements.size()) {
    const AsmStatement& s = statements[i];
    // Counts executed statements, not jumps, so a long body without any GOTO can reach the limit
    // as well.
    if (executed == kMaxGotoStatements) {
      push_diagnostic(sink, diag_error(DiagnosticCategory::MacroError, a.source_name, s.start, s.end,
                                       "RMAC GOTO iteration limit exceeded"));
      return;
    }
    execute_statement(a, s, final_pass, sink);
    ++executed;
    if (e.pending_goto) {
      const auto it = labels.find(*e.pending_goto);
      // pending_goto must still be set when record_early_stop runs, since that function records
      // nothing unless it or stop is set.
      if (it == labels.end()) {
        // An enclosing body, or the invoking call, takes the target.
        record_early_stop(a, final_pass);
        return;
      }
      // Cleared before the jump, or the next statement would seem to have asked for it again.
      e.pending_goto.reset();
      const std::size_t target = it->second;
      // A GOTO at index 2 to a label at index 5 skips 3 and 4, so a counter of 7 moves by 5 - 3 =
      // 2 to 9, and the final pass records the range 7 to 9. A backward jump leaves the counter
      // alone.
      if (target > i) {
        const std::int64_t before = innermost_counter(e);
        // Skipped statements keep their numbers for the statements after.
        advance_innermost_counter(e, static_cast<std::int64_t>(target - (i + 1)));
        if (final_pass && target != i + 1) {
          e.regions_a.push_back({current_path(e), before, innermost_counter(e)});
        }
      }
      i = target;
      continue;
    }
    if (e.stop || frontier_reached(a) || e.exit_request) {
      record_early_stop(a, final_pass);
      return;
    }
    ++i;
  }
}

std::optional<std::string> expand_macro_traced(Assembler& a, bool final_pass, std::string_view name,
                                               std::span<const std::string_view> arguments,
                                               std::string_view size_suffix) {
  // Read before expand_macro runs, so that the record carries the number in force when the
  // expansion began.
  const std::uint32_t serial = a.macros.expansion_number;
  std::optional<std::string> text =
      expand_macro(a.macros, name, std::vector<std::string_view>(arguments.begin(), arguments.end()), size_suffix);
  if (text) trace_expansion(a, final_pass, serial);
  return text;
}

void trace_expansion(Assembler& a, bool final_pass, std::uint32_t serial) {
  PassRecord record;
  record.kind = pass_record::kExpansionInstance;
  record.value = serial;
  (final_pass ? a.exec.final_pass_records : a.exec.first_pass_records).push_back(std::move(record));
}

BudgetAnswer reserve_expansion_budget(Assembler& a, std::uint64_t bytes, std::uint32_t start, std::uint32_t end,
                                      DiagnosticSink& sink) {
  ExpansionStore& store = a.expansions;
  // After the first refusal, later requests are refused with no second diagnostic. An accepted
  // request only returns the new total; store.total is not changed here.
  if (store.full) return {true, store.total};
  const std::uint64_t total =
      store.total > std::numeric_limits<std::uint64_t>::max() - bytes ? std::numeric_limits<std::uint64_t>::max()
                                                                      : store.total + bytes;
  if (total <= kMaxExpansionText) return {false, total};
  store.full = true;
  push_diagnostic(sink, diag_error(DiagnosticCategory::MacroError, a.source_name, start, end,
                                   "macro/REPT/IRP/IRPC expansion too large"));
  return {true, total};
}

std::uint64_t expansion_bytes(std::uint64_t body_length, std::uint64_t iterations) {
  // Saturates instead of wrapping: 10 bytes run 3 times give 30, while 2 bytes run 2^63 times give
  // the largest 64-bit value. The zero test also protects the division.
  if (body_length != 0 && iterations > std::numeric_limits<std::uint64_t>::max() / body_length) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return body_length * iterations;
}

void report_undefined_goto(Assembler& a, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink) {
  if (std::optional<std::string> name = std::exchange(a.exec.pending_goto, std::nullopt)) {
    push_diagnostic(sink, diag_error_owned(DiagnosticCategory::MacroError, a.source_name, start, end,
                                           fmt::format("undefined GOTO target '{}'", *name)));
  }
  a.exec.stop = false;
}

void record_early_stop(Assembler& a, bool final_pass) {
  ExecutionState& e = a.exec;
  if (!final_pass || !(e.stop || e.pending_goto)) return;
  ExpansionPath path = current_path(e);
  // The path is copied here before the increment below, so regions_b keeps it unchanged while
  // outcomes is keyed by the raised one.
  e.regions_b.push_back({path, innermost_counter(e), 0});
  if (!e.frames.empty() && e.frames.back().active) {
    path.back().value += 1;
    e.outcomes.insert_or_assign(std::move(path), 0);
  }
}

}  // namespace vq::assembler
