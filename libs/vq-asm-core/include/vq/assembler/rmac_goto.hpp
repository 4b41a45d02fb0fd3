// The statements of an expansion body, run in order with RMAC-style GOTO
// (forward or backward to a GOTO label of the same body), and the services
// around expansions: the traced macro expansion, the expansion budget of
// IRP and IRPC, the GOTO target no body defined, and the record of a body
// left early.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"

namespace vq::assembler {

// A body executes at most this many statements.
inline constexpr std::uint32_t kMaxGotoStatements = 10000;

// execute_rmac_goto is declared in expansion.hpp.

// The frontier mode: a capture label was set and its statement was met,
// which ends every body and the top-level run.
bool frontier_reached(const Assembler& a);

// The macro's expansion, with its pass event (4, the expansion serial
// before the call).
std::optional<std::string> expand_macro_traced(Assembler& a, bool final_pass, std::string_view name,
                                               std::span<const std::string_view> arguments,
                                               std::string_view size_suffix);
void trace_expansion(Assembler& a, bool final_pass, std::uint32_t serial);

struct BudgetAnswer {
  bool refused = false;
  std::uint64_t total = 0;
};
// Whether `bytes` more expansion text fit the run's budget; the first
// refusal is reported, later ones are silent.
BudgetAnswer reserve_expansion_budget(Assembler& a, std::uint64_t bytes, std::uint32_t start, std::uint32_t end,
                                      DiagnosticSink& sink);
// IRP and IRPC ask for the body length times the iterations, saturating.
std::uint64_t expansion_bytes(std::uint64_t body_length, std::uint64_t iterations);

// At the statement that invoked an expansion: a GOTO target no body took
// is reported, and an exit request ends here.
void report_undefined_goto(Assembler& a, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink);
// In the final pass, where a body is left for a pending GOTO or an exit.
void record_early_stop(Assembler& a, bool final_pass);

}  // namespace vq::assembler
