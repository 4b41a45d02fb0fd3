/*
 * Expands macro calls and dup blocks, and holds the text tools they use. collect_block gathers a
 * body when dsp_preprocess meets a macro definition or a dup; dsp_run_macro_call and dsp_run_dup
 * turn a body into new lines and pass them to dsp_preprocess, which may come back here for nested
 * calls. expansion_depth limits that recursion, and unique_counter gives each expansion its own
 * number.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "preprocess/internal.hpp"
#include "vq/dsp_asm/tables.hpp"

namespace vq::dsp_asm {

namespace {


std::string_view word_at(std::string_view s, std::size_t at) {
  if (at >= s.size() || !is_word_start(s[at])) return {};
  std::size_t n = at + 1;
  while (n < s.size() && is_word_char(s[n])) ++n;
  return s.substr(at, n - at);
}

// An empty argument counts as missing and falls back to the default, or to empty text if there is
// none. k starts at 0, so "\1" asks for k = 0.
std::string value_of(std::span<const DspMacroParam> params, std::span<const std::string> args, std::size_t k) {
  if (k < args.size() && !args[k].empty()) return args[k];
  if (k < params.size() && params[k].default_text) return *params[k].default_text;
  return {};
}

std::string file_of(const DspSourceLine& l) { return l.file ? *l.file : std::string(); }

// Runs the line loop over an expansion one level deeper, or refuses it at
// the limit.
bool enter(DspPreprocessorState& state) {
  // On true the caller has to lower expansion_depth again after its run; on false nothing was
  // raised.
  if (state.expansion_depth >= kDspMaxExpansionDepth) return false;
  ++state.expansion_depth;
  return true;
}

}  // namespace

// Copies lines from `index`, the one after the opener, up to the matching endm. Nested blocks stay
// in the body with their own endm: an inner dup raises level from 1 to 2, its endm lowers it to 1,
// and the next endm ends the block at 0. `next` is the index after that line.
DspBlock collect_block(std::span<const DspSourceLine> lines, std::size_t index, std::string_view file,
                       std::uint32_t line, std::size_t include_stack_size, DspDiagnosticSink& sink) {
  DspBlock out;
  int level = 1;
  for (std::size_t i = index; i < lines.size(); ++i) {
    const std::string_view text = dsp_trim(dsp_cut_comment(lines[i].text));
    const std::string_view w1 = word_at(text, 0);
    if (!w1.empty()) {
      const std::string first = dsp_lower(w1);
      int change = 0;
      if (first == "dup") {
        change = 1;
      } else if (first == "endm") {
        change = -1;
      } else {
        std::size_t at = w1.size();
        if (at >= text.size() || text[at] != ':') {
          while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
          const std::string second = dsp_lower(word_at(text, at));
          if (second == "endm") change = -1;
          if (second == "macro") change = 1;
        }
      }
      level += change;
      if (level == 0) {
        out.next = i + 1;
        return out;
      }
    }
    out.body.push_back(lines[i]);
  }
  out.next = lines.size();
  // Reported only while the include stack holds no more than the main source; otherwise the block
  // just takes the remaining lines.
  if (include_stack_size <= 1) push_dsp_error(sink, file, line, "unterminated macro/dup (missing endm)");
  return out;
}

std::string replace_whole_word(std::string_view text, std::string_view name, std::string_view replacement) {
  // An empty name would match everywhere without moving i forward.
  if (name.empty()) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Neither neighbour may be a word character: replacing "n" by "4" turns "n+n1" into "4+n1".
    if (text.compare(i, name.size(), name) == 0 && (i == 0 || !is_word_char(text[i - 1])) &&
        (i + name.size() >= text.size() || !is_word_char(text[i + name.size()]))) {
      out += replacement;
      i += name.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::string replace_unique_marker(std::string_view text, std::uint32_t n) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '@') {
      out += fmt::format("_{}", n);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Replaces "\0" by all arguments joined with commas, "\1" to "\9" by position, "\name" by
// parameter and "\@" by "_n", then bare parameter names as whole words. With src given as x0,
// "move \src,a" and "move src,a" both become "move x0,a". A backslash before anything else is
// kept.
std::string substitute_macro_arguments(std::string_view text, std::span<const DspMacroParam> params,
                                       std::span<const std::string> args, std::uint32_t n) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    const char next = text[i + 1];
    if (next == '0') {
      for (std::size_t k = 0; k < args.size(); ++k) out += (k ? "," : "") + args[k];
      i += 2;
    } else if (next >= '1' && next <= '9') {
      out += value_of(params, args, static_cast<std::size_t>(next - '1'));
      i += 2;
    } else if (next == '@') {
      out += fmt::format("_{}", n);
      i += 2;
    } else if (const std::string_view word = word_at(text, i + 1); !word.empty()) {
      std::optional<std::size_t> k;
      for (std::size_t p = 0; p < params.size(); ++p) {
        if (params[p].name == word) {
          k = p;
          break;
        }
      }
      if (k) {
        out += value_of(params, args, *k);
        i += 1 + word.size();
      } else {
        out.push_back('\\');
        ++i;
      }
    } else {
      out.push_back('\\');
      ++i;
    }
  }
  for (std::size_t k = 0; k < params.size(); ++k) out = replace_whole_word(out, params[k].name, value_of(params, args, k));
  return out;
}

void dsp_run_macro_call(DspPreprocessorState& state, const DspLineMacroCall& call, const DspSourceLine& line) {
  // A macro called within its own expansion is emitted as plain text, so a macro named after an
  // instruction can use that instruction in its body.
  for (const std::string& name : state.expanding_macros) {
    if (name == call.name) {
      emit_substituted_line(state, line);
      return;
    }
  }
  if (call.label) state.output.push_back(DspSourceLine{*call.label, line.file, line.line});
  const std::uint32_t n = state.unique_counter++;
  // Copied: an expansion may define a macro of the same name.
  const DspMacro macro = state.macros.at(call.name);
  // Labels starting with "_" in the first column of the body are local to the call: with n = 2,
  // "_l" becomes "_l_2" throughout the expansion.
  std::vector<std::string> locals;
  for (const DspSourceLine& b : macro.body) {
    if (b.text.empty() || b.text[0] != '_') continue;
    std::string word(word_at(b.text, 0));
    if (std::find(locals.begin(), locals.end(), word) == locals.end()) locals.push_back(std::move(word));
  }
  std::vector<DspSourceLine> expansion;
  expansion.reserve(macro.body.size());
  for (const DspSourceLine& b : macro.body) {
    std::string text = substitute_macro_arguments(b.text, macro.params, call.args, n);
    for (const std::string& l : locals) text = replace_whole_word(text, l, fmt::format("{}_{}", l, n));
    // Expanded lines carry the position of the call, so messages point there and not into the
    // definition.
    expansion.push_back(DspSourceLine{std::move(text), line.file, line.line});
  }
  state.expanding_macros.push_back(call.name);
  if (enter(state)) {
    dsp_preprocess(state, expansion);
    --state.expansion_depth;
  } else if (!expansion.empty()) {
    push_dsp_error(state.diagnostics, file_of(line), line.line, "macro/dup expansion too deep");
  }
  state.expanding_macros.pop_back();
}

void dsp_run_dup(DspPreprocessorState& state, std::string_view count, const DspSourceLine& line,
                 std::span<const DspSourceLine> body) {
  const auto r = eval_preprocessor_expr(state, count, file_of(line), line.line, true);
  // A count that cannot be evaluated gives no repetitions.
  const std::int64_t value = r.ok ? r.value : 0;
  // The cast turns a negative count into a huge one, so one test refuses both; 65536 itself is
  // allowed.
  if (static_cast<std::uint64_t>(value) > 65536) {
    push_dsp_error(state.diagnostics, file_of(line), line.line, "dup count out of range");
    return;
  }
  for (std::int64_t rep = 0; rep < value; ++rep) {
    // A spent budget ends the repetitions too, also those whose lines only
    // set symbols.
    if (state.budget_exceeded) return;
    const std::uint32_t n = state.unique_counter++;
    std::vector<DspSourceLine> repetition;
    repetition.reserve(body.size());
    // Unlike in a macro call, each line keeps its own file and line.
    for (const DspSourceLine& b : body) repetition.push_back(DspSourceLine{replace_unique_marker(b.text, n), b.file, b.line});
    if (enter(state)) {
      dsp_preprocess(state, repetition);
      --state.expansion_depth;
    } else if (!body.empty()) {
      push_dsp_error(state.diagnostics, file_of(body.front()), body.front().line, "macro/dup expansion too deep");
    }
  }
}

}  // namespace vq::dsp_asm
