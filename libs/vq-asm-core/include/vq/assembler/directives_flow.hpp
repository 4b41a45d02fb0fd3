// The statements that own statement lists and the flow directives:
// conditional blocks, REPT, REPEAT ... UNTIL, WHILE, IRP and IRPC, GOTO and
// MEXIT. Every decision they make is recorded in the pass records, so that
// the pass driver can tell whether conditional execution has settled.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/directive_args.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// REPEAT and WHILE stop after this many iterations.
inline constexpr std::uint32_t kMaxLoopIterations = 10000;
// A REPT count above kMaxReptCount (directive_args.hpp) runs no repetition.

void execute_conditional_block(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_rept_block(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_repeat_until(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_while(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
// IRP and IRPC.
void execute_irp_block(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_goto(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_macro_exit(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);

// The key of the current loop context: every frame's ordinal, offsets and
// whether it is a loop iteration, outermost first.
ExpansionPath loop_context_key(const Assembler& a);
// A MEXIT, a pending GOTO or an exit request ends the statement list
// running.
bool stop_state_set(const Assembler& a);

// A REPT count's value as (the count is final, the count); in the final
// pass a count that is no integer is reported.
std::pair<bool, std::int64_t> eval_rept_count(const ExprValue& value, bool final_pass, DiagnosticSink& sink,
                                              std::string_view file, std::uint32_t start, std::uint32_t end);
// The repetitions to run: none for a count of 0 or less, none and a
// report above the limit.
std::int64_t limit_rept_count(std::int64_t count, DiagnosticSink& sink, std::string_view file, std::uint32_t start,
                              std::uint32_t end);

}  // namespace vq::assembler
