/*
 * Decides what kind of preprocessor line a text is and cuts out its arguments, without carrying
 * anything out. classify_line() first looks for an equ definition and confirms it with the
 * statement parser. Other lines go to classify_directive(), which tries keywords, then "name set"
 * and "name macro", then known macro names, and returns plain text if nothing fits. The order of
 * these tests settles which reading wins.
 */
#include "preprocess/internal.hpp"
#include "vq/dsp_asm/preprocess.hpp"
#include "vq/dsp_asm/statement.hpp"
#include "vq/dsp_asm/tables.hpp"

namespace vq::dsp_asm {

namespace {


// The byte length of a white-space character at the start of `s`, 0 for none.
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // Other ASCII characters stop here, and a multi-byte space needs at least two bytes.
  if (c < 0x80 || s.size() < 2) return 0;
  const auto c1 = static_cast<unsigned char>(s[1]);
  // UTF-8 forms of U+0085 and U+00A0.
  if (c == 0xC2 && (c1 == 0x85 || c1 == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  const auto c2 = static_cast<unsigned char>(s[2]);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;                 // U+1680
  // Covers U+2000 to U+200A, U+2028, U+2029 and U+202F.
  if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) return 3;
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;                 // U+205F
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;                 // U+3000
  return 0;
}

// Tries the last one, two and three bytes, and accepts a tail only if all of it is one space. A
// final 0xA0 byte is therefore cut only together with the 0xC2 before it, not when it ends some
// other character.
std::size_t space_at_back(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (space_at_front(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::string_view trim_front(std::string_view s) {
  while (const std::size_t n = space_at_front(s)) s.remove_prefix(n);
  return s;
}

// Moves the caller's view past the word. If no word starts there, the result is empty and the view
// is unchanged.
std::string_view take_ident(std::string_view& s) {
  if (s.empty() || !is_word_start(s[0])) return {};
  std::size_t n = 1;
  while (n < s.size() && is_word_char(s[n])) ++n;
  const std::string_view out = s.substr(0, n);
  s.remove_prefix(n);
  return out;
}

std::optional<DspIfTest> compare_form(std::string_view w) {
  if (w == "ifne") return DspIfTest::Ne;
  if (w == "ifeq") return DspIfTest::Eq;
  if (w == "ifgt") return DspIfTest::Gt;
  if (w == "iflt") return DspIfTest::Lt;
  if (w == "ifge") return DspIfTest::Ge;
  if (w == "ifle") return DspIfTest::Le;
  return std::nullopt;
}

// "set" or "macro" as the word after a name.
std::optional<DspLineKind> second_word(std::string_view name, std::string_view rest) {
  // The view was passed by value, so a failed match costs the caller nothing.
  rest = trim_front(rest);
  const std::string_view w2 = take_ident(rest);
  if (w2.empty()) return std::nullopt;
  const std::string lower = dsp_lower(w2);
  if (lower == "set") return DspLineSet{std::string(name), std::string(dsp_trim(rest))};
  if (lower == "macro") return DspLineMacroDef{std::string(name), parse_macro_params(rest)};
  return std::nullopt;
}

}  // namespace

std::string_view dsp_trim(std::string_view text) {
  text = trim_front(text);
  while (const std::size_t n = space_at_back(text)) text.remove_suffix(n);
  return text;
}

std::string dsp_include_argument(std::string_view text) {
  const std::string_view t = dsp_trim(text);
  // Quotes are removed only as a matching pair, and the length test keeps a lone quote mark from
  // counting as both ends.
  if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front()) {
    return std::string(t.substr(1, t.size() - 2));
  }
  return std::string(t);
}

// Both parts of the result point into the given text, and the remainder keeps its leading spaces.
std::optional<DspLeadingIdentifier> parse_leading_identifier(std::string_view text) {
  text = trim_front(text);
  const std::string_view ident = take_ident(text);
  if (ident.empty()) return std::nullopt;
  return DspLeadingIdentifier{ident, text};
}

// Empty pieces are skipped: "a,,b=1" gives a without a default and b with the default "1".
std::vector<DspMacroParam> parse_macro_params(std::string_view text) {
  std::vector<DspMacroParam> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece = dsp_trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (!piece.empty()) {
      // Only the first '=' separates name and default, so a default may contain further ones.
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        out.push_back(DspMacroParam{std::string(piece), std::nullopt});
      } else {
        out.push_back(DspMacroParam{std::string(dsp_trim(piece.substr(0, eq))), std::string(dsp_trim(piece.substr(eq + 1)))});
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Unlike parameters, empty arguments are kept because their position counts: "(a,b),,c" gives
// "(a,b)", an empty string and "c". Blank text gives no arguments at all.
std::vector<std::string> split_macro_args(std::string_view text) {
  text = dsp_trim(text);
  std::vector<std::string> out;
  if (text.empty()) return out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')') --depth;
    // Commas inside parentheses do not split. Testing for zero or less lets later commas still
    // split after a stray ')'.
    if (text[i] == ',' && depth <= 0) {
      out.emplace_back(dsp_trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.emplace_back(dsp_trim(text.substr(start)));
  return out;
}

// Keywords match in any case and come before the macro table, so a macro named like one of them is
// not called through this function.
DspLineKind classify_directive(std::string_view text, const std::map<std::string, DspMacro>& macros) {
  std::string_view rest = dsp_trim(text);
  const std::string_view w1 = take_ident(rest);
  if (w1.empty()) return DspLineText{};
  const std::string lower = dsp_lower(w1);
  if (lower == "if") return DspLineIf{std::string(dsp_trim(rest))};
  if (lower == "dup") return DspLineDup{std::string(dsp_trim(rest))};
  if (const auto test = compare_form(lower)) return DspLineIfCmp{*test, std::string(dsp_trim(rest))};
  if (lower == "else") return DspLineElse{};
  if (lower == "endc" || lower == "endif") return DspLineEndif{};
  // Returned at once, so that endm cannot be taken for a name or a macro call below.
  if (lower == "endm") return DspLineText{};
  if (lower == "include") return DspLineInclude{dsp_include_argument(rest)};
  if (lower == "undef") {
    std::string_view r = trim_front(rest);
    // Without a name the line is no error here; it falls through to the later tests.
    if (const std::string_view name = take_ident(r); !name.empty()) return DspLineUndef{std::string(name)};
  }
  if (lower == "define") {
    std::string_view r = trim_front(rest);
    if (const std::string_view name = take_ident(r); !name.empty()) {
      return DspLineDefine{std::string(name), dsp_include_argument(r)};
    }
  }
  if (lower == "dsp_import_struct") {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece is closed too; the end test
    // comes first and prevents a read there.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
      if (i == rest.size() || rest[i] == ',' || rest[i] == ' ' || rest[i] == '\t') {
        const std::string_view piece = dsp_trim(rest.substr(start, i - start));
        if (!piece.empty()) pieces.push_back(piece);
        start = i + 1;
      }
    }
    // Pieces after the second are ignored.
    if (pieces.size() >= 2) return DspLineStructImport{std::string(pieces[0]), std::string(pieces[1])};
  }
  // Comes before the macro lookup, so "FOO set 1" is an assignment even if a macro FOO exists.
  if (auto k = second_word(w1, rest)) return std::move(*k);
  {
    std::string_view r = trim_front(rest);
    if (r.starts_with(':')) {
      r.remove_prefix(1);
      if (auto k = second_word(w1, r)) return std::move(*k);
    }
  }
  if (!macros.empty()) {
    // Macro names are matched with their exact case, unlike the keywords.
    if (macros.contains(std::string(w1))) return DspLineMacroCall{std::nullopt, std::string(w1), split_macro_args(rest)};
    std::string_view r = trim_front(rest);
    if (r.starts_with(':')) r = trim_front(r.substr(1));
    const std::string_view w2 = take_ident(r);
    // The first word is then a label: "LOOP: COPY a,b" calls COPY with the label LOOP and the
    // arguments a and b.
    if (!w2.empty() && macros.contains(std::string(w2))) {
      return DspLineMacroCall{std::string(w1), std::string(w2), split_macro_args(r)};
    }
  }
  return DspLineText{};
}

DspLineKind classify_line(const DspPreprocessorState& state, std::string_view text) {
  {
    std::string_view r = trim_front(text);
    const std::string_view first = take_ident(r);
    // If a macro bears the name equ in this very spelling, the line is a call and not a
    // definition. A colon after the word makes it a label, so that case goes on below.
    if (dsp_lower(first) == "equ" && state.macros.contains(std::string(first)) && !trim_front(r).starts_with(':')) {
      return classify_directive(text, state.macros);
    }
  }
  std::string_view t = dsp_trim(text);
  while (t.starts_with('.')) t.remove_prefix(1);
  t = trim_front(t);
  const std::string_view w1 = take_ident(t);
  if (w1.empty()) return classify_directive(text, state.macros);
  std::string_view r = trim_front(t);
  while (r.starts_with(':')) r.remove_prefix(1);
  r = trim_front(r);
  std::string_view after = r;
  // This quick text test keeps the full parser away from lines that cannot be definitions.
  const bool candidate = dsp_lower(w1) == "equ" || r.starts_with('=') || dsp_lower(take_ident(after)) == "equ";
  if (!candidate) return classify_directive(text, state.macros);
  const std::string substituted = substitute_def_calls(state, text);
  DspDiagnosticSink scratch;
  auto statements = dsp_parse_source(substituted, "", scratch);
  // Only a single labelled statement without errors is trusted as a definition. Otherwise the
  // scratch messages vanish and the line is classified from its original text.
  if (scratch.error_count == 0 && statements.size() == 1 && statements[0].label) {
    if (auto* equ = std::get_if<DspStmtEqu>(&statements[0].kind)) {
      return DspLineEqu{*statements[0].label, std::move(equ->value)};
    }
  }
  return classify_directive(text, state.macros);
}

}  // namespace vq::dsp_asm
