/*
 * Evaluates string expressions into values that are either bytes or a list of items.
 * parse_string_concat handles '+', parse_string_term the ':' operators, and parse_string_primary
 * literals, names, lists and parentheses, calling back into the sum for grouped text. Variables
 * come from the shared SETSTR state, which is locked for each lookup. Names and numeric
 * expressions met on the way are recorded if the parser has string_references set, and
 * eval_string_text runs the whole path from source text to result.
 */
#include "vq/assembler/strexpr.hpp"

#include <fmt/format.h>

#include "vq/assembler/eval.hpp"
#include "vq/assembler/expr.hpp"
#include "vq/assembler/names.hpp"
#include "vq/atari_text/st_charset.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;

bool is_line_end(K k) { return k == K::Newline || k == K::Eof; }

// The length test keeps a single quote character from counting as both the opening and the closing
// one.
bool quoted(std::string_view s) {
  return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

bool begins_with_quote(std::string_view s) { return !s.empty() && (s.front() == '"' || s.front() == '\''); }

// One UTF-8 character at `i`: its code point and length, or none for a
// byte that starts no valid character.
struct Utf8Char {
  char32_t cp = 0;
  std::size_t len = 1;
  bool valid = false;
};

// The caller must ensure that i is inside s. Bytes C3 A4 give (3 << 6) | 0x24 = 0xE4 with length
// 2; a truncated or malformed sequence gives the first byte with length 1 and valid unset.
Utf8Char decode_utf8(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1, true};
  std::size_t len = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1Fu;
  else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0Fu;
  else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07u;
  else return {c, 1, false};
  if (i + len > s.size()) return {c, 1, false};
  for (std::size_t k = 1; k < len; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return {c, 1, false};
    cp = (cp << 6) | (d & 0x3Fu);
  }
  // Rejects forms longer than needed, such as C0 80 for zero, as well as surrogates and values
  // beyond the Unicode range.
  const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {c, 1, false};
  return {cp, len, true};
}

// One character of `rest` through encode_atari_char; a byte that starts no
// character stays as it is.
void encode_next_char(std::string& out, std::string_view& rest) {
  const Utf8Char ch = decode_utf8(rest, 0);
  if (!ch.valid) {
    out.push_back(rest[0]);
    rest.remove_prefix(1);
    return;
  }
  // The character is removed first, because encode_atari_char looks at what follows and may
  // consume a second character.
  rest.remove_prefix(ch.len);
  encode_atari_char(out, ch.cp, rest);
}

// Every character of `text` through encode_atari_char; bytes that are no
// character stay as they are.
std::string encode_atari_text_chars(std::string_view text) {
  std::string out;
  std::string_view rest = text;
  while (!rest.empty()) encode_next_char(out, rest);
  return out;
}

std::string_view strip_single_quotes(std::string_view text) {
  if (text.size() > 1 && text.front() == '\'' && text.back() == '\'') return text.substr(1, text.size() - 2);
  return text;
}

// A character literal of the EasyRider dialect.
std::string easyrider_literal_bytes(std::string_view text) {
  std::string_view rest = strip_single_quotes(text);
  std::string out;
  while (!rest.empty()) {
    if (rest[0] == '\\') {
      // A backslash at the very end has nothing to escape and stands for itself.
      if (rest.size() == 1) {
        out.push_back('\\');
        break;
      }
      const auto after = static_cast<unsigned char>(rest[1]);
      // Only an ASCII character can be escaped. Before a multi-byte character just the backslash
      // is written, and the next turn decodes that character whole instead of splitting it.
      if (after < 0x80) {
        out.append(decode_electric_escape(static_cast<char>(after)).view());
        rest.remove_prefix(2);
      } else {
        out.push_back('\\');
        rest.remove_prefix(1);
      }
      continue;
    }
    // A doubled quote inside the literal stands for one quote.
    if (rest.size() >= 2 && rest[0] == '\'' && rest[1] == '\'') {
      out.push_back('\'');
      rest.remove_prefix(2);
      continue;
    }
    encode_next_char(out, rest);
  }
  return out;
}

std::string decimal(std::int64_t v) { return fmt::format("{}", v); }

void record_name(AsmParser& p, std::string name) {
  if (p.string_references) p.string_references->names.push_back(std::move(name));
}

void record_expression(AsmParser& p, const ExprNode& e) {
  if (p.string_references) p.string_references->expressions.push_back(clone_expr_node(e));
}

// The value a variable name stands for: a string variable's value, a
// numeric variable's decimal text, or the name itself.
StringValue variable_value(AsmParser& p, std::string_view name) {
  // The guard lives until the function returns, so the value is copied out while the state is
  // still locked. String variables win over numeric ones of the same name.
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  if (const StringValue* v = lookup_string_var(guard.tables(), name, p.scope)) return *v;
  if (const auto n = lookup_numeric_var(guard.tables(), name, p.scope)) return StringValue::from_bytes(decimal(*n));
  return StringValue::from_bytes(std::string(name));
}

bool is_string_variable(AsmParser& p, std::string_view name) {
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  return lookup_string_var(guard.tables(), name, p.scope) != nullptr;
}

// The end of the last consumed token, or 0 at the start. Error spans take the larger of this and
// their start, so they do not run backwards.
std::uint32_t previous_end(const AsmParser& p) { return p.cursor == 0 ? 0 : p.at(p.cursor - 1).end; }

// Once the list is full, the item is dropped with an error and the list stays as it is, so parsing
// can carry on.
void push_element(AsmParser& p, std::vector<std::string>& items, std::string item, DiagnosticSink& sink,
                  std::uint32_t start) {
  if (items.size() >= kMaxStringValueItems) {
    push_asm_error(sink, Cat::ExprError, p.file_name, start, std::max(start, previous_end(p)),
                   kStringValueCapMessage);
    return;
  }
  items.push_back(std::move(item));
}

// The elements a sum adds to a list: a list's own, or a byte string's text.
void add_elements(AsmParser& p, std::vector<std::string>& items, StringValue v, DiagnosticSink& sink,
                  std::uint32_t start) {
  if (v.is_list()) {
    for (std::string& s : v.items) push_element(p, items, std::move(s), sink, start);
  } else {
    push_element(p, items, string_value_text(v), sink, start);
  }
}

// Expects the cursor on '['. If no name follows, an error is pushed and evaluation goes on with an
// empty name.
StringValue bracket_reference(AsmParser& p, DiagnosticSink& sink) {
  p.advance();
  std::string name;
  if (p.kind() == K::Ident) {
    name = std::string(p.current().text);
    p.advance();
  } else if (p.kind() == K::Dot && p.kind_at(1) == K::Ident) {
    name = dot_prefixed(p.peek(1).text);
    p.advance();
    p.advance();
  } else {
    push_asm_error(sink, Cat::SyntaxError, p.file_name, p.current().start, p.current().end, "expected identifier");
  }
  accept_kind(p, K::RBracket);
  // Recorded before the lookup, so names that have no value yet are reported to the caller as
  // well.
  record_name(p, name);
  return variable_value(p, name);
}

// Operators that mark a parenthesis as arithmetic. Plus, colon and comma are left out because they
// also have a meaning between strings.
bool is_top_level_operator(K k) {
  switch (k) {
    case K::Minus:
    case K::Star:
    case K::Slash:
    case K::Percent:
    case K::Amp:
    case K::Pipe:
    case K::Caret:
    case K::Shl:
    case K::Shr:
    case K::Ge:
    case K::Le:
    case K::Eq:
    case K::Gt:
    case K::Lt: return true;
    default: return false;
  }
}

// What a look ahead over a parenthesis found, used to choose between a string reading and a
// numeric one.
struct ParenScan {
  bool matched = false;
  // Set by something that suggests text: a string or quoted literal, a colon, a bracket, a known
  // string variable or "$(".
  bool evidence = false;
  // Set by an arithmetic operator directly inside the outer pair, not in a nested one.
  bool top_operator = false;
  // Set when a number token was written as a quoted character; a numeric result may then turn back
  // into a character.
  bool quoted_int = false;
  std::size_t close = 0;  // index of the matching ')'
};

// Expects the cursor on '(' and does not move it. The scan stops at the line end, leaving matched
// false if the parenthesis is still open there.
ParenScan scan_parenthesis(AsmParser& p) {
  ParenScan s;
  int depth = 0;
  for (std::size_t i = p.cursor; i < p.tokens.size(); ++i) {
    const AsmToken& t = p.tokens[i];
    if (is_line_end(t.kind)) return s;
    if (t.kind == K::LParen) ++depth;
    if (t.kind == K::RParen && --depth == 0) {
      s.matched = true;
      s.close = i;
      return s;
    }
    if (i == p.cursor) continue;
    switch (t.kind) {
      case K::Ident:
        // Once evidence is found, further names skip the lookup and its lock.
        if (!s.evidence && is_string_variable(p, t.text)) s.evidence = true;
        break;
      case K::Int:
        if (begins_with_quote(token_source(p, t))) s.evidence = s.quoted_int = true;
        break;
      case K::Str:
      case K::Colon:
      case K::LBracket: s.evidence = true; break;
      case K::Dollar:
        // The parenthesis must touch the dollar sign; with a blank between them this is not taken
        // as a list.
        if (p.at(i + 1).kind == K::LParen && p.at(i + 1).start == t.end) s.evidence = true;
        break;
      default: break;
    }
    // In (x:(2*3)) the star sits at depth 2 and does not count, so the outer pair can still be
    // read as a string.
    if (depth == 1 && is_top_level_operator(t.kind)) s.top_operator = true;
  }
  return s;
}

}  // namespace

// If a limit is exceeded, target keeps its old value and an error covers the text from start to
// the last consumed token.
void append_string_checked(AsmParser& p, StringValue& target, StringValue piece, DiagnosticSink& sink,
                    std::uint32_t start) {
  if (!string_value_append(target, std::move(piece))) {
    push_asm_error(sink, Cat::ExprError, p.file_name, start, std::max(start, previous_end(p)),
                   kStringValueCapMessage);
  }
}

// Position i in the table stands for byte 0x80 + i, so a match at index 5 gives 0x85.
std::optional<std::uint8_t> atari_byte_of(char32_t cp) {
  for (std::size_t i = 0; i < atari_text::atari_st_high_half.size(); ++i) {
    if (atari_text::atari_st_high_half[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

void encode_atari_char(std::string& bytes, char32_t cp, std::string_view& rest) {
  if (cp < 0x80) {
    bytes.push_back(static_cast<char>(cp));
    return;
  }
  // U+E000 works as an escape mark. Followed by U+E080 to U+E0FF it yields the low byte, so U+E085
  // gives 0x85; doubled, it yields one U+E000 in UTF-8. A lone mark falls through and is treated
  // like other characters.
  if (cp == 0xE000 && !rest.empty()) {
    const Utf8Char next = decode_utf8(rest, 0);
    if (next.valid && next.cp >= 0xE080 && next.cp <= 0xE0FF) {
      bytes.push_back(static_cast<char>(next.cp & 0xFF));
      rest.remove_prefix(next.len);
      return;
    }
    if (next.valid && next.cp == 0xE000) {
      vq::append_utf8(bytes, 0xE000);
      rest.remove_prefix(next.len);
      return;
    }
  }
  if (const auto b = atari_byte_of(cp)) {
    bytes.push_back(static_cast<char>(*b));
    return;
  }
  // A character without an Atari byte is kept as UTF-8 and so may take up several bytes.
  vq::append_utf8(bytes, cp);
}

// Works on bytes after the conversion from source text, then resolves doubled quotes and backslash
// escapes: 'it''s' gives it's. A trailing backslash has no partner and is copied.
std::string quoted_literal_bytes(std::string_view text) {
  const std::string raw = source_text_to_byte_string(strip_single_quotes(text));
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\'' && i + 1 < raw.size() && raw[i + 1] == '\'') {
      out.push_back('\'');
      ++i;
    } else if (raw[i] == '\\' && i + 1 < raw.size()) {
      out.append(decode_electric_escape(raw[i + 1]).view());
      ++i;
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

AsmParser parser_with_scope(AsmParser parser, std::string_view scope) {
  parser.scope = std::string(scope);
  return parser;
}

// Finds the dialect whose feature row equals the given one. The settings that options may change
// are copied into the row first, or a changed option would keep its own dialect from matching.
// Without a match the GAS rule decides between Gas and Vasm.
AsmDialect dialect_of_features(const DialectFeatures& features) {
  DialectFeatures f = features;
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    DialectFeatures row = dialect_features(static_cast<AsmDialect>(d));
    // The bytes that assembler options may change take no part.
    row.gas_syntax = f.gas_syntax;
    row.strict_dialect = f.strict_dialect;
    row.numeric_local_setting = f.numeric_local_setting;
    if (row == f) return static_cast<AsmDialect>(d);
  }
  return f.gas_rule != 0 ? AsmDialect::Gas : AsmDialect::Vasm;
}

// Falls back in steps: the decimal value if the expression can be evaluated now, else the bare
// name, with a leading dot for a local one, else "0". An undefined name thus survives as text.
std::string expr_to_string(AsmParser& p, const ExprNode& e, const EvalContext* context, DiagnosticSink& sink) {
  if (const auto v = eval_expr_at_parse(p, e, context, sink)) return decimal(*v);
  if (e.kind == ExprKind::GlobalName) return std::string(e.name);
  if (e.kind == ExprKind::LocalName) {
    return (!e.name.empty() && e.name[0] == '.') ? std::string(e.name) : dot_prefixed(e.name);
  }
  return "0";
}

StringValue parse_string_primary(AsmParser& p, const EvalContext* context, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  const bool easyrider = p.features.easyrider != 0;
  switch (t.kind) {
    case K::Ident:
      p.advance();
      record_name(p, std::string(t.text));
      return variable_value(p, t.text);
    case K::Int: {
      p.advance();
      const std::string_view src = token_source(p, t);
      // A quoted character arrives as a number token, so the source text has to show how it was
      // written. Other numbers become decimal text and lose their written base.
      if (quoted(src)) {
        return StringValue::from_bytes(easyrider ? easyrider_literal_bytes(src) : quoted_literal_bytes(src));
      }
      return StringValue::from_bytes(fmt::format("{}", t.value));
    }
    case K::Str:
      p.advance();
      return StringValue::from_bytes(easyrider ? encode_atari_text_chars(t.text)
                                               : string_literal_bytes(p, t.text, t.start, t.end, sink));
    case K::Dollar: {
      p.advance();
      // A dollar sign without a parenthesis gives an empty value; only the sign itself is
      // consumed.
      if (p.kind() != K::LParen) return StringValue{};
      p.advance();
      if (p.kind() == K::RParen) {
        p.advance();
        return StringValue::from_list({});
      }
      std::vector<std::string> items;
      while (p.kind() != K::RParen && !p.at_line_end()) {
        const AsmToken& item = p.current();
        const std::uint32_t start = item.start;
        // Literals stay text, bracket references bring in a list's own items, and the rest is read
        // as a numeric expression. With L holding X and Y, $(1+2,"A",[L]) gives the items 3, A, X
        // and Y.
        if (item.kind == K::Str || (item.kind == K::Int && quoted(token_source(p, item)))) {
          push_element(p, items, string_value_text(parse_string_primary(p, context, sink)), sink, start);
        } else if (item.kind == K::LBracket) {
          add_elements(p, items, bracket_reference(p, sink), sink, start);
        } else {
          const ExprNode e = parse_expr(p, 0, sink);
          record_expression(p, e);
          push_element(p, items, expr_to_string(p, e, context, sink), sink, start);
        }
        if (!accept_kind(p, K::Comma)) break;
      }
      accept_kind(p, K::RParen);
      return StringValue::from_list(std::move(items));
    }
    case K::LParen: {
      const ParenScan scan = scan_parenthesis(p);
      const K after = scan.matched ? p.at(scan.close + 1).kind : K::Eof;
      // Read as a string only with evidence and no arithmetic inside or right after it. ("AB":1)
      // is a string, while ("A"*2) and ("A")*2 go to the numeric parser.
      if (scan.matched && scan.evidence && !scan.top_operator && !is_top_level_operator(after)) {
        p.advance();
        StringValue first = parse_string_concat(p, context, sink);
        // Without a comma the parentheses only group, and the value keeps its form instead of
        // becoming a one-item list.
        if (p.kind() != K::Comma) {
          accept_kind(p, K::RParen);
          return first;
        }
        std::vector<std::string> items;
        add_elements(p, items, std::move(first), sink, t.start);
        while (accept_kind(p, K::Comma)) {
          // Allows a trailing comma: ("A",) is a list of one item.
          if (p.kind() == K::RParen || p.at_line_end()) break;
          const std::uint32_t start = p.current().start;
          add_elements(p, items, parse_string_concat(p, context, sink), sink, start);
        }
        accept_kind(p, K::RParen);
        return StringValue::from_list(std::move(items));
      }
      const ExprNode e = parse_primary(p, sink);
      record_expression(p, e);
      // Arithmetic on a quoted character gives a character again: ('B'-1) is 65 and yields the
      // single byte A. From 256 up the number is written in decimal; zero, negative or unknown
      // results give an empty value.
      if (scan.quoted_int) {
        const auto v = eval_expr_at_parse(p, e, context, sink);
        if (v && *v >= 1 && *v <= 255) return StringValue::from_bytes(std::string(1, static_cast<char>(*v)));
        if (v && *v >= 256) return StringValue::from_bytes(expr_to_string(p, e, context, sink));
        return StringValue{};
      }
      return StringValue::from_bytes(expr_to_string(p, e, context, sink));
    }
    case K::LBracket: return bracket_reference(p, sink);
    default: {
      const ExprNode e = parse_expr(p, 0, sink);
      record_expression(p, e);
      return StringValue::from_bytes(expr_to_string(p, e, context, sink));
    }
  }
}

// Works from left to right, each result becoming the left side of the next colon. The meaning
// depends on the number of colons and on which side is a list or reads as an integer; what fits no
// rule is joined as text.
StringValue parse_string_term(AsmParser& p, const EvalContext* context, DiagnosticSink& sink) {
  StringValue left = parse_string_primary(p, context, sink);
  while (p.kind() == K::Colon) {
    const std::uint32_t start = p.current().start;
    int colons = 0;
    while (p.kind() == K::Colon) {
      p.advance();
      ++colons;
    }
    StringValue right = parse_string_primary(p, context, sink);
    if (colons >= 2 && right.is_list()) {
      if (left.is_list()) {
        // Searches the right list for the first item of the left one, ignoring blanks at the ends
        // and letter case. The result counts from 1, with 0 for not found: $("b")::$("A","B")
        // gives 2.
        std::int64_t position = 0;
        if (!left.items.empty() && !right.items.empty()) {
          const auto trim = [](std::string_view s) {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
            return s;
          };
          const std::string_view wanted = trim(left.items[0]);
          if (!wanted.empty()) {
            for (std::size_t i = 0; i < right.items.size(); ++i) {
              if (equals_ascii_nocase(trim(right.items[i]), wanted)) {
                position = static_cast<std::int64_t>(i) + 1;
                break;
              }
            }
          }
        }
        left = StringValue::from_bytes(decimal(position));
      } else {
        // An integer before the double colon picks an item counted from 1: 2::$("A","B") gives a
        // list holding just B. Text that is no integer or lies out of range gives an empty list.
        const auto k = text_integer_reading(left.bytes);
        if (k && *k >= 1 && static_cast<std::uint64_t>(*k) <= right.items.size()) {
          left = StringValue::from_list({std::move(right.items[static_cast<std::size_t>(*k - 1)])});
        } else {
          left = StringValue::from_list({});
        }
      }
      continue;
    }
    // An integer on the left asks for a byte of the right side, counted from 1, as a decimal
    // number: 2:"ABC" gives 66. This test comes first, so it wins when both sides read as
    // integers.
    if (colons == 1 && !left.is_list()) {
      if (const auto position = text_integer_reading(left.bytes)) {
        left = StringValue::from_bytes(decimal(string_value_byte_at(right, *position)));
        continue;
      }
    }
    // An integer on the right picks from the left side, counted from 0: "ABC":1 gives B. An index
    // out of range gives an empty value.
    if (colons == 1 && !right.is_list()) {
      if (const auto k = text_integer_reading(right.bytes)) {
        left = string_value_item(left, *k).value_or(StringValue{});
        continue;
      }
    }
    append_string_checked(p, left, std::move(right), sink, start);
  }
  return left;
}

// The sum begins as an empty byte value, which string_value_append drops when the first term is a
// list. Limit errors point back to the first token of the sum.
StringValue parse_string_concat(AsmParser& p, const EvalContext* context, DiagnosticSink& sink) {
  StringValue sum;
  const std::uint32_t start = p.current().start;
  append_string_checked(p, sum, parse_string_term(p, context, sink), sink, start);
  while (p.kind() == K::Plus) {
    p.advance();
    append_string_checked(p, sum, parse_string_term(p, context, sink), sink, start);
  }
  return sum;
}

// Lexes the text and evaluates it against the given state and scope. Pieces separated by commas
// are appended to one value, so "A","B" gives the bytes AB, while lists are merged.
StringEvaluation eval_string_text(std::string_view text, std::string_view file_name, AsmDialect dialect,
                                  const MacroSnapshot& macros, SetstrRef state, std::string_view scope,
                                  const EvalContext* context, DiagnosticSink& sink) {
  const FrontendOptions options = frontend_options_for_dialect(dialect);
  AsmLexer lexer(text, file_name, options.lexer);
  std::vector<AsmToken> tokens = scan_all_tokens(lexer, sink);
  AsmParser p = parser_with_scope(
      parser_with_setstr(new_parser(std::move(tokens), file_name, text, options.features, {}, macros), state),
      scope);
  // Switches recording on; without it record_name and record_expression do nothing.
  p.string_references.emplace();
  StringValue value = parse_string_concat(p, context, sink);
  while (p.kind() == K::Comma) {
    p.advance();
    // A comma at the end of the line adds nothing.
    if (p.at_line_end()) break;
    const std::uint32_t start = p.current().start;
    append_string_checked(p, value, parse_string_concat(p, context, sink), sink, start);
  }
  // Checked after evaluation, since the flag is raised by the locks taken during the lookups.
  // Taking it also clears it, so one sighting is reported once.
  if (take_setstr_poisoning(*p.setstr)) {
    push_diagnostic(sink, diag_error(Cat::None, file_name, 0, 0, "internal: SETSTR state lock was poisoned"));
  }
  StringEvaluation out;
  out.value = std::move(value);
  out.names = std::move(p.string_references->names);
  out.expressions = std::move(p.string_references->expressions);
  p.string_references.reset();
  return out;
}

StringValue eval_string_text_value(std::string_view text, std::string_view file_name, AsmDialect dialect,
                                   const MacroSnapshot& macros, SetstrRef state, std::string_view scope,
                                   const EvalContext* context, DiagnosticSink& sink) {
  return eval_string_text(text, file_name, dialect, macros, std::move(state), scope, context, sink).value;
}

}  // namespace vq::assembler
