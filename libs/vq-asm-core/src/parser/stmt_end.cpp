/*
 * Decides what may follow a complete statement on its line and reads file path operands.
 * finish_statement steps over stray size suffixes, then either consumes the line end or reports
 * the leftover tokens and skips them. Apart from the direct newline or end-of-file case, the line
 * end is left for the caller, as is a closing brace under the brace rule.
 */
#include "vq/assembler/stmt_end.hpp"

#include <fmt/format.h>

#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;

bool brace_rule(const AsmParser& p) { return p.features.brace_blocks != 0; }

// Over every token up to the line end (and, under the brace rule, a '}'),
// which stays.
void skip_rest_of_line(AsmParser& p) {
  while (!p.at_line_end() && !(brace_rule(p) && p.kind() == K::RBrace)) p.advance();
}

// The byte before the token decides: after a space or tab the rest passes as a comment with a
// heuristic diagnostic, while a token glued to the operand is a syntax error. Both ways the rest
// of the line is skipped.
void trailing_token(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken& t = p.current();
  const bool after_blank = t.start > 0 && t.start < p.source.size() &&
                           (p.source[t.start - 1] == ' ' || p.source[t.start - 1] == '\t');
  if (after_blank) {
    push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, t.start, t.end,
                        "unexpected token after operand interpreted as trailing comment");
  } else {
    push_asm_error(sink, Cat::SyntaxError, p.file_name, t.start, t.end, "expected end of line");
  }
  skip_rest_of_line(p);
}

// UTF-8 continuation bytes have the form 10xxxxxx, so an offset on one of them lies inside a
// character. The end of the text counts as a boundary.
bool on_char_boundary(std::string_view text, std::uint32_t offset) {
  if (offset > text.size()) return false;
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace

void finish_statement(AsmParser& p, DiagnosticSink& sink) {
  // Loops only for backslash suffixes, so a run such as \W\L is consumed whole before the end of
  // the line is checked.
  for (;;) {
    const AsmToken& t = p.current();
    switch (t.kind) {
      case K::Backslash: {
        const AsmToken& n = p.peek(1);
        if (n.kind == K::Ident && n.text.size() == 1) {
          const char c = ascii_upper(n.text[0]);
          if (c == 'B' || c == 'L' || c == 'S' || c == 'W') {
            p.advance();
            p.advance();
            continue;
          }
        }
        trailing_token(p, sink);
        return;
      }
      case K::Newline:
      case K::Eof: p.advance(); return;
      case K::RBrace:
        if (brace_rule(p)) return;
        break;
      // A star begins a comment here, without a diagnostic.
      case K::Star: skip_rest_of_line(p); return;
      case K::Gt:
      case K::Lt:
        push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, t.start, t.end,
                            "unexpected '>'/'<' after statement; treating rest of line as comment");
        skip_rest_of_line(p);
        return;
      default: break;
    }
    // This has to run before trailing_token, which would find a digit and no blank before the
    // letter and report a plain syntax error.
    if (report_unlexed_numeric_local(p, sink)) {
      skip_rest_of_line(p);
      return;
    }
    trailing_token(p, sink);
    return;
  }
}

// Catches text like "1f" that was split into a number and a one-letter name. It only reports; the
// letter stays the current token and the caller has to skip it.
bool report_unlexed_numeric_local(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken& t = p.current();
  if (t.kind != K::Ident || t.text.size() != 1) return false;
  const char letter = t.text[0];
  if (letter != 'b' && letter != 'f' && letter != 'B' && letter != 'F') return false;
  // The zero test protects the read of the byte before the token.
  if (t.start == 0 || t.start > p.source.size() || !is_ascii_digit(static_cast<unsigned char>(p.source[t.start - 1]))) {
    return false;
  }
  // Walks back over the digits in the source: for "12f" the whole is "12f" and the literal "12".
  std::uint32_t first = t.start - 1;
  while (first > 0 && is_ascii_digit(static_cast<unsigned char>(p.source[first - 1]))) --first;
  const std::string_view whole = p.source.substr(first, t.end - first);
  const std::string_view digits = p.source.substr(first, t.start - first);
  push_asm_diagnostic_owned(
      sink, Cat::NumericLocalDialect, p.file_name, first, t.end,
      fmt::format("'{}' looks like a GAS numeric-local reference, but numeric locals are off in this dialect; the "
                  "value was read as literal {} and '{}' was ignored",
                  whole, digits, t.text));
  return true;
}

// Returns nullopt, with an error pushed, only when the line ends before a path. An empty view
// means that a comma stood in place of the path or that the source range was unusable.
std::optional<std::string_view> read_path_operand(AsmParser& p, DiagnosticSink& sink, std::string_view directive,
                                                  bool stop_at_comma) {
  const AsmToken t = p.current();
  if (t.kind == K::Str) {
    p.advance();
    return t.text;
  }
  if (p.at_line_end()) {
    push_asm_error_owned(sink, Cat::SyntaxError, p.file_name, t.start, t.end,
                         fmt::format("expected file path after {}", directive));
    return std::nullopt;
  }
  if (stop_at_comma && t.kind == K::Comma) return std::string_view{};
  std::uint32_t end = t.end;
  for (;;) {
    // Takes the end of the last token consumed, so blanks inside an unquoted path are kept, but
    // those before the comma or line end are not.
    end = p.current().end;
    p.advance();
    const K k = p.kind();
    if (k == K::Newline || k == K::Eof || (stop_at_comma && k == K::Comma)) break;
  }
  if (end <= t.start || !on_char_boundary(p.source, t.start) || !on_char_boundary(p.source, end)) {
    return std::string_view{};
  }
  return p.source.substr(t.start, end - t.start);
}

}  // namespace vq::assembler
