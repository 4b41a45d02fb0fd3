// The start of a pass and the small decisions the statement executor asks
// for: whether a statement is a macro call rather than an instruction or a
// label, a local name in the current scope, the instruction probe under the
// options in force, and a sink whose messages go nowhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"

namespace vq::assembler {

// Runs the statement list once: the per-pass state reset (the sections too
// when `final_pass`), "__G2" and the caller's predefined symbols defined
// again, then every top-level statement.
void run_pass(Assembler& a, bool final_pass, DiagnosticSink& sink);
// The same pass under the name the pass driver gives it.
inline void run_statement_pass(Assembler& a, bool final_pass, DiagnosticSink& sink) { run_pass(a, final_pass, sink); }

std::uint32_t probe_with_options_in_force(const Assembler& a, const AsmStatement& instruction);
// A mnemonic that names a macro and that the encoder does not take as an
// instruction.
bool mnemonic_is_macro_call(const Assembler& a, const AsmStatement& instruction);
// A label-only line whose word names a macro and has no colon after it.
bool label_line_is_macro_call(const Assembler& a, const AsmStatement& statement);
std::string qualify_with_scope(const Assembler& a, std::string_view name);
// An empty sink with the default level of every category.
DiagnosticSink new_default_sink();

}  // namespace vq::assembler
