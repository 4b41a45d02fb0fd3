/*
 * Repeats the assembly until an attempt stands or can no longer settle. Each turn of run_passes
 * does a first pass and then relax_layout; when that leaves rerun_requested set without success,
 * next_attempt builds a new assembler that inherits the symbols. A snapshot of records and symbols
 * is kept for each repeated attempt, and meeting an equal one again proves a cycle. The sink is
 * put back to its starting state before every attempt, so only the last one's diagnostics survive.
 */
#include "vq/assembler/passes.hpp"

#include <utility>

#include "vq/assembler/dialect_rules.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/pass_start.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::assembler {

namespace {

void driver_error(const Assembler& a, DiagnosticSink& sink, DiagnosticCategory category, std::string_view message) {
  push_diagnostic(sink, diag_error(category, a.source_name, 0, 0, message));
}

// What a first pass builds again from nothing.
void reset_for_attempt(Assembler& a) {
  // Runs before the first attempt too. rerun_requested must be false at this point, because
  // run_passes reads it afterwards to choose between returning and repeating.
  ExecutionState& e = a.exec;
  e.first_pass_records.clear();
  e.final_pass_records.clear();
  e.rerun_requested = false;
  e.message_queue.clear();
  e.deferred_counts.clear();
  e.deferred_encodings.clear();
  e.numeric_labels.clear();
}

// Decides whether errors of the first pass are final. With one of these records or a deferred
// encoding present, relax_layout still gets its turn.
bool has_late_decisions(const Assembler& a) {
  for (const PassRecord& r : a.exec.first_pass_records) {
    if (r.kind == pass_record::kConditionOutcome || r.kind == pass_record::kOffsetStart) return true;
  }
  return !a.exec.deferred_encodings.empty();
}

bool symbols_equal(const SortedSymbol& x, const SortedSymbol& y) {
  return x.name == y.name && x.value == y.value && x.section_code == y.section_code;
}

// A fresh state from the inputs the current one was built from, with what
// an attempt hands on to the next.
Assembler next_attempt(Assembler& a, AsmSymbolTable carried) {
  Assembler fresh = new_assembler(*a.file_system, a.statements, a.source_text, a.source_name, a.initial_options,
                                  a.include_list_copy);
  fresh.include_path_pairs = a.include_path_pairs;
  fresh.included_paths = a.included_paths;
  fresh.exec.include_once = a.exec.include_once;
  // The working set starts again from include_once, not from the state in which the attempt left
  // its own working set.
  fresh.exec.include_once_working = a.exec.include_once;
  fresh.exec.include_once_flag = a.exec.include_once_flag;
  fresh.symbols = std::move(carried);
  // The first pass of the next attempt sees these ahead of its position:
  // its own list starts empty.
  fresh.exec.converged.numeric_labels = a.exec.converged.numeric_labels;
  // The plan, like the source map and the capture below, is moved and not copied. The old
  // assembler is then fit only to be overwritten, which run_passes does with the result.
  fresh.exec.relax_plan = std::move(a.exec.relax_plan);
  fresh.exec.setstr = a.exec.setstr;
  fresh.exec.source_map = std::move(a.exec.source_map);
  if (a.exec.capture.points) {
    fresh.exec.capture = std::move(a.exec.capture);
    fresh.exec.capture.points->clear();
    fresh.exec.capture.cpu_stack_log.clear();
    a.exec.capture = CaptureState{};
  }
  return fresh;
}

}  // namespace

bool snapshots_equal(const PassSnapshot& x, const PassSnapshot& y) {
  // The sizes are compared first because pass_records_equal gets one length for both lists, and
  // this form of std::equal has no end for the second range.
  return x.records.size() == y.records.size() && x.symbols.size() == y.symbols.size() &&
         pass_records_equal(x.records, y.records, x.records.size()) &&
         std::equal(x.symbols.begin(), x.symbols.end(), y.symbols.begin(), symbols_equal);
}

bool snapshot_seen_before(const PassSnapshot& snapshot, std::span<const PassSnapshot> history) {
  // Looks at every earlier attempt, not just the latest, so a state that swings A, B, A is caught
  // at its third attempt.
  return std::any_of(history.begin(), history.end(),
                     [&](const PassSnapshot& earlier) { return snapshots_equal(snapshot, earlier); });
}

bool run_passes(Assembler& a, DiagnosticSink& sink) {
  const DiagnosticSink baseline = sink;
  std::vector<PassSnapshot> history;
  for (std::uint32_t attempt = 0;;) {
    sink = baseline;
    reset_for_attempt(a);
    bool result = false;
    if (a.initial_options.cpu == 6 || a.initial_options.fpu == 5) {
      // rerun_requested has just been cleared, so this path leaves the loop in its first turn.
      driver_error(a, sink, DiagnosticCategory::CpuAvailability, "ColdFire target requires the 'vq680x0' feature");
    } else {
      clear_layout_tape(a.tape);
      if (a.exec.setstr) {
        // The same setstr state serves all attempts, so what an earlier one left is cleared. The
        // guard's scope ends before run_pass starts.
        SetstrGuard guard = lock_setstr_state(*a.exec.setstr);
        clear_setstr_tables(guard.tables());
      }
      a.symbols.setstr.reset();
      run_pass(a, false, sink);

      std::optional<DiagnosticSink> saved;
      bool pass1_redef_error = false;
      bool relax = true;
      if (sink.has_errors) {
        if (!has_late_decisions(a)) {
          relax = false;
        } else {
          pass1_redef_error = sink.has_redef_error;
          // These errors may not hold once the layout is relaxed, so they are set aside and
          // relax_layout reports into an empty sink with the same levels. They return only if it
          // fails without asking for a rerun.
          saved.emplace(std::move(sink));
          sink = new_diagnostic_sink(saved->levels);
        }
      }
      if (relax) {
        const bool ok = relax_layout(a, sink, pass1_redef_error);
        if (saved && !ok && !a.exec.rerun_requested) {
          retain_redefinition_errors(*saved);
          absorb_diagnostics(*saved, std::move(sink));
          sink = std::move(*saved);
          result = false;
        } else {
          result = ok;
        }
      }
    }

    // Tested ahead of the result, so a poisoned state fails even an attempt that succeeded.
    if (a.exec.setstr && take_setstr_poisoning(*a.exec.setstr)) {
      driver_error(a, sink, DiagnosticCategory::None, "internal: SETSTR state lock was poisoned");
      deliver_queued_messages(a);
      return false;
    }
    if (result || !a.exec.rerun_requested) {
      deliver_queued_messages(a);
      return result;
    }

    AsmSymbolTable carried = carry_symbols_to_next_pass(std::move(a.symbols));
    // Has to be built before carried is moved on and a is replaced.
    PassSnapshot snapshot{a.exec.final_pass_records, sorted_symbol_list(carried)};
    if (snapshot_seen_before(snapshot, history)) break;
    history.push_back(std::move(snapshot));
    a = next_attempt(a, std::move(carried));
    if (++attempt == kMaxPassAttempts) break;
  }
  driver_error(a, sink, DiagnosticCategory::MacroError, "conditional execution did not converge");
  return false;
}

}  // namespace vq::assembler
