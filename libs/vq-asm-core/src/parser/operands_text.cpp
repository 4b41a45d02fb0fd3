/*
 * Reads the text-like operands of directives: symbol names and lists, symbol types and sizes,
 * repeat values, register equates and string assignments. The readers start at the parser's cursor
 * and move it past what they accept, so the order of calls must follow the order of the operands.
 * A name made of several tokens is recovered by cutting the source from the start of its first
 * token to the end of its last. Results of type string_view own nothing, so the text behind them
 * must outlive them. A failed read still returns an empty or default value, and callers here go on
 * building their statement from it.
 */
#include "vq/assembler/operands_text.hpp"

#include <fmt/format.h>

#include "vq/assembler/expr.hpp"
#include "vq/assembler/names.hpp"
#include "vq/assembler/operand.hpp"
#include "vq/assembler/strexpr.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;

void expected(AsmParser& p, DiagnosticSink& sink, const AsmToken& at, std::string_view message) {
  push_diagnostic(sink, diag_error(Cat::SyntaxError, p.file_name, at.start, at.end, message));
}

// Gives 0 while nothing has been consumed. The statement builders combine it with std::max and
// their own start, so a directive without operands gets an empty range instead of one that ends
// before it begins.
std::uint32_t previous_end(const AsmParser& p) { return p.cursor == 0 ? 0 : p.at(p.cursor - 1).end; }

// Offsets are compared, so even one blank separates two tokens: a token that ends at 5 touches one
// that starts at 5, but not one that starts at 6.
bool touches(const AsmToken& before, const AsmToken& after) { return after.start == before.end; }

// An empty or reversed range, or one that ends beyond the source, gives an empty view. The same
// checks keep start below the source size, so substr cannot throw.
std::string_view span(const AsmParser& p, std::uint32_t start, std::uint32_t end) {
  if (end <= start || end > p.source.size()) return {};
  return p.source.substr(start, end - start);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// A leading dot stays part of the name, as in .loop, because the cut starts at the dot token. On
// failure the result is empty and the offending token is left at the cursor, though a dot already
// read before it stays consumed.
std::string_view parse_symbol_name(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  if (t.kind == K::Ident) {
    p.advance();
    return t.text;
  }
  if (t.kind == K::Dot) {
    p.advance();
    if (p.kind() == K::Ident) {
      const AsmToken name = p.current();
      p.advance();
      return span(p, t.start, name.end);
    }
    expected(p, sink, p.current(), "expected symbol name");
    return {};
  }
  expected(p, sink, t, "expected identifier");
  return {};
}

// Leading and doubled commas are skipped, so "a,,b" gives two names, unlike parse_name_list, which
// reports the gap and keeps a place for it. An error ends the list, but the names read before it
// are still returned.
std::vector<std::string_view> parse_symbol_name_list(AsmParser& p, DiagnosticSink& sink) {
  std::vector<std::string_view> names;
  while (!p.at_line_end()) {
    if (p.kind() == K::Comma) {
      p.advance();
      continue;
    }
    const AsmToken t = p.current();
    if (t.kind == K::Ident) {
      p.advance();
      names.push_back(t.text);
    } else if (t.kind == K::Dot) {
      p.advance();
      if (p.kind() != K::Ident) {
        expected(p, sink, p.current(), "expected symbol name after '.'");
        break;
      }
      const AsmToken name = p.current();
      p.advance();
      names.push_back(span(p, t.start, name.end));
    } else {
      expected(p, sink, t, "expected symbol name");
      break;
    }
    // Without a comma the list is over, and whatever follows stays at the cursor for the caller.
    if (p.kind() != K::Comma) break;
    p.advance();
  }
  return names;
}

AsmStatement parse_name_list(AsmParser& p, DiagnosticSink& sink, std::uint8_t list_code) {
  const std::uint32_t start = p.current().start;
  // The remainder keeps the kind within the three consecutive codes 26 to 28; a list_code of 4,
  // for instance, gives 27. Those three enumerators must therefore stay adjacent and in the same
  // order.
  AsmStatement s(static_cast<StatementKindCode>(26 + (list_code % 3)), start, start);
  NameListPayload names;
  // An empty operand field gives a statement with no names and no diagnostic; without this test
  // the loop would report a missing identifier.
  if (!p.at_line_end()) {
    for (;;) {
      const AsmToken t = p.current();
      if (t.kind == K::Ident) {
        p.advance();
        names.names.push_back(t.text);
      } else if (t.kind == K::Int && p.kind_at(1) == K::Colon && p.kind_at(2) == K::Ident) {
        // For a number, a colon and an identifier, as in 3:foo, only foo is recorded. The name has
        // to be peeked before the three advances, since peek counts from the cursor.
        names.names.push_back(p.peek(2).text);
        p.advance();
        p.advance();
        p.advance();
      } else if (t.kind == K::MacroSpecial || t.kind == K::MacroArg) {
        p.advance();
        if (p.kind() == K::Ident && touches(t, p.current())) p.advance();
        names.names.push_back(t.kind == K::MacroSpecial ? std::string_view("\\@") : t.text.substr(0, 2));
      } else {
        expected(p, sink, t, "expected identifier");
        // An empty name holds the place of the bad entry so that later names keep their positions.
        // The bad token is not consumed, so the loop goes on only if it is a comma: "a,,b" gives
        // a, an empty name and b, with one diagnostic.
        names.names.emplace_back();
      }
      if (p.kind() != K::Comma) break;
      p.advance();
    }
  }
  s.payload = std::move(names);
  s.end = std::max(start, previous_end(p));
  return s;
}

// Commas are optional here: "a b,.c" gives three names. The first token that is no identifier,
// comma or dot ends the list without a diagnostic, and a dot with no identifier after it adds
// nothing. The names are owned strings because the dotted ones are built anew rather than cut from
// the source.
std::vector<std::string> parse_local_names(AsmParser& p) {
  std::vector<std::string> names;
  for (;;) {
    const AsmToken t = p.current();
    if (t.kind == K::Ident) {
      names.emplace_back(t.text);
      p.advance();
    } else if (t.kind == K::Comma) {
      p.advance();
    } else if (t.kind == K::Dot) {
      p.advance();
      if (p.kind() == K::Ident) {
        names.push_back(dot_prefixed(p.current().text));
        p.advance();
      }
    } else {
      return names;
    }
  }
}

// Joins identifiers and macro pieces that touch one another into one name, so a label such as
// foo\@ is returned whole, while "foo bar" stops after foo. The text is returned as written, with
// no macro substitution made here.
std::string_view parse_defined_symbol(AsmParser& p, DiagnosticSink& sink) {
  const auto glue = [](K k) { return k == K::Ident || k == K::MacroSpecial || k == K::MacroArg; };
  const AsmToken first = p.current();
  // The dot is accepted only if a name piece comes next, and first keeps pointing at it so that
  // the final cut includes it. A lone dot falls through to the error and is not consumed.
  if (first.kind == K::Dot && glue(p.kind_at(1))) {
    p.advance();
  } else if (!glue(first.kind)) {
    expected(p, sink, first, "expected identifier");
    return {};
  }
  AsmToken last = p.current();
  p.advance();
  // Comparing with the latest piece, not the first, lets the name grow by any number of touching
  // tokens.
  while (glue(p.kind()) && touches(last, p.current())) {
    last = p.current();
    p.advance();
  }
  return span(p, first.start, last.end);
}

// Identifiers and strings give their token text, and a bracketed name keeps its opening bracket.
// Any other kind of token gives an empty view and leaves the cursor where it was, with no
// diagnostic.
std::string_view parse_text_operand(AsmParser& p) {
  const AsmToken t = p.current();
  switch (t.kind) {
    case K::Ident:
    case K::Str: p.advance(); return t.text;
    case K::Int: {
      p.advance();
      // The way the constant was written decides: 'A' gives A, while 65 is consumed but gives an
      // empty view. The size test keeps a single quote character from counting as both the opening
      // and the closing one.
      const std::string_view src = token_source(p, t);
      if (src.size() >= 2 && src.front() == '\'' && src.back() == '\'') return src.substr(1, src.size() - 2);
      return {};
    }
    case K::LBracket: {
      p.advance();
      if (p.kind() == K::Dot) p.advance();
      if (p.kind() == K::Ident) p.advance();
      const AsmToken close = p.current();
      if (close.kind == K::RBracket) p.advance();
      return span(p, t.start, close.end);
    }
    default: return {};
  }
}

// A value runs up to the next comma and is cut from the source, so blanks inside it survive: "a b,
// c" gives "a b" and "c". Empty values are dropped, so the result can be shorter than the number
// of commas suggests.
std::vector<std::string_view> parse_irp_values(AsmParser& p) {
  std::vector<std::string_view> values;
  while (!p.at_line_end()) {
    if (p.kind() == K::Comma) {
      p.advance();
      continue;
    }
    const std::uint32_t start = p.current().start;
    std::uint32_t end = start;
    while (!p.at_line_end() && p.kind() != K::Comma) {
      end = p.current().end;
      p.advance();
    }
    const std::string_view value = trim(span(p, start, end));
    if (!value.empty()) values.push_back(value);
  }
  return values;
}

std::string_view parse_irpc_string(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  // An identifier or string token is the whole answer, and anything after it stays unread. Other
  // operands, such as 1+2, are taken as raw text up to the end of the line.
  if (t.kind == K::Ident || t.kind == K::Str) {
    p.advance();
    return t.text;
  }
  if (p.at_line_end()) {
    expected(p, sink, t, "expected string after IRPC sym,");
    return {};
  }
  std::uint32_t end = t.end;
  while (!p.at_line_end()) {
    end = p.current().end;
    p.advance();
  }
  return trim(span(p, t.start, end));
}

// Address registers are numbered from 8, so A3 gives 11, and the stack pointer's names give 15.
// The built-in spellings are tried before the alias table, so an alias cannot take over one of
// them.
std::uint8_t parse_register_equate(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  if (t.kind != K::Ident) {
    expected(p, sink, t, "expected register name after equr");
    return 0;
  }
  p.advance();
  const std::string_view n = t.text;
  if (const auto d = data_register_number(n)) return *d;
  if (n.size() == 2 && ascii_upper(n[0]) == 'A' && n[1] >= '0' && n[1] <= '7') {
    return static_cast<std::uint8_t>(8 + (n[1] - '0'));
  }
  if (is_stack_pointer_name(n)) return 15;
  if (n.size() == 2 && ascii_upper(n[0]) == 'R' && (n[1] == '8' || n[1] == '9')) {
    return static_cast<std::uint8_t>(n[1] - '0');
  }
  if (n.size() == 3 && ascii_upper(n[0]) == 'R' && n[1] == '1' && n[2] >= '0' && n[2] <= '5') {
    // R10 to R15 already carry their code in the name: R12 gives 10 + 2.
    return static_cast<std::uint8_t>(10 + (n[2] - '0'));
  }
  return lookup_register_alias(p, n).value_or(0);
}

AsmStatement parse_symbol_type(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  const std::string_view name = parse_symbol_name(p, sink);
  accept_kind(p, K::Comma);
  std::optional<std::string_view> word;
  const AsmToken t = p.current();
  if (t.kind == K::Ident) {
    // Both @function and function end up as the same word, because the at sign is dropped before
    // the comparison.
    word = t.text.starts_with('@') ? t.text.substr(1) : t.text;
    p.advance();
  } else if (t.kind == K::Str) {
    word = t.text;
    p.advance();
  } else if (t.kind == K::Hash) {
    p.advance();
    if (p.kind() == K::Ident) {
      word = p.current().text;
      p.advance();
    }
  } else {
    expected(p, sink, t, "expected @function or @object after .type");
  }
  // Type 0 stands both when the kind is missing and when its word is unknown; the two cases differ
  // only in their diagnostic. Letter case does not matter, so STT_FUNC and function both give 2.
  std::uint8_t type = 0;
  if (word) {
    const std::string lower = ascii_lowercase(*word);
    if (lower == "1" || lower == "object" || lower == "stt_object") {
      type = 1;
    } else if (lower == "2" || lower == "function" || lower == "stt_func") {
      type = 2;
    } else {
      const AsmToken& after = p.current();
      push_asm_diagnostic_owned(sink, Cat::SyntaxError, p.file_name, after.start, after.end,
                                fmt::format("unrecognised .type kind '{}', defaulting to STT_NOTYPE", *word));
    }
  }
  AsmStatement s(StatementKindCode::SymbolType, start, std::max(start, previous_end(p)));
  s.argument = type;
  s.payload = TextPayload{name};
  return s;
}

AsmStatement parse_symbol_size(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  const std::string_view name = parse_symbol_name(p, sink);
  accept_kind(p, K::Comma);
  ExprNode size = parse_expr(p, 0, sink);
  // The range is worked out after parse_expr has run, so that the statement covers its size
  // expression too.
  AsmStatement s(StatementKindCode::SymbolSize, start, std::max(start, previous_end(p)));
  s.payload = NamedValuePayload{name, std::move(size)};
  return s;
}

// Returns the operand both as written and as evaluated. Parts separated by commas are added to the
// first value in order, and a trailing comma is accepted.
std::pair<std::string_view, StringValue> parse_setstr_value(AsmParser& p, DiagnosticSink& sink) {
  const std::size_t first_token = p.cursor;
  const std::uint32_t start = p.current().start;
  StringValue value = parse_string_concat(p, nullptr, sink);
  while (p.kind() == K::Comma) {
    p.advance();
    if (p.at_line_end()) break;
    // Saved before the parse moves the cursor, so that append_string_checked gets the offset where
    // this part begins.
    const std::uint32_t at = p.current().start;
    append_string_checked(p, value, parse_string_concat(p, nullptr, sink), sink, at);
  }
  const std::string_view text = p.cursor > first_token ? span(p, start, previous_end(p)) : std::string_view{};
  return {text, std::move(value)};
}

// For a caller that has already read the left operand and now finds operators behind it. Level 0
// is the same one that parse_symbol_size gives to parse_expr.
ExprNode continue_expr(AsmParser& p, ExprNode left, DiagnosticSink& sink) {
  return parse_binary_operators(p, std::move(left), 0, sink);
}

ExprNode make_subtraction(ExprNode left, ExprNode right) {
  return ExprNode::binary(BinaryOp::Sub, std::move(left), std::move(right));
}

}  // namespace vq::assembler
