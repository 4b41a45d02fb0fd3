/*
 * Parses the operands of statements that define or lay out data: sections, data lists, reserved
 * space, strings, argument offsets, printing and binary includes. Most functions remember the
 * start offset, collect expressions into a payload while the cursor moves, then let operation
 * build a statement that ends at the last consumed token. Strings are broken up into one integer
 * expression per byte through push_bytes. Bad operands are reported to the sink and a statement is
 * still returned.
 */
#include "vq/assembler/operands_data.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vq/assembler/expr.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/stmt_end.hpp"
#include "vq/assembler/strexpr.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;
using S = StatementKindCode;

std::uint32_t previous_end(const AsmParser& p) { return p.cursor == 0 ? 0 : p.at(p.cursor - 1).end; }

AsmStatement operation(S kind, std::uint32_t start, const AsmParser& p) {
  // The end is not allowed to fall before the start, which would happen if no operand was
  // consumed.
  return AsmStatement(kind, start, std::max(start, previous_end(p)));
}

void expected_identifier(AsmParser& p, DiagnosticSink& sink, const AsmToken& at) {
  push_diagnostic(sink, diag_error(Cat::SyntaxError, p.file_name, at.start, at.end, "expected identifier"));
}

// A closing brace ends an operand list only when brace blocks are enabled; otherwise it is left to
// the expression parser.
bool closes_brace(const AsmParser& p) { return p.features.brace_blocks != 0 && p.kind() == K::RBrace; }

// The length test keeps a lone quote from counting as both the opening and the closing one.
bool quoted_in(std::string_view s, char q) { return s.size() >= 2 && s.front() == q && s.back() == q; }

// The byte values of one string, each an integer spanning its token; no
// more than a string value may hold.
void push_bytes(AsmParser& p, DiagnosticSink& sink, std::vector<ExprNode>& values, std::string_view bytes,
                const AsmToken& from) {
  if (bytes.size() > kMaxStringValueBytes) {
    push_asm_error(sink, Cat::ExprError, p.file_name, from.start, from.end, kStringValueCapMessage);
    bytes = bytes.substr(0, kMaxStringValueBytes);
  }
  // The cast matters where char is signed: byte 0xE9 becomes 233, not -23.
  for (char b : bytes) values.push_back(ExprNode::int_literal(static_cast<unsigned char>(b), from.start, from.end));
}

// A string operand of STRING, ASCIZ and ASCIIL: its bytes, the token consumed.
std::optional<std::string> string_operand(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  if (t.kind == K::Str) {
    p.advance();
    return string_literal_bytes(p, t.text, t.start, t.end, sink);
  }
  const std::string_view src = token_source(p, t);
  // A quoted constant can also arrive as an integer token, so the source text is checked for
  // quotes to tell it from a plain number. For other tokens nothing is consumed and the result is
  // empty.
  if (t.kind == K::Int && (quoted_in(src, '\'') || quoted_in(src, '"'))) {
    p.advance();
    return quoted_literal_bytes(src);
  }
  return std::nullopt;
}

ExprNode expression(AsmParser& p, DiagnosticSink& sink) { return parse_expr(p, 0, sink); }

}  // namespace

// Reads a name, then optional flags, type word and entry size, with a comma before each of those.
// A later field is looked for only if the comma before it was found. The argument records whether
// the directive was written with a dot.
AsmStatement parse_named_section(AsmParser& p, DiagnosticSink& sink, bool dotted) {
  const std::uint32_t start = p.current().start;
  NamedSectionPayload s;
  const AsmToken t = p.current();
  switch (t.kind) {
    case K::Ident:
    case K::Str:
      s.name = t.text;
      p.advance();
      break;
    // A number in place of the name is consumed, but the name stays at its default.
    case K::Int: p.advance(); break;
    case K::Dot:
      p.advance();
      if (p.kind() == K::Ident) {
        AsmToken last = p.current();
        p.advance();
        // Joins tokens that touch each other, so .text.foo-bar is taken as one name from the
        // source. The first gap ends the name.
        while ((p.kind() == K::Ident || p.kind() == K::Minus || p.kind() == K::Dot) && p.current().start == last.end) {
          last = p.current();
          p.advance();
        }
        s.name = p.source.substr(t.start, last.end - t.start);
      }
      break;
    case K::Newline:
    case K::Eof: break;
    default: expected_identifier(p, sink, t); break;
  }
  if (accept_kind(p, K::Comma)) {
    const AsmToken f = p.current();
    if (f.kind == K::Ident || f.kind == K::Str) {
      s.flags = f.text;
      p.advance();
    } else if (f.kind == K::Int) {
      p.advance();
      // Numeric flags 0, 1 and 2 map to code, data and bss; other numbers leave the flags empty.
      s.flags = f.value == 0 ? "code" : f.value == 1 ? "data" : f.value == 2 ? "bss" : "";
    } else if (f.kind == K::Minus) {
      p.advance();
      // Accepts -1 as another way to write data. The minus is consumed even when no 1 follows.
      if (p.kind() == K::Int && p.current().value == 1) {
        p.advance();
        s.flags = "data";
      }
    }
    if (accept_kind(p, K::Comma)) {
      if (p.kind() == K::Ident) {
        std::string_view word = p.current().text;
        // One leading @ or % is dropped, so @nobits and nobits are treated alike.
        if (!word.empty() && (word[0] == '@' || word[0] == '%')) word.remove_prefix(1);
        // Since the word is known to be one of these two, its first letter is enough to choose the
        // flag below. An unknown word stays unread, so the entry size is not reached.
        if (equals_ascii_nocase(word, "nobits") || equals_ascii_nocase(word, "progbits")) {
          (ascii_lower(word[0]) == 'n' ? s.nobits : s.progbits) = true;
          p.advance();
        }
      }
      if (accept_kind(p, K::Comma)) s.entry_size = expression(p, sink);
    }
  }
  AsmStatement st = operation(S::NamedSection, start, p);
  st.argument = dotted ? 1 : 0;
  st.payload = std::move(s);
  return st;
}

AsmStatement parse_data_list(AsmParser& p, DiagnosticSink& sink, std::uint8_t size) {
  const std::uint32_t start = p.current().start;
  ExprListPayload data;
  for (;;) {
    // Tested before each item, so an empty operand gives an empty list. A star where an item would
    // begin ends the list too.
    if (p.at_line_end() || p.kind() == K::Star || closes_brace(p)) break;
    const AsmToken t = p.current();
    bool bytes = false;
    if (t.kind == K::Str) {
      p.advance();
      push_bytes(p, sink, data.values, string_literal_bytes(p, t.text, t.start, t.end, sink), t);
      bytes = true;
    } else if (size == kSizeByte && t.kind == K::Int && quoted_in(token_source(p, t), '\'')) {
      const std::string b = quoted_literal_bytes(token_source(p, t));
      // In byte data 'ab' gives the two values 97 and 98. A single character goes to the
      // expression parser instead, so it can be part of a longer expression such as 'a'+1.
      if (b.size() > 1) {
        p.advance();
        push_bytes(p, sink, data.values, b, t);
        bytes = true;
      }
    }
    if (!bytes) data.values.push_back(expression(p, sink));
    if (p.kind() != K::Comma) break;
    // Looks past the comma before consuming it. A comma at the end of the list is accepted, and
    // the loop stops there without asking for another expression.
    const K after = p.kind_at(1);
    p.advance();
    if (after == K::Newline || after == K::Eof || (p.features.brace_blocks != 0 && after == K::RBrace)) break;
  }
  AsmStatement st = operation(S::Data, start, p);
  st.argument = size;
  st.payload = std::move(data);
  return st;
}

AsmStatement parse_reserve(AsmParser& p, DiagnosticSink& sink, std::uint8_t size) {
  const std::uint32_t start = p.current().start;
  ExprNode count = expression(p, sink);
  // The second operand is parsed to move the cursor past it, and to report errors in it, but its
  // value is dropped.
  if (accept_kind(p, K::Comma)) (void)expression(p, sink);
  AsmStatement st = operation(S::Reserve, start, p);
  st.argument = size;
  st.payload = ExprPayload{std::move(count)};
  return st;
}

// With one operand this reserves that many bytes. With two it becomes a Fill whose payload holds
// the first operand, a unit size of 1, then the second, so 8,255 gives 8, 1, 255.
AsmStatement parse_space(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  ExprNode a = expression(p, sink);
  if (!accept_kind(p, K::Comma)) {
    AsmStatement st = operation(S::Reserve, start, p);
    st.argument = kSizeByte;
    st.payload = ExprPayload{std::move(a)};
    return st;
  }
  ExprNode b = expression(p, sink);
  const AsmToken& after = p.current();
  AsmStatement st = operation(S::Fill, start, p);
  st.payload = FillValuesPayload{std::move(a), ExprNode::int_literal(1, after.start, after.end), std::move(b)};
  return st;
}

// Puts a zero after each string, so "Hi" gives 72, 105, 0 and two strings give two terminators.
AsmStatement parse_string_list(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  ExprListPayload data;
  for (;;) {
    const AsmToken t = p.current();
    const auto bytes = string_operand(p, sink);
    if (!bytes) {
      push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, t.start, t.end,
                          "expected string after .string/.asciz");
      // If the first operand is not a string, one zero stands in for it, so the list is not empty.
      // After at least one good string, nothing is added.
      if (data.values.empty()) data.values.push_back(ExprNode::int_literal(0, t.start, t.end));
      break;
    }
    push_bytes(p, sink, data.values, *bytes, t);
    data.values.push_back(ExprNode::int_literal(0, t.start, t.end));
    if (!accept_kind(p, K::Comma)) break;
  }
  AsmStatement st = operation(S::Data, start, p);
  st.argument = kSizeByte;
  st.payload = std::move(data);
  return st;
}

// Puts the length in front of each string and adds no terminator: "abc" gives 3, 97, 98, 99.
// Unlike parse_string_list, a bad first operand leaves the list empty.
AsmStatement parse_length_prefixed_strings(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  ExprListPayload data;
  for (;;) {
    const AsmToken t = p.current();
    const auto bytes = string_operand(p, sink);
    if (!bytes) {
      push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, t.start, t.end, "expected string after ASCIIL");
      break;
    }
    const auto length = static_cast<std::int64_t>(std::min<std::size_t>(bytes->size(), 255));
    data.values.push_back(ExprNode::int_literal(length, t.start, t.end));
    push_bytes(p, sink, data.values, *bytes, t);
    if (!accept_kind(p, K::Comma)) break;
  }
  AsmStatement st = operation(S::Data, start, p);
  st.argument = kSizeByte;
  st.payload = std::move(data);
  return st;
}

AsmStatement parse_initialised_data(AsmParser& p, DiagnosticSink& sink, std::uint8_t default_size) {
  const std::uint32_t start = p.current().start;
  InitPayload init;
  while (!p.at_line_end() && !closes_brace(p)) {
    std::uint32_t count = 1;
    if (accept_kind(p, K::Hash)) {
      const ExprNode c = expression(p, sink);
      // Only a literal can be used as the count, as expressions are not evaluated here; other
      // forms give 0.
      count = c.kind == ExprKind::IntLiteral ? static_cast<std::uint32_t>(c.int_value) : 0;
      // The result is ignored, so the comma between count and value is optional.
      accept_kind(p, K::Comma);
    }
    ExprNode value = expression(p, sink);
    std::uint8_t size = default_size;
    // The size can come as one token that carries its code, or as a dot and a letter. In the
    // second form any word other than b or l means word size, not default_size.
    if (p.kind() == K::Size) {
      size = p.current().aux;
      p.advance();
    } else if (p.kind() == K::Dot) {
      p.advance();
      if (p.kind() == K::Ident) {
        const std::string lower = ascii_lowercase(p.current().text);
        size = lower == "b" ? kSizeByte : lower == "l" ? kSizeLong : kSizeWord;
        p.advance();
      } else {
        expected_identifier(p, sink, p.current());
        size = kSizeWord;
      }
    }
    init.items.push_back(InitItem{count, size, std::move(value)});
    if (!accept_kind(p, K::Comma)) break;
  }
  AsmStatement st = operation(S::Init, start, p);
  st.argument = default_size;
  st.payload = std::move(init);
  return st;
}

// Assigns an offset to each named argument and returns them as equates. With a word argument a, a
// long argument b and the default offset, normal order gives a = 4 and b = 6. In reverse the last
// argument comes first: the total is 6, so a = 4 + 4 = 8 and b = 4 + 0 = 4.
AsmStatement parse_argument_offsets(AsmParser& p, DiagnosticSink& sink, bool reverse) {
  const std::uint32_t start = p.current().start;
  std::int64_t offset = 4;
  if (accept_kind(p, K::Hash)) {
    const ExprNode o = expression(p, sink);
    // An offset that is not a literal is consumed but leaves the default of 4 in place.
    if (o.kind == ExprKind::IntLiteral) offset = o.int_value;
    accept_kind(p, K::Comma);
  }
  struct Arg {
    std::string_view name;
    std::int64_t size = 2;
  };
  std::vector<Arg> args;
  while (!p.at_line_end()) {
    const AsmToken t = p.current();
    Arg a;
    if (t.kind == K::Ident) {
      a.name = t.text;
      p.advance();
    } else if (t.kind == K::Dot) {
      p.advance();
      if (p.kind() == K::Ident) {
        a.name = p.source.substr(t.start, p.current().end - t.start);
        p.advance();
      } else {
        expected_identifier(p, sink, p.current());
        a.name = p.source.substr(t.start, t.end - t.start);
      }
    } else {
      expected_identifier(p, sink, t);
    }
    if (p.kind() == K::Size) {
      const std::uint8_t code = p.current().aux;
      a.size = code == kSizeByte ? 1 : code == kSizeLong ? 4 : 2;
      p.advance();
    }
    const std::size_t dot = a.name.rfind('.');
    // The lexer may leave the size inside the name. It is cut off only when exactly one character
    // follows the last dot, so len.l becomes len with size 4.
    if (dot != std::string_view::npos && dot + 2 == a.name.size()) {
      const char suffix = ascii_lower(a.name[dot + 1]);
      a.size = suffix == 'b' ? 1 : suffix == 'l' ? 4 : 2;
      a.name = a.name.substr(0, dot);
    }
    args.push_back(a);
    if (!accept_kind(p, K::Comma)) break;
  }
  const AsmToken& end = p.current();
  BodyPayload body;
  // The equates are wrapped in a Repeat with a count of 1, because the function can return just
  // one statement.
  body.value = ExprNode::int_literal(1, end.start, end.end);
  std::int64_t running = offset;
  std::int64_t total = 0;
  // The full size must be known before the second loop, since reverse order counts down from it.
  for (const Arg& a : args) total += a.size;
  for (const Arg& a : args) {
    std::int64_t value = 0;
    if (reverse) {
      total -= a.size;
      value = offset + total;
    } else {
      value = running;
      running += a.size;
    }
    AsmStatement equ(S::Equate, end.start, end.end);
    equ.payload = NamedValuePayload{a.name, ExprNode::int_literal(value, end.start, end.end)};
    body.body.push_back(std::move(equ));
  }
  AsmStatement st = operation(S::Repeat, start, p);
  st.payload = std::move(body);
  return st;
}

// Accepts strings, plain expressions and expressions with a format in front, as in /x value. The
// second field of a PrintItem holds either the text of a string or the format name; an empty first
// field marks the string case.
AsmStatement parse_print_list(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  PrintPayload print;
  while (!p.at_line_end()) {
    const AsmToken t = p.current();
    if (t.kind == K::Str) {
      p.advance();
      print.items.push_back(PrintItem{std::nullopt, t.text});
    } else if (t.kind == K::Slash) {
      p.advance();
      std::string_view format;
      if (p.kind() == K::Ident) {
        format = p.current().text;
        p.advance();
      } else {
        expected_identifier(p, sink, p.current());
      }
      // Further formats after the first are checked for an identifier and consumed, but only the
      // first is kept.
      while (p.kind() == K::Slash) {
        p.advance();
        if (p.kind() == K::Ident) {
          p.advance();
        } else {
          expected_identifier(p, sink, p.current());
        }
      }
      print.items.push_back(PrintItem{expression(p, sink), format});
    } else {
      print.items.push_back(PrintItem{expression(p, sink), {}});
    }
    if (!accept_kind(p, K::Comma)) break;
  }
  AsmStatement st = operation(S::Print, start, p);
  st.payload = std::move(print);
  return st;
}

AsmStatement parse_binary_include(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  IncbinPayload inc;
  // If no path could be read, the file name is left empty and the remaining operands are still
  // parsed.
  inc.file = read_path_operand(p, sink, "INCBIN", true).value_or(std::string_view{});
  const auto operand = [&]() -> std::optional<ExprNode> {
    if (p.kind() != K::Comma) return std::nullopt;
    p.advance();
    // A comma with nothing behind it counts as a missing operand, not as an error.
    if (p.at_line_end()) return std::nullopt;
    return expression(p, sink);
  };
  inc.offset = operand();
  // The length is looked for only after an offset, so a single value behind the path is taken as
  // the offset.
  if (inc.offset) inc.length = operand();
  AsmStatement st = operation(S::Incbin, start, p);
  st.payload = std::move(inc);
  return st;
}

}  // namespace vq::assembler
