// The services statement execution calls that other parts of the assembler
// build; each body here is the least its definition allows until then.
#include <fmt/format.h>

#include "vq/assembler/execute.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/section.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {


void collect_statement_refs(Assembler&, std::span<const AsmStatement>) {
  // PENDING: the reference collection lands with the reference list it
  // fills and the checks that read it; nothing reads the list before then.
}

void execute_org(Assembler& a, const AsmStatement& statement, bool, DiagnosticSink& sink) {
  // PENDING: the ORG step and the even alignment of instructions replace
  // this report.
  if (statement.kind == StatementKindCode::Org) {
    report_not_available(sink, a.source_name, statement.start, statement.end, "execute_org");
  }
}

void define_statement_label(Assembler& a, const AsmStatement& statement, bool, DiagnosticSink& sink) {
  // PENDING: the label definition at the current location replaces this
  // report.
  if (statement.label) {
    report_not_available(sink, a.source_name, statement.label->start, statement.label->end, "define_statement_label");
  }
}

std::uint32_t probe_instruction_size(const vq::fs::FileSystem& fs, std::string_view source_text,
                                     std::string_view source_name, const AsmOptions& options,
                                     const AsmStatement& statement) {
  const auto* insn = std::get_if<InstructionPayload>(&statement.payload);
  if (insn == nullptr || equals_ascii_nocase(insn->mnemonic, "vsync")) return 0;
  // PENDING: the statements of the filtered class answer 0 once the probe
  // of the section subsystem lands; until then every instruction is tried.
  Assembler scratch = new_assembler(fs, {}, source_text, source_name, options, {});
  DiagnosticSink quiet = new_diagnostic_sink(kDefaultDiagnosticLevels);
  if (encode_instruction_statement(scratch, statement, false, quiet).encoded == 0) return 0;
  return section_size(current_section_ref(scratch));
}

void note_loop_exit(Assembler& a, bool final_pass, DiagnosticSink& sink) {
  if (!final_pass) return;
  // PENDING: the final pass's path recording for the pass comparison
  // replaces this report.
  report_not_available(sink, a.source_name, 0, 0, "note_loop_exit");
}

std::optional<std::vector<AsmStatement>> reparse_opsyn_alias(Assembler& a, const AsmStatement& statement,
                                                             DiagnosticSink& sink) {
  if (!a.aliases_present || a.mnemonic_aliases.empty()) return std::nullopt;
  // PENDING: the re-parse of OPSYN names replaces this report.
  report_not_available(sink, a.source_name, statement.start, statement.end, "reparse_opsyn_alias");
  return std::nullopt;
}

}  // namespace vq::assembler
