/*
 * Turns each conditional line a host feeds into a constant " if 1" or " if 0" in a growing pending
 * text, and reports the symbols and macros known at its end. The path starts at
 * new_incremental_assembler; rewrite_conditionals then reassembles the pending text in a fresh
 * state, swaps that state in when it has no errors, and evaluates the condition there. The pending
 * text and the count of open blocks must change together, since the count decides how many closers
 * a trial gets. Once an error is recorded, rewrite_conditionals answers 2 without doing any work.
 */
#include "vq/assembler/incremental.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vq/assembler/dialect_rules.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/next_label.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;

std::vector<AsmStatement> parse_text(const IncrementalAssembler& inc, std::string_view text, SetstrRef setstr,
                                     MacroSnapshot macros, DiagnosticSink& sink) {
  return parse_source(inc.options.dialect, inc.features, text, inc.assembler.source_name, std::move(setstr),
                      std::move(macros), sink)
      .statements;
}

std::optional<std::size_t> first_conditional(std::span<const AsmStatement> statements) {
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (statements[i].kind == K::Conditional) return i;
  }
  return std::nullopt;
}

// Writes the label back as source text: a local "skip" becomes ".skip: ", while ".skip" keeps its
// single dot.
void append_label(std::string& out, const AsmLabel& label) {
  if (label.is_local && (label.name.empty() || !label.name.starts_with('.'))) out += '.';
  out += fmt::format("{}: ", label.name);
}

}  // namespace

// Every fresh state needs this before it runs statements, or the predefined names are missing from
// it. Values are cut to 32 bits, so -1 is stored as 0xFFFFFFFF.
void define_incremental_predefined(Assembler& a) {
  if (const std::optional<std::int64_t> g2 = dialect_rules(a.options.dialect).g2_value) {
    define_predefined(a.symbols, "__G2", static_cast<std::uint32_t>(*g2), SymbolSection::absolute(), 0, 0);
  }
  for (const auto& [name, value] : a.options.predefined_symbols) {
    define_predefined(a.symbols, name, static_cast<std::uint32_t>(value), SymbolSection::absolute(), 0, 0);
  }
}

// Returns the full symbol table plus a dotted alias for each name in the current label scope. If
// the prefix were "main.", "main.loop" would also appear as ".loop". A name equal to the prefix
// gets no alias, as nothing would follow the dot.
std::unordered_map<std::string, AsmSymbol> symbol_checkpoint(const Assembler& a) {
  std::unordered_map<std::string, AsmSymbol> out = a.symbols.symbols;
  const std::string prefix = join_scope_name(a.scope_label, "");
  for (const auto& [name, symbol] : a.symbols.symbols) {
    if (name.size() > prefix.size() && name.starts_with(prefix)) {
      out.insert_or_assign(fmt::format(".{}", std::string_view(name).substr(prefix.size())), symbol);
    }
  }
  return out;
}

AssemblerCheckpoint capture_checkpoint(const Assembler& a) {
  AssemblerCheckpoint c;
  c.macros.assign(a.macros.definitions.begin(), a.macros.definitions.end());
  // Sorting by name makes the result independent of the table's iteration order. The MAKE_COM
  // entry below is appended afterwards, so it comes last whatever its name.
  std::sort(c.macros.begin(), c.macros.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  const bool has_make_com = std::any_of(c.macros.begin(), c.macros.end(),
                                        [](const auto& m) { return equals_ascii_nocase(m.first, "make_com"); });
  if (a.options.dialect == AsmDialect::Easyrider && !has_make_com) {
    MacroDef make_com;
    make_com.params = {"pattern", "comment"};
    make_com.kind = macro_kind_for_dialect(AsmDialect::Easyrider);
    c.macros.emplace_back("MAKE_COM", std::move(make_com));
  }
  c.symbols = symbol_checkpoint(a);
  c.rs_names = a.rs_names;
  return c;
}

void capture_checkpoint(Assembler& a, std::int64_t id, DiagnosticSink&) {
  AssemblerCheckpoint c = capture_checkpoint(a);
  CaptureState& capture = a.exec.capture;
  if (!capture.points) return;
  // The log is handed over only when capturing is on, and then restarted, so each point holds what
  // was logged since the previous one. The clear is needed because a moved-from container has no
  // guaranteed content.
  c.cpu_stack_log = std::move(capture.cpu_stack_log);
  capture.cpu_stack_log.clear();
  capture.points->emplace_back(id, std::move(c));
}

IncrementalAssembler new_incremental_assembler(const vq::fs::FileSystem& fs, std::string_view source_name,
                                               const AsmOptions& options) {
  AsmOptions settings = options;
  settings.on_message = [](std::string_view) {};
  // The timestamp is filled in once here; later trial states are built from the same stored
  // options and so share it.
  fill_missing_timestamp(settings);
  IncrementalAssembler inc;
  inc.assembler = new_assembler(fs, {}, "", source_name, settings, options.include_dirs);
  define_incremental_predefined(inc.assembler);
  inc.options = std::move(settings);
  inc.features = dialect_features_for_options(inc.options);
  return inc;
}

void feed_text(IncrementalAssembler& inc, std::string_view text) { feed_source_line(inc, text, false); }

// Asks whether the condition holds without leaving the line in the pending text.
// rewrite_conditionals only appends, so cutting back to the old length and restoring the count
// undoes its edits. The rebuilt assembler state and any recorded errors stay. Answers 0 and 2 both
// give false.
bool probe_conditional_line(IncrementalAssembler& inc, std::string_view text) {
  const std::size_t length = inc.pending_text.size();
  const std::uint32_t open = inc.open_conditionals;
  const std::uint8_t answer = rewrite_conditionals(inc, fmt::format(" {}", text), true);
  if (inc.pending_text.size() > length) inc.pending_text.resize(length);
  inc.open_conditionals = open;
  return answer == 1;
}

bool line_has_structure_word(std::string_view line) {
  static constexpr std::string_view kWords[] = {"endm", "mend", "macro", "opsyn", "get", "include", "undefmac"};
  return text_has_word(line, kWords);
}

Assembler with_path_mappings(Assembler a, std::vector<PathMapping> mappings) {
  a.include_path_pairs = std::move(mappings);
  return a;
}

// Sets both option copies but defines no symbols; define_incremental_predefined has to run
// afterwards. The first assignment must copy, because the second moves the list away.
void set_predefined_symbols(Assembler& a, std::vector<std::pair<std::string, std::int64_t>> symbols) {
  a.initial_options.predefined_symbols = symbols;
  a.options.predefined_symbols = std::move(symbols);
}

// Returns 1 when the condition holds, 0 when a false block was opened, and 2 when nothing was
// opened, because of an error or because the line has no conditional.
std::uint8_t rewrite_conditionals(IncrementalAssembler& inc, std::string_view line, bool include_line) {
  if (!inc.errors.empty()) return 2;
  // The added endif closes the block, so a lone opener can be parsed as a whole statement.
  const std::string probe = fmt::format("{}\n endif\n", line);
  {
    DiagnosticSink sink = new_diagnostic_sink(inc.options.levels);
    if (!first_conditional(parse_text(inc, probe, nullptr, MacroSnapshot{}, sink))) return 2;
  }

  // The trial: the pending text, the line when it is to be included, and a
  // closer for every open block, in a fresh state.
  std::string text = inc.pending_text;
  if (include_line) text += probe;
  for (std::uint32_t i = 0; i < inc.open_conditionals; ++i) text += " endif\n";
  const Assembler& current = inc.assembler;
  Assembler trial = new_assembler(*current.file_system, {}, text, current.source_name, inc.options,
                                  current.include_list_copy);
  define_incremental_predefined(trial);
  DiagnosticSink sink = new_diagnostic_sink(inc.options.levels);
  if (const std::optional<std::string_view> stored = store_expansion_text(trial, text, 0, 0, sink)) {
    std::vector<AsmStatement> statements = parse_text(inc, *stored, nullptr, MacroSnapshot{}, sink);
    scan_label_references(statements);
    // The line is parsed along with the pending text but must not run here; the pending length is
    // the offset where it begins.
    if (include_line) drop_statements_from(statements, static_cast<std::uint32_t>(inc.pending_text.size()));
    collect_statement_refs(trial, statements);
    for (const AsmStatement& s : statements) execute_statement(trial, s, false, sink);
  }
  // On errors the old assembler stays in place, as the swap comes only after this check.
  if (sink.has_errors) {
    collect_error_diagnostics(inc.errors, sink.records);
    return 2;
  }
  inc.assembler = std::move(trial);
  Assembler& a = inc.assembler;

  DiagnosticSink line_sink = new_diagnostic_sink(inc.options.levels);
  const std::optional<std::string_view> kept = store_expansion_text(a, probe, 0, 0, line_sink);
  if (!kept) return 2;
  // This second parse sees the string variables and macros left by the pending text, which the
  // first one lacked, so the conditional is looked up again.
  const std::vector<AsmStatement> statements =
      parse_text(inc, *kept, a.exec.setstr, macro_table_snapshot(a.macros), line_sink);
  const std::optional<std::size_t> k = first_conditional(statements);
  if (!k) return 2;
  // A false block is still opened here, so that the closer that follows has something to match.
  if (!include_line || line_sink.has_errors) {
    inc.pending_text += " if 0\n";
    ++inc.open_conditionals;
    return 0;
  }
  // The labels written on the conditional line, before it or on it.
  for (std::size_t i = 0; i <= *k; ++i) {
    const AsmStatement& s = statements[i];
    if (s.kind == K::NumericLabel) {
      if (const auto* n = std::get_if<NumericLabelPayload>(&s.payload)) inc.pending_text += fmt::format("{}: ", n->number);
    }
    if (s.label) append_label(inc.pending_text, *s.label);
    for (const AsmLabel& extra : s.extra_labels) append_label(inc.pending_text, extra);
  }
  // What the line itself reports is not the host's concern: the block
  // opener written below says what it meant.
  DiagnosticSink quiet = new_diagnostic_sink(inc.options.levels);
  collect_statement_refs(a, statements);
  // Statements before the conditional run first, as the condition may depend on them. The
  // conditional itself is never executed: only its origin and label take effect, then its
  // condition is evaluated.
  for (std::size_t i = 0; i < *k; ++i) execute_statement(a, statements[i], false, quiet);
  const AsmStatement& conditional = statements[*k];
  execute_org(a, conditional, false, quiet);
  define_statement_label(a, conditional, false, quiet);
  bool taken = false;
  if (const auto* p = std::get_if<ConditionalPayload>(&conditional.payload); p != nullptr && p->block) {
    taken = eval_if_condition(a, p->block->condition, false);
  }
  // The result is frozen as a constant, so later reassembly does not evaluate the condition again.
  // With a true condition, "loop: if x" ends up as "loop:  if 1".
  inc.pending_text += taken ? " if 1\n" : " if 0\n";
  ++inc.open_conditionals;
  return taken ? 1 : 0;
}

// Returns the number of blocks still open: 2 becomes 1. With none open it returns 0 and writes
// nothing, so a stray closer never reaches the pending text.
std::uint32_t close_open_conditional(IncrementalAssembler& inc) {
  if (inc.open_conditionals == 0) return 0;
  inc.pending_text += " endif\n";
  return --inc.open_conditionals;
}

// Acts as an else by closing the block and opening another with the given value, which leaves the
// count unchanged.
void switch_open_conditional(IncrementalAssembler& inc, bool value) {
  if (inc.open_conditionals == 0) return;
  inc.pending_text += value ? " endif\n if 1\n" : " endif\n if 0\n";
}

std::set<std::string> collect_macro_names(const IncrementalAssembler& inc) {
  // The snapshot is taken from a copy, leaving the const argument untouched.
  MacroState macros = inc.assembler.macros;
  const MacroSnapshot snapshot = macro_table_snapshot(macros);
  std::set<std::string> out(snapshot.names().begin(), snapshot.names().end());
  if (inc.options.dialect == AsmDialect::Easyrider) out.insert("make_com");
  return out;
}

std::set<std::string> visible_macro_names(IncrementalAssembler& inc) {
  // The persistent table is enough unless a statement is still being collected and has been
  // flagged as touching structure; only then can unfinished lines change the macro names.
  if (inc.statement_text.empty() || inc.block_flag == 0) return collect_macro_names(inc);
  // The change counter is the cache key, so lines that do not raise it reuse the names instead of
  // assembling the whole pending text again.
  if (inc.cached_macro_names && inc.cached_macro_names->first == inc.change_counter) {
    return inc.cached_macro_names->second;
  }
  const AssemblerCheckpoint frontier = assemble_to_frontier(inc);
  std::set<std::string> out;
  for (const auto& [name, definition] : frontier.macros) out.insert(ascii_lowercase(name));
  if (inc.options.dialect == AsmDialect::Easyrider) out.insert("make_com");
  inc.cached_macro_names.emplace(inc.change_counter, out);
  return out;
}

}  // namespace vq::assembler
