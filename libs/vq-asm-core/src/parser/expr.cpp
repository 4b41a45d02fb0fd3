/*
 * Turns tokens into expression trees by precedence climbing. parse_expr reads one operand through
 * parse_unary and parse_primary, then parse_binary_operators keeps attaching operators that bind
 * at least as tightly as the given minimum. The parser object carries the cursor, the nesting
 * depth and the dialect features, which decide precedence, comment rules and string operators.
 * Malformed input still yields a node, often a literal 0, with problems going to the sink. Source
 * ranges matter beyond messages, because the evaluator reads the text of a '::' node again from
 * its start and end.
 */
#include "vq/assembler/expr.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "vq/assembler/names.hpp"
#include "vq/assembler/strexpr.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;

bool is_line_end(K k) { return k == K::Newline || k == K::Eof; }

// Used for the token after a blank and a '+' or '-'. A caret is missing on purpose of the caller's
// check, which accepts only the doubled form '^^' as the start of an operand.
bool can_begin_operand(K k) {
  switch (k) {
    case K::Ident:
    case K::Int:
    case K::Float:
    case K::Str:
    case K::Hash:
    case K::Dollar:
    case K::LParen:
    case K::LBracket:
    case K::Plus:
    case K::Minus:
    case K::Star:
    case K::Pipe:
    case K::Question:
    case K::Tilde:
    case K::Gt:
    case K::Lt:
    case K::Backslash:
    case K::MacroSpecial:
    case K::MacroArg:
    case K::Dot:
    case K::LocalLabelRef: return true;
    default: return false;
  }
}

bool quoted(std::string_view s) {
  // The length test keeps a lone quote character from counting as both its own opening and closing
  // quote.
  return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

bool blank_before(const AsmParser& p, const AsmToken& t) {
  // At offset 0 there is no character before the token to look at.
  if (t.start == 0 || t.start > p.source.size()) return false;
  const char c = p.source[t.start - 1];
  return c == ' ' || c == '\t';
}

std::uint32_t last_end(const AsmParser& p) {
  // End offset of the token consumed last, or 0 if none has been; used to close a node's range
  // after its tokens are read.
  return p.cursor == 0 ? 0 : p.at(p.cursor - 1).end;
}

// Several dialects let a comment follow the operands without a comment
// character: an operator after a blank that nothing can continue ends the
// expression. GNU as in its own syntax has no such comments; blanks inside
// its expressions are only blanks (3 * 4 is 12).
bool ends_by_comment_rule(const AsmParser& p) {
  if (p.features.gas_rule != 0) return false;
  const AsmToken& t = p.current();
  const bool blank = blank_before(p, t);
  if (!blank) return false;
  // These two end the expression even if an operand follows: under this rule "3 * 4" is 3 with a
  // trailing comment, while "3*4" is 12.
  if (t.kind == K::Star || t.kind == K::Slash) return true;
  if (t.kind != K::LBrace && t.kind != K::Plus && t.kind != K::Minus && t.kind != K::Amp && t.kind != K::Pipe &&
      t.kind != K::Caret) {
    // Operators not listed above, such as '<<' or '%', continue the expression despite the blank.
    return false;
  }
  if (!p.has_next()) return true;
  const AsmToken& n = p.peek(1);
  if (t.kind == K::Pipe && (is_line_end(n.kind) || n.kind == K::LParen || n.kind == K::LBracket)) return true;
  // A joined "->" is taken as comment text, whereas "- >x" subtracts the high word of x.
  if (t.kind == K::Minus && n.kind == K::Gt) return n.start == t.end;
  if (t.kind == K::Plus || t.kind == K::Minus) {
    if (is_line_end(n.kind)) return true;
    const bool double_caret = n.kind == K::Caret && p.kind_at(2) == K::Caret;
    // A sign followed by something like a comma or a closing parenthesis has no operand to work
    // on, so it ends the expression.
    return !can_begin_operand(n.kind) && !double_caret;
  }
  if ((t.kind == K::LBrace || t.kind == K::Amp || t.kind == K::Caret) && is_line_end(n.kind)) return true;
  return false;
}

void error(AsmParser& p, DiagnosticSink& sink, Cat cat, const AsmToken& at, std::string_view message) {
  push_asm_error(sink, cat, p.file_name, at.start, at.end, message);
}

ExprNode too_deep(AsmParser& p, DiagnosticSink& sink) {
  // The token is not consumed; the caller gets a 0 in place of the operand that would have gone
  // one level further.
  const AsmToken& t = p.current();
  error(p, sink, Cat::ExprError, t, "expression nesting too deep");
  return ExprNode::int_literal(0, t.start, t.end);
}

std::int64_t packed_big_endian(std::string_view bytes) {
  std::uint64_t v = 0;
  // The first character ends up highest: "AB" gives 0x4142. Bytes after the fourth are ignored,
  // and an empty string gives 0.
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<std::int64_t>(v);
}

// The token index of the first '>' from `from` on, or of the line end that
// comes first.
std::size_t next_gt_or_line_end(AsmParser& p, std::size_t from) {
  // Any start inside the range scanned last has the same answer, since no '>' or line end lies
  // between. Without this, a line with many '<' would be scanned to its end once for each of them.
  if (p.gt_scan_from <= from && from <= p.gt_scan_found) return p.gt_scan_found;
  std::size_t i = from;
  while (i < p.tokens.size()) {
    const K k = p.tokens[i].kind;
    if (k == K::Gt || is_line_end(k)) break;
    ++i;
  }
  p.gt_scan_from = from;
  p.gt_scan_found = i;
  return i;
}

ExprNode parse_macro_operator(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  // Steps over both carets; parse_unary has already checked that they touch.
  p.advance();
  p.advance();
  ExprNode n;
  n.kind = ExprKind::MacroOperator;
  n.start = start;
  if (p.kind() != K::Ident) {
    push_asm_error(sink, Cat::SyntaxError, p.file_name, p.current().start, p.current().end,
                   "expected operator name after ^^ (e.g. defined, referenced, streq, macdef)");
    n.op = static_cast<std::uint8_t>(MacroOperatorKind::Unknown);
    n.label = "^^";
    n.end = last_end(p);
    return n;
  }
  const std::string_view name = p.current().text;
  p.advance();
  // Operator names match in any letter case, while the messages show the name as written.
  const std::string upper = ascii_uppercase(name);
  n.label = "^^unknown";
  const auto takes_text = [&]() { return p.kind() == K::Ident || p.kind() == K::Str; };
  if (upper == "DATE" || upper == "TIME" || upper == "ABSCOUNT") {
    n.op = static_cast<std::uint8_t>(upper == "DATE" ? MacroOperatorKind::Date
                                     : upper == "TIME" ? MacroOperatorKind::Time
                                                       : MacroOperatorKind::Abscount);
  } else if (upper == "STREQ") {
    n.op = static_cast<std::uint8_t>(MacroOperatorKind::Streq);
    std::optional<std::string_view> a;
    std::optional<std::string_view> b;
    if (takes_text()) {
      a = p.current().text;
      p.advance();
    }
    // The comma is optional, so two texts separated only by a blank are accepted as well.
    if (p.kind() == K::Comma) p.advance();
    if (takes_text()) {
      b = p.current().text;
      p.advance();
    }
    // Both texts are needed; otherwise the node keeps its kind but gets no operands, and an error
    // is reported.
    if (a && b) {
      n.operand_count = 2;
      n.name = *a;
      n.name2 = *b;
    } else {
      error(p, sink, Cat::SyntaxError, p.current(), "^^streq requires two string/ident arguments");
    }
  } else if (upper == "FILESIZE") {
    n.op = static_cast<std::uint8_t>(MacroOperatorKind::Filesize);
    if (takes_text()) {
      n.operand_count = 1;
      n.name = p.current().text;
      p.advance();
    } else {
      error(p, sink, Cat::SyntaxError, p.current(), "^^filesize requires a path string argument");
    }
  } else if (upper == "DEFINED" || upper == "REFERENCED" || upper == "MACDEF") {
    n.op = static_cast<std::uint8_t>(upper == "DEFINED"      ? MacroOperatorKind::Defined
                                     : upper == "REFERENCED" ? MacroOperatorKind::Referenced
                                                             : MacroOperatorKind::Macdef);
    if (takes_text()) {
      n.operand_count = 1;
      n.name = p.current().text;
      const std::uint32_t name_end = p.current().end;
      p.advance();
      // Only macdef is also recorded on the parser, with a range running from the first caret to
      // the end of the name.
      if (upper == "MACDEF") p.macdef_references.push_back({n.name, start, name_end});
    } else {
      push_asm_error_owned(sink, Cat::SyntaxError, p.file_name, p.current().start, p.current().end,
                           fmt::format("^^ {} requires a name argument", name));
    }
  } else {
    n.op = static_cast<std::uint8_t>(MacroOperatorKind::Unknown);
    push_asm_error_owned(sink, Cat::ExprError, p.file_name, start, last_end(p),
                         fmt::format("unknown MADMAC/RMAC operator ^^ {}", name));
    // Swallows one possible argument so that it does not turn up as a stray token after the
    // expression.
    if (takes_text()) p.advance();
  }
  n.end = last_end(p);
  return n;
}

// A comparison token directly inside parentheses.
std::optional<BinaryOp> comparison_at(AsmParser& p) {
  switch (p.kind()) {
    case K::Ge: return BinaryOp::CmpGe;
    case K::Le: return BinaryOp::CmpLe;
    case K::Eq: return BinaryOp::CmpEq;
    case K::Gt: return BinaryOp::CmpGt;
    case K::Lt:
      // '<' and '>' make "not equal" only when they touch. Nothing is consumed here, so the caller
      // must advance once, and a second time for this pair.
      if (p.kind_at(1) == K::Gt && p.peek(1).start == p.current().end) return BinaryOp::CmpNe;
      return BinaryOp::CmpLt;
    default: return std::nullopt;
  }
}

ExprNode widen(ExprNode n, std::uint32_t start, std::uint32_t end) {
  // The range can only grow. It makes a bracketed expression include its brackets although the
  // inner node itself is returned.
  n.start = std::min(n.start, start);
  n.end = std::max(n.end, end);
  return n;
}

// In EasyRider a quoted token followed by ')'s and '::' begins a string.
bool starts_easyrider_string(const AsmParser& p) {
  // Pure lookahead: the cursor stays put, so parse_primary can still read the token in the
  // ordinary way.
  if (!quoted(token_source(p, p.current()))) return false;
  std::size_t i = 1;
  while (p.kind_at(i) == K::RParen) ++i;
  return p.kind_at(i) == K::Colon && p.kind_at(i + 1) == K::Colon;
}

}  // namespace

std::optional<BinaryOperatorInfo> binary_operator_info(const AsmToken& token, std::uint8_t scheme) {
  enum Group { Or, Xor, And, Shift, Add, Mul };
  // One row per scheme, with columns in the order of Group; a higher number binds tighter. In row
  // 0, 2+3*4 is 14; in the last row all are equal and it reads from left to right as 20. Adding a
  // Group entry means adding a column at the same place. No level may reach 9, the minimum used to
  // keep every operator out of an operand.
  static constexpr std::array<std::array<std::uint8_t, 6>, 5> kPrecedence{{
      {1, 2, 3, 4, 5, 6},
      {4, 5, 6, 7, 2, 3},
      {4, 4, 4, 6, 2, 6},
      {6, 6, 6, 7, 2, 4},
      {1, 1, 1, 1, 1, 1},
  }};
  Group g;
  BinaryOp op;
  switch (token.kind) {
    case K::Pipe: g = Or, op = BinaryOp::Or; break;
    case K::Ident:
      // A '!' that arrives as an identifier is the same "or" as the pipe token.
      if (token.text != "!") return std::nullopt;
      g = Or, op = BinaryOp::Or;
      break;
    case K::Caret: g = Xor, op = BinaryOp::Xor; break;
    case K::Amp: g = And, op = BinaryOp::And; break;
    case K::Shl: g = Shift, op = BinaryOp::ShiftLeft; break;
    case K::Shr: g = Shift, op = BinaryOp::ShiftRight; break;
    case K::Plus: g = Add, op = BinaryOp::Add; break;
    case K::Minus: g = Add, op = BinaryOp::Sub; break;
    case K::Star: g = Mul, op = BinaryOp::Mul; break;
    case K::Slash: g = Mul, op = BinaryOp::Div; break;
    case K::Percent: g = Mul, op = BinaryOp::Mod; break;
    default: return std::nullopt;
  }
  // An unknown scheme number falls back to row 0 and never indexes past the table.
  const std::size_t row = scheme < kPrecedence.size() ? scheme : 0;
  return BinaryOperatorInfo{op, kPrecedence[row][g], true};
}

bool tokens_equal(const AsmToken& a, const AsmToken& b) {
  // Positions are not compared. Tokens without a payload, such as punctuation, are equal as soon
  // as their kinds are, and identifiers differ by letter case.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case K::Ident:
    case K::Str: return a.text == b.text;
    case K::Int: return a.value == b.value;
    case K::Float: return a.float_value == b.float_value;
    case K::LocalLabelDef: return a.local_number == b.local_number;
    case K::LocalLabelRef: return a.local_number == b.local_number && a.aux == b.aux;
    case K::MacroArg: return a.aux == b.aux;
    default: return true;
  }
}

bool accept_token(AsmParser& parser, const AsmToken& token) {
  if (!tokens_equal(parser.current(), token)) return false;
  parser.advance();
  return true;
}

bool accept_kind(AsmParser& parser, AsmTokenKind kind) {
  // The end token is never consumed, even when asked for, so the cursor cannot run past it here.
  if (parser.kind() != kind || kind == K::Eof) return false;
  parser.advance();
  return true;
}

std::optional<std::string_view> expect_identifier(AsmParser& parser, DiagnosticSink& sink) {
  if (parser.kind() != K::Ident) {
    // The offending token stays current, leaving recovery to the caller.
    error(parser, sink, Cat::SyntaxError, parser.current(), "expected identifier");
    return std::nullopt;
  }
  const std::string_view text = parser.current().text;
  parser.advance();
  return text;
}

void advance_token(AsmParser& parser) { parser.advance(); }

std::string string_literal_bytes(AsmParser& parser, std::string_view text, std::uint32_t start, std::uint32_t end,
                                 DiagnosticSink& sink) {
  std::string bytes = source_text_to_byte_string(text);
  // Backslash escapes are decoded only for these dialects; elsewhere a backslash remains an
  // ordinary byte. An unknown escape gives a warning and the bytes are still used.
  if (parser.features.madmac_family != 0 || parser.features.rmac != 0) {
    UnescapedBytes u = unescape_electric(bytes);
    if (u.unknown_escape) {
      push_asm_warning(sink, Cat::SyntaxError, parser.file_name, start, end, "unknown electric backslash escape");
    }
    bytes = std::move(u.bytes);
  }
  return bytes;
}

ExprNode parse_expr(AsmParser& p, std::uint8_t min, DiagnosticSink& sink) {
  ExprNode left;
  // The depth counts only the descent into the operand and is restored before operators are read.
  // Those need no counting of their own, because each right operand is parsed with a higher
  // minimum and that recursion soon ends.
  ++p.expression_depth;
  if (p.expression_depth > kMaxExpressionDepth) {
    left = too_deep(p, sink);
    --p.expression_depth;
  } else {
    left = parse_unary(p, sink);
    --p.expression_depth;
  }
  return parse_binary_operators(p, std::move(left), min, sink);
}

ExprNode parse_binary_operators(AsmParser& p, ExprNode left, std::uint8_t min, DiagnosticSink& sink) {
  const bool easyrider = p.features.easyrider != 0;
  for (;;) {
    const AsmToken& t = p.current();
    // '::' binds tighter than every operator in the table, so 1+'a'::'b' adds 1 to the search. It
    // is tested ahead of the comment rule and of the single ':', which would otherwise see the
    // first colon.
    if (min < 9 && easyrider && t.kind == K::Colon && p.kind_at(1) == K::Colon) {
      left = parse_search_operator(p, std::move(left), sink);
      continue;
    }
    // Must run before the operator is consumed, as the tokens of a comment have to stay for the
    // caller.
    if (ends_by_comment_rule(p)) break;
    if (const auto info = binary_operator_info(t, p.features.precedence_scheme)) {
      if (info->precedence < min) break;
      p.advance();
      // Asking for one level more on the right groups equal operators to the left: in 8-3-2 the
      // inner call stops at the second '-', giving (8-3)-2 = 3.
      ExprNode right = parse_expr(p, static_cast<std::uint8_t>(info->precedence + 1), sink);
      left = ExprNode::binary(info->op, std::move(left), std::move(right));
      continue;
    }
    if (t.kind == K::Colon && min <= 8) {
      const K after = p.kind_at(1);
      const bool operand_follows = after == K::Ident || after == K::Int || after == K::Str || after == K::Dollar ||
                                   after == K::LBracket || after == K::Dot;
      // Outside EasyRider, ':' is an operator only once some string variable exists; until then it
      // is left for the caller.
      bool strings = easyrider;
      if (!strings && operand_follows) {
        // The lock is released at the closing brace, before the right operand is parsed, because a
        // bracketed expression in there can come back to this point and take it again.
        SetstrGuard guard = lock_setstr_state(*p.setstr);
        strings = !guard.tables().strings.empty();
      }
      if (strings && operand_follows) {
        p.advance();
        ExprNode right = parse_expr(p, 9, sink);
        left = ExprNode::binary(BinaryOp::ByteOf, std::move(left), std::move(right));
        continue;
      }
    }
    break;
  }
  return left;
}

ExprNode parse_expression_operand(AsmParser& parser, DiagnosticSink& sink) { return parse_expr(parser, 0, sink); }

ExprNode parse_unary_nested(AsmParser& p, DiagnosticSink& sink) {
  // Prefix operators call themselves through here, so a long run such as "----1" is bounded by the
  // same limit as nested parentheses. Every path undoes the increment.
  ++p.expression_depth;
  if (p.expression_depth > kMaxExpressionDepth) {
    ExprNode n = too_deep(p, sink);
    --p.expression_depth;
    return n;
  }
  ExprNode n = parse_unary(p, sink);
  --p.expression_depth;
  return n;
}

ExprNode parse_unary(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  switch (t.kind) {
    case K::Hash:
    // '#' and unary '+' leave no trace in the tree. Prefixes apply to the next operand only, so
    // -2+3 is 1.
    case K::Plus: p.advance(); return parse_unary_nested(p, sink);
    case K::Minus: p.advance(); return ExprNode::unary(UnaryOp::Neg, parse_unary_nested(p, sink), t.start);
    case K::Pipe:
      // The same token kind stands for '|' and '!', so the source character decides; a '|' here
      // falls through to parse_primary, which finds no operand.
      if (t.start < p.source.size() && p.source[t.start] == '!') {
        p.advance();
        const K n = p.kind();
        // A '!' with nothing after it stands for the value with all 32 bits set.
        if (n == K::Comma || n == K::RParen || is_line_end(n)) return ExprNode::int_literal(0xFFFFFFFF, t.start, t.end);
        return ExprNode::unary(UnaryOp::Not, parse_unary_nested(p, sink), t.start);
      }
      break;
    case K::Tilde: p.advance(); return ExprNode::unary(UnaryOp::Not, parse_unary_nested(p, sink), t.start);
    case K::Question: p.advance(); return ExprNode::unary(UnaryOp::HighBit, parse_unary_nested(p, sink), t.start);
    case K::Caret:
      if (p.kind_at(1) == K::Caret && p.peek(1).start == t.end) return parse_macro_operator(p, sink);
      break;
    case K::Gt: p.advance(); return ExprNode::wrap(ExprKind::HighWord, parse_unary_nested(p, sink), t.start);
    case K::Lt: {
      // '<' has two meanings: with a '>' later on the line it opens bracketed text, without one it
      // takes the low byte. The search has to start behind the '<' itself.
      const std::size_t found = next_gt_or_line_end(p, p.cursor + 1);
      const bool gt = p.at(found).kind == K::Gt;
      p.advance();
      if (gt) {
        // Bracketed text such as <text> stands for nothing.
        while (!p.at_line_end()) {
          const bool close = p.kind() == K::Gt;
          p.advance();
          if (close) break;
        }
        return ExprNode::int_literal(0, t.start, p.at(found).end);
      }
      return ExprNode::wrap(ExprKind::LowByte, parse_unary_nested(p, sink), t.start);
    }
    default: break;
  }
  return parse_primary(p, sink);
}

ExprNode parse_primary(AsmParser& p, DiagnosticSink& sink) {
  if (p.features.easyrider != 0 && starts_easyrider_string(p)) {
    const std::uint32_t start = p.current().start;
    StringValue v = parse_string_primary(p, nullptr, sink);
    if (!v.is_list()) {
      ExprNode n = ExprNode::leaf(ExprKind::StringLiteral, start, last_end(p));
      n.bytes = std::move(v.bytes);
      return n;
    }
  }
  const AsmToken t = p.current();
  switch (t.kind) {
    case K::Int: p.advance(); return ExprNode::int_literal(static_cast<std::int64_t>(t.value), t.start, t.end);
    case K::Float: {
      p.advance();
      ExprNode n = ExprNode::leaf(ExprKind::FloatLiteral, t.start, t.end);
      n.float_value = t.float_value;
      return n;
    }
    case K::Str: {
      p.advance();
      const std::string bytes = string_literal_bytes(p, t.text, t.start, t.end, sink);
      // With wide_char_literals set there is no warning, but the value is still made from the
      // first four bytes.
      if (bytes.size() > 4 && !p.wide_char_literals) {
        push_asm_warning(sink, Cat::SyntaxError, p.file_name, t.start, t.end,
                         "char literal too wide for expression (max 4 bytes)");
      }
      return ExprNode::int_literal(packed_big_endian(bytes), t.start, t.end);
    }
    case K::Ident: {
      p.advance();
      // "PC" in any letter case means the current location, just like '*' in operand position.
      if (t.text.size() == 2 && equals_ascii_nocase(t.text, "PC")) return ExprNode::leaf(ExprKind::Location, t.start, t.end);
      std::uint32_t end = t.end;
      const K next = p.kind();
      // The pasted parts only lengthen the node's range; its name stays the leading identifier.
      // The first parameter has to touch the name.
      if ((next == K::MacroSpecial || next == K::MacroArg) && p.current().start == t.end) {
        // A name pasted with parameters of an unexpanded macro body.
        while (p.kind() == K::MacroSpecial || p.kind() == K::MacroArg) {
          const AsmToken param = p.current();
          p.advance();
          end = param.end;
          const K k = p.kind();
          if ((k == K::Pipe || k == K::Int || k == K::Ident) && p.current().start == param.end) {
            end = p.current().end;
            p.advance();
          }
        }
      }
      const bool local = is_numeric_local_label(t.text) ||
                         (p.features.turboasm_locals != 0 && t.text.size() >= 2 && t.text.substr(0, 2) == "@@");
      return ExprNode::named(local ? ExprKind::LocalName : ExprKind::GlobalName, t.text, t.start, end);
    }
    case K::Dollar: {
      // Looks ahead for the matching ')' and a '::' behind it, as in $('a','b')::'b'. Only then is
      // this a list of strings; otherwise the cursor has not moved and the form is read as a sum
      // below.
      if (p.features.easyrider != 0 && p.kind_at(1) == K::LParen) {
        std::size_t i = p.cursor + 1;
        int depth = 0;
        bool matched = false;
        for (; i < p.tokens.size(); ++i) {
          const K k = p.tokens[i].kind;
          if (is_line_end(k)) break;
          if (k == K::LParen) ++depth;
          if (k == K::RParen && --depth == 0) {
            matched = true;
            break;
          }
        }
        if (matched) {
          ++i;
          while (p.at(i).kind == K::RParen) ++i;
          // Further closing parentheses may come in between when the list itself stands inside
          // parentheses.
          if (p.at(i).kind == K::Colon && p.at(i + 1).kind == K::Colon) return parse_concat_list(p, sink);
        }
      }
      p.advance();
      if (p.kind() != K::LParen) return ExprNode::int_literal(0, t.start, t.end);
      p.advance();
      if (p.kind() == K::RParen) {
        const std::uint32_t end = p.current().end;
        p.advance();
        return ExprNode::int_literal(0, t.start, end);
      }
      // The values in the list are added up: $(1,2,3) becomes (1+2)+3 = 6. A bare '$' and an empty
      // "$()" are both 0.
      ExprNode sum = parse_expr(p, 0, sink);
      while (p.kind() == K::Comma) {
        p.advance();
        ExprNode next_value = parse_expr(p, 0, sink);
        sum = ExprNode::binary(BinaryOp::Add, std::move(sum), std::move(next_value));
      }
      accept_kind(p, K::RParen);
      return widen(std::move(sum), t.start, last_end(p));
    }
    case K::LParen: {
      p.advance();
      ExprNode inner = parse_expr(p, 0, sink);
      // Comparisons are not in the operator table, so they are recognised only here, one for each
      // pair of parentheses. Both sides are complete expressions: in (a+1=b), a+1 is compared with
      // b.
      if (const auto cmp = comparison_at(p)) {
        p.advance();
        // "Not equal" consists of two tokens, so the '>' has to be skipped as well.
        if (*cmp == BinaryOp::CmpNe) p.advance();
        ExprNode rhs = parse_expr(p, 0, sink);
        inner = ExprNode::binary(*cmp, std::move(inner), std::move(rhs));
      }
      if (p.kind() == K::RParen) {
        const std::uint32_t end = p.current().end;
        p.advance();
        return widen(std::move(inner), t.start, end);
      }
      // The inner expression is kept after the error, so parsing continues with a usable tree.
      error(p, sink, Cat::SyntaxError, p.current(), "expected ')'");
      return widen(std::move(inner), t.start, t.end);
    }
    case K::LBracket: {
      p.advance();
      ExprNode inner = parse_expr(p, 0, sink);
      if (p.kind() == K::RBracket) {
        const std::uint32_t end = p.current().end;
        p.advance();
        return widen(std::move(inner), t.start, end);
      }
      error(p, sink, Cat::SyntaxError, p.current(), "expected ']'");
      return widen(std::move(inner), t.start, t.end);
    }
    // Only reached where an operand is expected; between operands '*' is multiplication.
    case K::Star: p.advance(); return ExprNode::leaf(ExprKind::Location, t.start, t.end);
    case K::Dot: {
      const std::size_t at_dot = p.cursor;
      p.advance();
      const AsmToken n = p.current();
      switch (n.kind) {
        case K::Ident: {
          const auto name = expect_identifier(p, sink);
          std::uint32_t end = n.end;
          if (p.kind() == K::MacroSpecial) {
            end = p.current().end;
            p.advance();
          }
          // The name is stored without its dot here, but with it in the numeric form below;
          // local_key_name in the evaluator accepts both.
          return ExprNode::named(ExprKind::LocalName, name.value_or(std::string_view{}), t.start, end);
        }
        case K::Int: {
          p.advance();
          std::uint32_t end = n.end;
          // A suffix belongs to the label only if it touches the number: ".1a" is one name, while
          // in ".1 a" the name is ".1".
          if (p.kind() == K::Ident && p.current().start == n.end) {
            end = p.current().end;
            p.advance();
          }
          return ExprNode::named(ExprKind::LocalName, p.source.substr(t.start, end - t.start), t.start, end);
        }
        case K::Backslash: {
          p.advance();
          std::uint32_t end = n.end;
          if (p.kind() == K::Tilde) {
            end = p.current().end;
            p.advance();
          }
          // The name ends at the backslash, whereas the node's range also covers a following '~'.
          return ExprNode::named(ExprKind::LocalName, p.source.substr(t.start, n.end - t.start), t.start, end);
        }
        case K::MacroSpecial: {
          p.advance();
          std::uint32_t name_end = p.current().start;
          if (p.kind() == K::Ident) {
            name_end = p.current().end;
            p.advance();
          }
          // Keeps the unsigned length below from wrapping around if the next token's offset lies
          // before the dot.
          if (name_end < t.start) name_end = n.end;
          return ExprNode::named(ExprKind::LocalName, p.source.substr(t.start, name_end - t.start), t.start,
                                 std::max(name_end, n.end));
        }
        default: break;
      }
      // In GNU as a lone '.' is the current location, which is assumed when the next token ends or
      // continues an expression.
      if (p.features.gas_rule != 0) {
        switch (n.kind) {
          case K::Comma:
          case K::RParen:
          case K::RBracket:
          case K::Plus:
          case K::Minus:
          case K::Star:
          case K::Slash:
          case K::Percent:
          case K::Amp:
          case K::Pipe:
          case K::Caret:
          case K::Shl:
          case K::Shr:
          case K::Newline:
          case K::Eof: return ExprNode::leaf(ExprKind::Location, t.start, t.end);
          default: break;
        }
      }
      // The dot is handed back unread, without a message. A caller that loops must not count on
      // the cursor having moved.
      p.cursor = at_dot;
      return ExprNode::int_literal(0, t.start, t.end);
    }
    case K::Backslash: {
      p.advance();
      std::uint32_t end = t.end;
      // A name between two brackets, all touching the backslash: \{name}, and
      // \<name>, a symbol's value written into a macro argument, put in when
      // the expansion is read again; the whole form is the argument.
      const auto bracketed = [&](K opening, K closing) {
        return p.kind() == opening && p.kind_at(1) == K::Ident && p.kind_at(2) == closing &&
               p.current().start == t.end && p.peek(1).start == p.current().end && p.peek(2).start == p.peek(1).end;
      };
      if (p.kind() == K::Ident) {
        end = p.current().end;
        p.advance();
      } else if (bracketed(K::LBrace, K::RBrace) || bracketed(K::Lt, K::Gt)) {
        end = p.peek(2).end;
        p.advance();
        p.advance();
        p.advance();
      }
      // The value is unknown until the macro is expanded, so 0 stands in and only the range is
      // exact.
      return ExprNode::int_literal(0, t.start, end);
    }
    case K::MacroSpecial:
    case K::MacroArg: {
      p.advance();
      std::uint32_t end = t.end;
      // Since end moves along with each piece, every further piece must touch the one before it; a
      // blank ends the run.
      while ((p.kind() == K::Ident || p.kind() == K::MacroSpecial || p.kind() == K::MacroArg) &&
             p.current().start == end) {
        end = p.current().end;
        p.advance();
      }
      return ExprNode::int_literal(0, t.start, end);
    }
    case K::LocalLabelRef: {
      p.advance();
      ExprNode n = ExprNode::leaf(ExprKind::NumericLocalRef, t.start, t.end);
      n.local_number = t.local_number;
      n.direction = t.aux;
      return n;
    }
    default: break;
  }
  // Nothing is consumed, so a token such as ')' or ',' is still there for the caller to handle.
  push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, t.start, t.end, "expected expression");
  return ExprNode::int_literal(0, t.start, t.end);
}

ExprNode parse_concat_list(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  p.advance();
  accept_kind(p, K::LParen);
  std::vector<ExprNode> items;
  for (;;) {
    if (p.at_line_end() || p.kind() == K::RParen) break;
    if (p.kind() == K::Str || quoted(token_source(p, p.current()))) {
      const std::uint32_t item_start = p.current().start;
      StringValue v = parse_string_primary(p, nullptr, sink);
      ExprNode item = ExprNode::leaf(ExprKind::StringLiteral, item_start, last_end(p));
      if (!v.is_list()) item.bytes = std::move(v.bytes);
      items.push_back(std::move(item));
    } else {
      items.push_back(parse_expr(p, 0, sink));
    }
    // Without a comma the loop ends, which also guarantees that it stops when an item has consumed
    // nothing.
    if (!accept_kind(p, K::Comma)) break;
  }
  accept_kind(p, K::RParen);
  const std::uint32_t end = last_end(p);
  ExprNode chain = ExprNode::leaf(ExprKind::ConcatEnd, start, end);
  // Built from the back, so a,b,c becomes a joined to (b joined to (c joined to the end marker)).
  // An empty list is the end marker alone.
  for (std::size_t i = items.size(); i-- > 0;) {
    chain = ExprNode::binary(BinaryOp::Concat, std::move(items[i]), std::move(chain));
  }
  // The chain must start at the '$' and reach past the ')', because the evaluator cuts the text of
  // a search by these offsets.
  chain.start = start;
  chain.end = std::max(chain.end, end);
  return chain;
}

ExprNode parse_search_operator(AsmParser& p, ExprNode left, DiagnosticSink& sink) {
  p.advance();
  p.advance();
  // A minimum of 9 admits no operator on the right, so 'a'::'b'+1 adds 1 to the search result, and
  // a second '::' takes the first search as its left side.
  ExprNode right = (p.kind() == K::Dollar && p.kind_at(1) == K::LParen) ? parse_concat_list(p, sink)
                                                                        : parse_expr(p, 9, sink);
  return ExprNode::binary(BinaryOp::Search, std::move(left), std::move(right));
}

}  // namespace vq::assembler
