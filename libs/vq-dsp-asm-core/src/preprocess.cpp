/*
 * Provides the text-level groundwork of the preprocessor: it splits source into numbered lines and
 * evaluates expressions against the symbols in the shared state. Evaluation first replaces @def()
 * calls in the raw text, then tokenizes, parses and computes the result. Lexer and parser messages
 * go to a scratch sink, and at most one general error is added to the state.
 */
#include "vq/dsp_asm/preprocess.hpp"

#include "vq/dsp_asm/expr.hpp"
#include "vq/dsp_asm/lexer.hpp"
#include "vq/dsp_asm/tables.hpp"

namespace vq::dsp_asm {

std::vector<DspSourceLine> split_source_lines(std::string_view text, std::string_view file_name) {
  // The first 0x1A byte ends the text; it and everything behind it are dropped.
  if (const auto cut = text.find('\x1a'); cut != std::string_view::npos) text = text.substr(0, cut);
  const auto file = std::make_shared<const std::string>(file_name);
  std::vector<DspSourceLine> out;
  std::uint32_t number = 1;
  for (;;) {
    const auto end = text.find('\n');
    std::string_view piece = text.substr(0, end);
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    out.push_back(DspSourceLine{std::string(piece), file, number});
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    // The number stays at its maximum instead of wrapping to 0.
    if (number < UINT32_MAX) ++number;
  }
  return out;
}

}  // namespace vq::dsp_asm

namespace vq::dsp_asm {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Names are looked up with their case as written. An empty result makes the evaluation fail.
std::optional<std::int64_t> DspPreprocessorResolver::resolve(std::string_view name) const {
  const auto it = state_.value_table.find(std::string(name));
  if (it == state_.value_table.end()) return std::nullopt;
  return it->second;
}

std::string substitute_def_calls(const DspPreprocessorState& state, std::string_view text) {
  // The lowered copy is used only to find "@def(" in any case. Its positions index the original
  // text too, so both must have the same length.
  const std::string lower = dsp_lower(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= 5 && std::string_view(lower).substr(i, 5) == "@def(") {
      const auto close = text.find(')', i + 5);
      // With FOO defined, "@DEF( FOO )+1" becomes "1+1". A call without a closing parenthesis is
      // copied unchanged.
      if (close != std::string_view::npos) {
        const std::string name(trimmed(text.substr(i + 5, close - (i + 5))));
        out += state.value_table.contains(name) ? '1' : '0';
        i = close + 1;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

DspPreprocessorValue eval_preprocessor_expr(DspPreprocessorState& state, std::string_view text, std::string_view file,
                                            std::uint32_t line, bool report_undefined) {
  const std::string substituted = substitute_def_calls(state, text);
  DspDiagnosticSink scratch;
  const std::vector<DspToken> tokens = dsp_tokenize(substituted, file, ';', scratch);
  const auto syntax_error = [&] {
    push_dsp_error(state.diagnostics, file, line, "syntax error in preprocessor expression");
    return DspPreprocessorValue{};
  };
  // The token list always ends with Eof; an expression needs one more.
  if (scratch.error_count != 0 || tokens.size() <= 1) return syntax_error();
  DspParser parser(tokens, file, scratch);
  const auto expr = dsp_parse_expr(parser, 0);
  if (!expr) return syntax_error();
  const auto value = dsp_eval_expr(*expr, DspPreprocessorResolver(state));
  if (!value) {
    // The caller can silence this message but not the syntax error. The default value is returned
    // either way.
    if (report_undefined) push_dsp_error(state.diagnostics, file, line, "undefined symbol in preprocessor expression");
    return DspPreprocessorValue{};
  }
  return DspPreprocessorValue{true, *value};
}

}  // namespace vq::dsp_asm
