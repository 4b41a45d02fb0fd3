// The line intake and the frontier assembly of the incremental mode. A fed
// line joins the statement being collected; only that statement's text is
// parsed again per line, never the whole pending text, and once it is
// complete it runs against the persistent state. The frontier assembly is
// the one place where the whole pending text is assembled, in a fresh state,
// and its result is cached until a line arrives.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/file_refs.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/incremental.hpp"
#include "vq/assembler/lexer.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/next_label.hpp"
#include "vq/assembler/rmac_goto.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

constexpr std::string_view kFrontierBase = "__vq_host_frontier";

// Words that may open, close or define structure inside a block the host is
// typing; a line with one of them may change what the block means.
constexpr std::string_view kBlockKeywords[] = {
    "if",    "ifd",   "ifb",   "ifc",   "irp",   "equ",    "set",    "ifeq",   "ifne",     "ifgt",      "ifge",
    "iflt",  "ifle",  "ifnd",  "ifnb",  "ifnc",  "else",   "endc",   "rept",   "endr",     "irpc",      "endw",
    "ifdef", "endif", "while", "until", "ifndef", "elseif", "repeat", "setstr", "ifmacrod", "ifmacrond",
};

bool is_word_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return is_ascii_letter(u) || is_ascii_digit(u) || c == '_';
}

// A word of the line names a macro of the table: the line may call it.
bool line_names_a_macro(std::string_view line, const MacroSnapshot& macros) {
  if (macros.size() == 0) return false;
  std::size_t i = 0;
  while (i < line.size()) {
    if (!is_word_char(line[i])) {
      ++i;
      continue;
    }
    const std::size_t from = i;
    while (i < line.size() && is_word_char(line[i])) ++i;
    if (macros.contains(ascii_uppercase(line.substr(from, i - from)))) return true;
  }
  return false;
}

void note_structure(IncrementalAssembler& inc, std::string_view line) {
  if (structure_word_test(line) || line_names_a_macro(line, macro_table_snapshot(inc.assembler.macros))) {
    inc.block_flag = 1;
    ++inc.change_counter;
    return;
  }
  if (inc.block_flag != 1) return;
  if (line.find('=') != std::string_view::npos || text_has_word(line, kBlockKeywords)) ++inc.change_counter;
}

// The string variables as they are now, copied under their lock, so that a
// parse that is thrown away leaves the state's own tables alone.
SetstrRef setstr_copy(const Assembler& a) {
  if (!a.exec.setstr) return nullptr;
  SetstrGuard guard = lock_setstr_state(*a.exec.setstr);
  return share_setstr_state(guard.tables());
}

SourceParse parse_statement_text(IncrementalAssembler& inc, std::string_view text, DiagnosticSink& sink) {
  return parse_source(inc.options.dialect, inc.features, text, inc.assembler.source_name,
                      setstr_copy(inc.assembler), macro_table_snapshot(inc.assembler.macros), sink);
}

// An open block, a macro body or a conditional waits for more lines; a text
// the scanner refuses does not, as no later line mends it, and its errors
// must reach the record.
bool forms_statement(const IncrementalAssembler& inc, std::string_view text, const SourceParse& parse,
                     const DiagnosticSink& sink) {
  if (!parse.incomplete) return true;
  if (!sink.has_errors || !parse.statements.empty()) return false;
  DiagnosticSink scan = new_diagnostic_sink(inc.options.levels);
  AsmLexer lexer(text, inc.assembler.source_name, source_lexer_configuration(inc.options.dialect, inc.features).lexer);
  scan_all_tokens(lexer, scan);
  return scan.has_errors;
}

void run_statement_text(IncrementalAssembler& inc, std::string text) {
  Assembler& a = inc.assembler;
  DiagnosticSink sink = new_diagnostic_sink(inc.options.levels);
  const std::optional<std::string_view> stored = store_expansion_text(a, std::move(text), 0, 0, sink);
  if (stored) {
    std::vector<AsmStatement> statements = parse_statement_text(inc, *stored, sink).statements;
    if (!sink.has_errors) {
      scan_label_references(statements);
      collect_statement_refs(a, statements);
      a.current_source_text = std::string(*stored);
      for (const AsmStatement& s : statements) execute_statement(a, s, false, sink);
    }
  }
  if (sink.has_errors) collect_error_diagnostics(inc.errors, sink.records);
}

}  // namespace

void feed_source_line(IncrementalAssembler& inc, std::string_view line, bool first_line_flag) {
  if (!inc.errors.empty()) return;
  inc.pending_text.append(line);
  inc.pending_text += '\n';
  if (inc.statement_text.empty()) {
    inc.first_line_flag = first_line_flag ? 1 : 0;
    inc.block_flag = 0;
    ++inc.change_counter;
  }
  note_structure(inc, line);
  inc.statement_text.append(line);
  inc.statement_text += '\n';

  DiagnosticSink sink = new_diagnostic_sink(inc.options.levels);
  const SourceParse parse = parse_statement_text(inc, inc.statement_text, sink);
  if (!forms_statement(inc, inc.statement_text, parse, sink)) return;
  inc.block_flag = 0;
  ++inc.change_counter;
  std::string text = std::exchange(inc.statement_text, std::string());
  run_statement_text(inc, std::move(text));
}

IncrementalLineView incremental_line_view(IncrementalAssembler& inc) {
  return IncrementalLineView{inc.options.dialect, inc.features,
                             [&inc](std::string_view text) { feed_source_line(inc, text, false); }};
}

std::string frontier_label(std::string_view pending_text) {
  // The label must not occur in the text: it is the base followed by one
  // more underscore than the longest run behind any occurrence of the base.
  // Occurrences start at increasing offsets and each run is walked once.
  std::optional<std::size_t> longest;
  for (std::size_t at = pending_text.find(kFrontierBase); at != std::string_view::npos;
       at = pending_text.find(kFrontierBase, at + 1)) {
    std::size_t end = at + kFrontierBase.size();
    while (end < pending_text.size() && pending_text[end] == '_') ++end;
    longest = std::max(longest.value_or(0), end - at - kFrontierBase.size());
  }
  std::string label(kFrontierBase);
  if (longest) label.append(*longest + 1, '_');
  return label;
}

AssemblerCheckpoint current_frontier_result(const IncrementalAssembler& inc) {
  return capture_checkpoint(inc.assembler);
}

AssemblerCheckpoint assemble_to_frontier(IncrementalAssembler& inc) {
  if (inc.statement_text.empty() || !inc.errors.empty()) return current_frontier_result(inc);
  if (inc.cached_frontier && inc.cached_statement_length == inc.statement_text.size() &&
      inc.cached_pending_length == inc.pending_text.size()) {
    return *inc.cached_frontier;
  }
  const std::string label = frontier_label(inc.pending_text);
  std::string text = fmt::format("{}\n{}: ds.b 0\n", inc.pending_text, label);

  const Assembler& persistent = inc.assembler;
  Assembler fresh = new_assembler(*persistent.file_system, {}, "", persistent.source_name, inc.options,
                                  persistent.include_list_copy);
  set_predefined_symbols(fresh, persistent.options.predefined_symbols);
  define_incremental_predefined(fresh);

  DiagnosticSink sink = new_diagnostic_sink(inc.options.levels);
  std::optional<AssemblerCheckpoint> reached;
  if (const std::optional<std::string_view> stored = store_expansion_text(fresh, std::move(text), 0, 0, sink)) {
    std::vector<AsmStatement> statements =
        parse_source(inc.options.dialect, inc.features, *stored, fresh.source_name, nullptr, MacroSnapshot{}, sink)
            .statements;
    scan_label_references(statements);
    collect_statement_refs(fresh, statements);
    fresh.current_source_text = std::string(*stored);
    CaptureState& capture = fresh.exec.capture;
    capture.points.emplace();
    capture.label = label;
    for (const AsmStatement& s : statements) {
      execute_statement(fresh, s, false, sink);
      if (frontier_reached(fresh)) break;
    }
    if (frontier_reached(fresh)) reached = std::move(capture.points->front().second);
  }
  if (sink.has_errors) collect_error_diagnostics(inc.errors, sink.records);
  AssemblerCheckpoint result = reached ? std::move(*reached) : current_frontier_result(inc);
  inc.cached_frontier = result;
  inc.cached_statement_length = inc.statement_text.size();
  inc.cached_pending_length = inc.pending_text.size();
  return result;
}

}  // namespace vq::assembler
