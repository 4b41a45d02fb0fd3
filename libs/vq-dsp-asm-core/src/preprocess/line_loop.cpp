/*
 * Runs the directive pass over assembler source lines and turns them into one text with an origin
 * for each line. The entry points all end in dsp_preprocess_lines, which fills a
 * DspPreprocessorState, runs dsp_preprocess and then renames repeated local labels. dsp_preprocess
 * classifies one line at a time and acts on it or appends it to state.output; macro calls and dups
 * call it again for their expansions. Symbol tables, output and budget counters are shared through
 * the state, while the stack of open ifs belongs to one call.
 */
#include <fmt/format.h>

#include "preprocess/internal.hpp"
#include "vq/dsp_asm/statement.hpp"
#include "vq/dsp_asm/tables.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::dsp_asm {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }


// The delimiter of a COMMENT block opened by `trimmed`, if it opens one.
std::optional<std::string> comment_delimiter(std::string_view trimmed) {
  if (trimmed.empty() || !is_word_start(trimmed[0])) return std::nullopt;
  std::size_t n = 1;
  while (n < trimmed.size() && is_word_char(trimmed[n])) ++n;
  if (dsp_lower(trimmed.substr(0, n)) != "comment") return std::nullopt;
  const std::string_view rest = dsp_trim(trimmed.substr(n));
  if (rest.empty()) return std::nullopt;
  const auto c = static_cast<unsigned char>(rest[0]);
  // A character beyond ASCII is taken as a letter: no line is dropped on a
  // guess.
  if (c >= 0x80 || std::isalnum(c) != 0 || c == '_') return std::nullopt;
  return std::string(1, rest[0]);
}

std::string decimal(std::int64_t v) { return fmt::format("{}", v); }

// One open if. `active` says whether the current branch runs, `taken` whether a branch has already
// had its turn, so that an else can be decided from this alone.
struct Level {
  bool active;
  bool taken;
};

// The whole stack is checked, not just its top: an else inside a skipped if marks its own level
// active, and the inactive level below must still win.
bool skipping(const std::vector<Level>& stack) {
  for (const Level& l : stack) {
    if (!l.active) return true;
  }
  return false;
}

// Records the value of an equ for later expressions. The first definition wins, except that the
// first equ of an overridable predefinition replaces it: with N predefined as 1, "N equ 5" stores
// 5 and a later "N equ 7" changes nothing.
void run_equ(DspPreprocessorState& state, const DspLineEqu& equ) {
  const auto v = dsp_eval_expr(equ.value, DspPreprocessorResolver(state));
  if (!v) return;
  // A predefined name is already in this table, so the predefinition stays here even when
  // value_table takes the source's value.
  state.import_value_table.try_emplace(equ.name, *v);
  if (state.overridable_names.erase(equ.name) != 0) {
    state.value_table[equ.name] = *v;
  } else {
    state.value_table.try_emplace(equ.name, *v);
  }
}

// Whether a line opens a new scope for local labels.
bool opens_scope(std::string_view text) {
  if (text.empty() || !(is_letter(text[0]) || text[0] == '.')) return false;
  std::size_t n = 1;
  while (n < text.size() && is_word_char(text[n])) ++n;
  if (n < text.size() && text[n] == ':') return true;
  const std::string word = dsp_lower(text.substr(0, n));
  // Without a colon, a word in the first column is a label if it is neither a mnemonic nor a
  // directive. classify_dsp_mnemonic compares with lower-cased names, hence dsp_lower above.
  return !classify_dsp_mnemonic(word) && !is_dsp_directive_word(word);
}

// Makes local labels that are defined more than once unique by adding a scope number. If "_l" is
// defined in the first and again in the second scope, the two become "_l_F1" and "_l_F2", uses
// included; a name defined once stays as written. Lines are edited in place, never added or
// removed, so line numbers taken earlier still hold.
void scope_local_labels(std::vector<DspSourceLine>& output) {
  std::map<std::string, std::size_t> definitions;
  for (const DspSourceLine& l : output) {
    if (l.text.empty() || l.text[0] != '_') continue;
    std::size_t n = 1;
    while (n < l.text.size() && is_word_char(l.text[n])) ++n;
    ++definitions[l.text.substr(0, n)];
  }
  std::vector<std::string> repeated;
  for (const auto& [name, count] : definitions) {
    if (count > 1) repeated.push_back(name);
  }
  if (repeated.empty()) return;
  std::uint64_t scope = 0;
  for (DspSourceLine& l : output) {
    // Counted before the replacement, so a local label used on the opening line belongs to the new
    // scope. Lines before the first opener get "_F0".
    if (opens_scope(l.text)) ++scope;
    for (const std::string& name : repeated) {
      if (l.text.find(name) == std::string::npos) continue;
      l.text = replace_whole_word(l.text, name, fmt::format("{}_F{}", name, scope));
    }
  }
}

}  // namespace

// The other kind of quote inside a run is plain text. A run that is never closed reaches the end
// of the line, so a ";" in it is kept. The result is a view into the caller's text.
std::string_view dsp_cut_comment(std::string_view text) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      return text.substr(0, i);
    }
  }
  return text;
}

DspPreprocessorState::DspPreprocessorState(DspDiagnosticSink& sink, const fs::FileSystem& fs)
    : diagnostics(sink), file_system(fs), max_handled_lines(kDspMaxHandledLines), max_emitted_bytes(kDspMaxEmittedBytes) {}

// Counter and flag live in the state, so nested expansions draw on the same budget. With a limit
// of 3, the fourth line sets the flag and gives the message; from then on each call returns false
// at once, which unwinds the nested dsp_preprocess calls.
bool dsp_preprocess_budget(DspPreprocessorState& state, const DspSourceLine& line) {
  if (state.budget_exceeded) return false;
  if (++state.handled_lines <= state.max_handled_lines) return true;
  state.budget_exceeded = true;
  push_dsp_error(state.diagnostics, line.file ? *line.file : std::string(), line.line, "macro/dup expansion too large");
  return false;
}

// Appends a line to the output, comment included, with a set symbol replaced by its current value
// and a define by its text. An equ symbol keeps its name unless a define of that name exists.
void emit_substituted_line(DspPreprocessorState& state, const DspSourceLine& line) {
  DspSourceLine out{line.text, line.file, line.line};
  if (!state.set_names.empty() || !state.define_table.empty()) {
    std::string text;
    const std::string& in = line.text;
    std::size_t i = 0;
    while (i < in.size()) {
      // A whole word is taken before the lookup, so a define of "ab" leaves "abc" alone.
      // Replacement text goes straight to the result and is not scanned again.
      if (!is_word_start(in[i])) {
        text.push_back(in[i++]);
        continue;
      }
      std::size_t n = i + 1;
      while (n < in.size() && is_word_char(in[n])) ++n;
      const std::string word = in.substr(i, n - i);
      const auto value = state.value_table.find(word);
      if (state.set_names.contains(word) && value != state.value_table.end()) {
        text += decimal(value->second);
      } else if (const auto d = state.define_table.find(word); d != state.define_table.end()) {
        text += d->second;
      } else {
        text += word;
      }
      i = n;
    }
    out.text = std::move(text);
  }
  state.emitted_bytes += out.text.size() + 1;
  if (state.emitted_bytes > state.max_emitted_bytes) {
    // The flag is shared with dsp_preprocess_budget, so the message appears once, whichever limit
    // is hit first.
    if (!state.budget_exceeded) {
      state.budget_exceeded = true;
      push_dsp_error(state.diagnostics, line.file ? *line.file : std::string(), line.line,
                     "macro/dup expansion too large");
    }
    return;
  }
  state.output.push_back(std::move(out));
}

// Handles the lines of one source or expansion. Its if stack starts empty and is checked at the
// end, so an if has to be closed within the same lines: an endif in a macro body cannot close an
// if of the caller.
void dsp_preprocess(DspPreprocessorState& state, std::span<const DspSourceLine> lines) {
  std::vector<Level> stack;
  std::size_t i = 0;
  while (i < lines.size()) {
    const DspSourceLine& line = lines[i];
    if (!dsp_preprocess_budget(state, line)) return;
    const std::string file = line.file ? *line.file : std::string();
    const std::string_view cut = dsp_cut_comment(line.text);
    // Comes before the test for skipping, so an else or endif within a COMMENT block is ignored in
    // skipped branches as well. The line with the closing delimiter is dropped whole; without one,
    // the rest of the lines is dropped.
    if (const auto delimiter = comment_delimiter(dsp_trim(cut))) {
      std::size_t j = i + 1;
      while (j < lines.size() && lines[j].text.find(*delimiter) == std::string::npos) ++j;
      i = j + 1;
      continue;
    }
    // Skipped lines are classified too, because nested ifs and endifs must keep the stack in step
    // and blocks must be jumped over.
    DspLineKind kind = classify_line(state, cut);
    const bool skip = skipping(stack);
    if (const auto* k = std::get_if<DspLineIf>(&kind)) {
      if (skip) {
        // A placeholder for the matching endif to pop. The condition is not evaluated, so it can
        // give no message.
        stack.push_back({false, false});
      } else {
        const auto r = eval_preprocessor_expr(state, k->condition, file, line.line, false);
        const bool holds = r.ok && r.value != 0;
        stack.push_back({holds, holds});
      }
    } else if (const auto* c = std::get_if<DspLineIfCmp>(&kind)) {
      if (skip) {
        stack.push_back({false, false});
      } else {
        const auto r = eval_preprocessor_expr(state, c->condition, file, line.line, false);
        // A failed evaluation counts as 0, so the Eq, Ge and Le tests then hold, unlike the plain
        // if above.
        const std::int64_t v = r.ok ? r.value : 0;
        bool holds = false;
        switch (c->test) {
          case DspIfTest::Ne: holds = v != 0; break;
          case DspIfTest::Eq: holds = v == 0; break;
          case DspIfTest::Gt: holds = v > 0; break;
          case DspIfTest::Lt: holds = v < 0; break;
          case DspIfTest::Ge: holds = v >= 0; break;
          case DspIfTest::Le: holds = v <= 0; break;
        }
        stack.push_back({holds, holds});
      }
    } else if (std::holds_alternative<DspLineElse>(kind)) {
      if (stack.empty()) {
        push_dsp_error(state.diagnostics, file, line.line, "else without if");
      } else {
        // A branch that ran gives {false, true}, one that did not gives {true, true}. `taken` is
        // true either way, so a second else of the same if stays inactive.
        stack.back() = {!stack.back().taken, true};
      }
    } else if (std::holds_alternative<DspLineEndif>(kind)) {
      if (stack.empty()) {
        push_dsp_error(state.diagnostics, file, line.line, "endif without if");
      } else {
        stack.pop_back();
      }
    } else if (skip) {
      if (std::holds_alternative<DspLineMacroDef>(kind) || std::holds_alternative<DspLineDup>(kind)) {
        // Jumps past the whole body, so that ifs and endifs in it do not touch this stack.
        i = collect_block(lines, i + 1, file, line.line, state.include_stack.size(), state.diagnostics).next;
        continue;
      }
    } else if (std::holds_alternative<DspLineText>(kind)) {
      emit_substituted_line(state, line);
    } else if (const auto* inc = std::get_if<DspLineInclude>(&kind)) {
      dsp_run_include(state, inc->name, line);
    } else if (const auto* def = std::get_if<DspLineMacroDef>(&kind)) {
      // The body is stored unprocessed; its directives run at each call. A later definition of the
      // same name replaces this one.
      DspBlock block = collect_block(lines, i + 1, file, line.line, state.include_stack.size(), state.diagnostics);
      state.macros[def->name] = DspMacro{def->params, std::move(block.body)};
      i = block.next;
      continue;
    } else if (const auto* dup = std::get_if<DspLineDup>(&kind)) {
      DspBlock block = collect_block(lines, i + 1, file, line.line, state.include_stack.size(), state.diagnostics);
      dsp_run_dup(state, dup->count, line, block.body);
      i = block.next;
      continue;
    } else if (const auto* call = std::get_if<DspLineMacroCall>(&kind)) {
      dsp_run_macro_call(state, *call, line);
    } else if (const auto* set = std::get_if<DspLineSet>(&kind)) {
      const auto r = eval_preprocessor_expr(state, set->value, file, line.line, true);
      // On failure the symbol keeps its earlier value, if it has one. On success the value is
      // overwritten, whereas run_equ keeps the first.
      if (r.ok) {
        state.set_names.insert(set->name);
        state.import_value_table[set->name] = r.value;
        state.value_table[set->name] = r.value;
      }
    } else if (const auto* equ = std::get_if<DspLineEqu>(&kind)) {
      run_equ(state, *equ);
      emit_substituted_line(state, line);
    } else if (const auto* define = std::get_if<DspLineDefine>(&kind)) {
      state.define_table[define->name] = define->text;
    } else if (const auto* undef = std::get_if<DspLineUndef>(&kind)) {
      state.define_table.erase(undef->name);
    } else if (const auto* import = std::get_if<DspLineStructImport>(&kind)) {
      dsp_run_struct_import(state, *import, line);
    }
    ++i;
  }
  if (!stack.empty()) {
    if (lines.empty()) {
      push_dsp_error(state.diagnostics, "<eof>", 0, "unterminated if (missing endif)");
    } else {
      const DspSourceLine& last = lines.back();
      push_dsp_error(state.diagnostics, last.file ? *last.file : std::string(), last.line,
                     "unterminated if (missing endif)");
    }
  }
}

// Runs all lines on a fresh state and joins the output. Each output line gives one line of `text`
// and one entry of `origins`, so the two stay in step.
DspPreprocessed dsp_preprocess_lines(std::vector<DspSourceLine> lines, std::string_view source_name,
                                     bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                     const DspPredefinitions& predefinitions, DspDiagnosticSink& sink,
                                     const fs::FileSystem& file_system) {
  DspPreprocessorState state(sink, file_system);
  state.operand_size_mode = operand_size_mode;
  state.include_directories = include_dirs;
  // The stack starts with the source itself, so collect_block sees a size of 1 at the top level
  // and reports a missing endm there.
  state.include_stack.emplace_back(source_name);
  for (const auto& [name, value] : predefinitions.symbols) {
    state.value_table[name] = value;
    state.import_value_table[name] = value;
    // A fixed symbol also becomes a define, so its uses are written out as numbers. An overridable
    // one stays a symbol, which the first equ of its name may replace.
    if (predefinitions.overridable) {
      state.overridable_names.insert(name);
    } else {
      state.define_table[name] = decimal(value);
    }
  }
  state.struct_import_name_set.insert(predefinitions.struct_import_names.begin(),
                                      predefinitions.struct_import_names.end());
  dsp_preprocess(state, lines);
  // Has to wait for the complete output, because repeats are counted over all lines, macro
  // expansions included.
  scope_local_labels(state.output);
  DspPreprocessed out;
  for (DspSourceLine& l : state.output) {
    out.text += l.text;
    out.text += '\n';
    out.origins.push_back(DspLineOrigin{std::move(l.file), l.line});
  }
  out.generated_lines = std::move(state.generated_lines);
  return out;
}

DspPreprocessed dsp_preprocess_source(std::string_view text, std::string_view source_name, bool operand_size_mode,
                                      const std::vector<std::string>& include_dirs,
                                      const DspPredefinitions& predefinitions, DspDiagnosticSink& sink,
                                      const fs::FileSystem& file_system) {
  return dsp_preprocess_lines(split_source_lines(text, source_name), source_name, operand_size_mode, include_dirs,
                              predefinitions, sink, file_system);
}

namespace {

DspPredefinitions predefs(const DspSymbolList& symbols, bool overridable, const std::vector<std::string>& names = {}) {
  return DspPredefinitions{overridable, symbols, names};
}

// Turns records into lines up to the first 0x1A character, the old DOS end-of-file mark.
// "ab\x1acd" gives the line "ab", and the records after it are dropped. Without the mark, cut is
// npos and substr keeps the whole text.
std::vector<DspSourceLine> records_to_lines(std::span<const DspLineRecord> records) {
  std::vector<DspSourceLine> out;
  for (const DspLineRecord& r : records) {
    const auto cut = r.text.find('\x1a');
    out.push_back(DspSourceLine{r.text.substr(0, cut), std::make_shared<const std::string>(r.file), r.line});
    if (cut != std::string::npos) break;
  }
  return out;
}

}  // namespace

// The symbols are fixed: an equ in the source does not change their values.
DspPreprocessed dsp_preprocess_source_with_symbols(std::string_view text, std::string_view source_name,
                                                   bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                                   const DspSymbolList& symbols, DspDiagnosticSink& sink,
                                                   const fs::FileSystem& file_system) {
  return dsp_preprocess_source(text, source_name, operand_size_mode, include_dirs, predefs(symbols, false), sink,
                               file_system);
}

// The symbols are defaults that give way to the source's own equ lines.
DspPreprocessed dsp_preprocess_source_with_defaults(std::string_view text, std::string_view source_name,
                                                    bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                                    const DspSymbolList& symbols, DspDiagnosticSink& sink,
                                                    const fs::FileSystem& file_system) {
  return dsp_preprocess_source(text, source_name, operand_size_mode, include_dirs, predefs(symbols, true), sink,
                               file_system);
}

DspPreprocessed dsp_preprocess_source_fixed(std::string_view text, std::string_view source_name, bool operand_size_mode,
                                            const std::vector<std::string>& include_dirs, const DspSymbolList& symbols,
                                            const std::vector<std::string>& struct_import_names,
                                            DspDiagnosticSink& sink, const fs::FileSystem& file_system) {
  return dsp_preprocess_source(text, source_name, operand_size_mode, include_dirs,
                               predefs(symbols, false, struct_import_names), sink, file_system);
}

DspPreprocessed dsp_preprocess_source_overridable(std::string_view text, std::string_view source_name,
                                                  bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                                  const DspSymbolList& symbols,
                                                  const std::vector<std::string>& struct_import_names,
                                                  DspDiagnosticSink& sink, const fs::FileSystem& file_system) {
  return dsp_preprocess_source(text, source_name, operand_size_mode, include_dirs,
                               predefs(symbols, true, struct_import_names), sink, file_system);
}

DspPreprocessed dsp_preprocess_source_in_memory(std::string_view text, std::string_view source_name,
                                                bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                                const DspSymbolList& symbols, DspDiagnosticSink& sink) {
  const fs::MemFs empty = fs::MemFs::new_mem_fs();
  return dsp_preprocess_source(text, source_name, operand_size_mode, include_dirs, predefs(symbols, false), sink,
                               empty);
}

DspPreprocessed dsp_preprocess_line_list(std::span<const DspLineRecord> records, std::string_view source_name,
                                         bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                         const DspSymbolList& symbols,
                                         const std::vector<std::string>& struct_import_names, DspDiagnosticSink& sink,
                                         const fs::FileSystem& file_system) {
  return dsp_preprocess_lines(records_to_lines(records), source_name, operand_size_mode, include_dirs,
                              predefs(symbols, true, struct_import_names), sink, file_system);
}

// The symbols are overridable here, whereas dsp_preprocess_source_with_symbols fixes them. Struct
// imports are not filtered by name.
DspPreprocessed dsp_preprocess_line_list_with_symbols(std::span<const DspLineRecord> records,
                                                      std::string_view source_name, bool operand_size_mode,
                                                      const std::vector<std::string>& include_dirs,
                                                      const DspSymbolList& symbols, DspDiagnosticSink& sink,
                                                      const fs::FileSystem& file_system) {
  return dsp_preprocess_lines(records_to_lines(records), source_name, operand_size_mode, include_dirs,
                              predefs(symbols, true), sink, file_system);
}

}  // namespace vq::dsp_asm
