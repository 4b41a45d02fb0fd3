// The assembler's interface to a host that edits a source line by line: the
// checkpoints a run captures at marked statements, the incremental
// assembler that takes fed lines, and the questions it answers about the
// state reached so far (conditional lines, visible macro names).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/dialect.hpp"
#include "vq/assembler/execute_state.hpp"
#include "vq/assembler/options.hpp"

namespace vq::fs {
class FileSystem;
}

namespace vq::assembler {

// Copies of the state's macros (easyrider adds its built-in MAKE_COM when
// no macro of that name exists), symbols and RS-defined names, with an
// empty CPU-stack log.
AssemblerCheckpoint capture_checkpoint(const Assembler& a);
// The symbol map, each local label of the current scope also under its
// local name with a leading ".".
std::unordered_map<std::string, AsmSymbol> symbol_checkpoint(const Assembler& a);

// The record of the incremental mode. Lines accumulate in `pending_text`;
// the lines of the statement still being collected in `statement_text`.
struct IncrementalAssembler {
  Assembler assembler;
  std::string statement_text;
  std::string pending_text;
  // Errors of executed statements and trials; once there are any, the
  // assembler takes no more lines.
  std::vector<AsmDiagnostic> errors;
  std::optional<AssemblerCheckpoint> cached_frontier;
  std::size_t cached_statement_length = 0;
  std::size_t cached_pending_length = 0;
  std::uint64_t change_counter = 0;  // the feed version
  std::uint8_t first_line_flag = 0;
  std::uint8_t block_flag = 0;  // the statement being collected defines structure (a macro among others)
  AsmOptions options;
  DialectFeatures features;
  // Block openers written to `pending_text` and not closed yet.
  std::uint32_t open_conditionals = 0;
  std::optional<std::pair<std::uint64_t, std::set<std::string>>> cached_macro_names;
};

// The state has no statements and no source text; it owns a copy of the
// options (message callback silenced) and defines __G2 and the predefined
// symbols. The file system must outlive the record.
IncrementalAssembler new_incremental_assembler(const vq::fs::FileSystem& fs, std::string_view source_name,
                                               const AsmOptions& options);

// The assembler's own line intake and frontier assembly.
void feed_source_line(IncrementalAssembler& inc, std::string_view line, bool first_line_flag);
AssemblerCheckpoint assemble_frontier(IncrementalAssembler& inc);
// The frontier result of the persistent state as it stands, for a frontier
// assembly that does not assemble.
AssemblerCheckpoint current_frontier_result(IncrementalAssembler& inc);

void feed_text(IncrementalAssembler& inc, std::string_view text);
// Whether a conditional line would take its first branch, leaving the
// pending text and the open count as they were.
bool probe_conditional_line(IncrementalAssembler& inc, std::string_view text);
// A word of the line (letters, digits and '_', ASCII case ignored) is
// endm, mend, macro, opsyn, get, include or undefmac.
bool line_has_structure_word(std::string_view line);
Assembler with_path_mappings(Assembler a, std::vector<PathMapping> mappings);
void set_predefined_symbols(Assembler& a, std::vector<std::pair<std::string, std::int64_t>> symbols);

// A conditional line evaluated in the state reached so far and written as
// a constant block opener: 1 true, 0 false (also when the line has errors),
// 2 no answer (no conditional, or a trial that failed).
std::uint8_t rewrite_conditionals(IncrementalAssembler& inc, std::string_view line, bool include_line);
// ENDIF: the open count after it (0, and nothing written, when none was
// open).
std::uint32_t close_open_conditional(IncrementalAssembler& inc);
// ELSE of the innermost open block, taking `value`.
void switch_open_conditional(IncrementalAssembler& inc, bool value);
// Upper-case names of the state's macros; easyrider's make_com always.
std::set<std::string> collect_macro_names(const IncrementalAssembler& inc);
// The names visible after the pending text, from a frontier assembly when
// fed lines that define a macro are waiting; cached per feed version.
std::set<std::string> visible_macro_names(IncrementalAssembler& inc);

}  // namespace vq::assembler
