/*
 * Sets up and runs one pass over the parsed statements. run_pass clears the per-pass execution
 * state first, then the pass marks of the symbols, then defines the predefined symbols, and only
 * after that executes statements in order until one requests an exit or a stop. The small
 * functions after it supply the assembler's current source, options and scope to the probing,
 * macro and naming helpers.
 */
#include "vq/assembler/pass_start.hpp"

#include "vq/assembler/dialect_rules.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

void run_pass(Assembler& a, bool final_pass, DiagnosticSink& sink) {
  ExecutionState& e = a.exec;
  e.frames.clear();
  e.top_level_counter = 0;
  e.expansion_depth = 0;
  e.executed_statements = 0;
  e.statement_limit_reported = false;
  e.stop = false;
  e.pending_goto.reset();
  e.exit_request = false;
  // An alias is bound from its definition on, in every pass alike: one the
  // source defines further down must not stand bound from the pass before.
  e.register_aliases.clear();
  // The final pass keeps the label records that the pass before it left, so they are dropped only
  // ahead of a non-final pass.
  if (!final_pass) a.label_records.clear();
  e.include_once_active = e.include_once_flag;
  e.include_once_working = e.include_once.value_or(PathSet{});
  a.event_log_on = false;
  if (final_pass) {
    reset_sections_for_pass(a);
    a.line_records.clear();
  }
  reset_pass_marks(a.symbols);
  if (const std::optional<std::int64_t> g2 = dialect_rules(a.options.dialect).g2_value) {
    define_predefined(a.symbols, "__G2", static_cast<std::uint32_t>(*g2), SymbolSection::absolute(), 0, 0);
  }
  // These come after __G2, so an option that uses the same name is applied second.
  for (const auto& [name, value] : a.options.predefined_symbols) {
    define_predefined(a.symbols, name, static_cast<std::uint32_t>(value), SymbolSection::absolute(), 0, 0);
  }
  a.expansions.total = 0;
  for (const AsmStatement& s : a.statements) {
    execute_statement(a, s, final_pass, sink);
    if (e.exit_request || e.stop) break;
  }
}

std::uint32_t probe_with_options_in_force(const Assembler& a, const AsmStatement& instruction) {
  return probe_instruction_size(*a.file_system, a.current_source_text, a.source_name, a.options, instruction);
}

bool mnemonic_is_macro_call(const Assembler& a, const AsmStatement& instruction) {
  const auto* insn = std::get_if<InstructionPayload>(&instruction.payload);
  if (insn == nullptr || !is_macro_name(a.macros, insn->mnemonic)) return false;
  // A name shared by a macro and an instruction counts as a call only when the probe gives the
  // line a size of zero.
  return probe_with_options_in_force(a, instruction) == 0;
}

bool label_line_is_macro_call(const Assembler& a, const AsmStatement& statement) {
  return is_label_macro_call(a, statement);
}

std::string qualify_with_scope(const Assembler& a, std::string_view name) {
  return qualify_local_name(a.scope_label, name, dialect_features_for_options(a.options).gas_syntax != 0);
}

DiagnosticSink new_default_sink() { return new_diagnostic_sink(kDefaultDiagnosticLevels); }

}  // namespace vq::assembler
