/*
 * Answers questions about a piece of assembler text by lexing and parsing it in a throwaway
 * parser, and turns string values into expression nodes for data. The position probes rest on
 * register_list_prefix_len, which reads one operand from the start of a text, or on parsing whole
 * statements. Their diagnostics go to local sinks that serve at most as a success test, so the
 * caller sees none of them. values_from_strings is separate from the probes: it appends number and
 * name nodes to the caller's vector and hands plain text to bytes_to_values.
 */
#include <charconv>

#include "vq/assembler/dispatch.hpp"
#include "vq/assembler/ea.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

// Lexer diagnostics end in the scratch sink and are dropped, so the has_errors tests in the
// callers see only what parsing reported. The parser keeps a view of the text, which must outlive
// it.
AsmParser probe_parser(std::string_view text, std::string_view file, const FrontendOptions& options) {
  DiagnosticSink scratch = new_diagnostic_sink(kDefaultDiagnosticLevels);
  AsmLexer lexer(text, file, options.lexer);
  return new_token_parser(scan_all_tokens(lexer, scratch), file, text, options.features);
}

// UTF-8 continuation bytes have the top bits 10, so an offset that lands on one is inside a
// character. In a two-byte character at offset 0, offset 1 is no boundary but offset 2 is, and so
// is any offset at or past the end.
bool on_boundary(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '@' || c == '_';
}
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '$'; }

ExprNode literal(std::int64_t v, std::uint32_t start, std::uint32_t end) {
  ExprNode n;
  n.kind = ExprKind::IntLiteral;
  n.int_value = v;
  n.start = start;
  n.end = end;
  return n;
}

// Digits of a radix, 0 on overflow; none when a character is no digit.
std::optional<std::int64_t> digits_value(std::string_view d, int base) {
  if (d.empty()) return std::nullopt;
  std::uint64_t v = 0;
  // Reading into an unsigned value makes from_chars refuse a minus sign, so "-1" gives no value
  // here.
  const auto r = std::from_chars(d.data(), d.data() + d.size(), v, base);
  if (r.ptr != d.data() + d.size()) {
    if (r.ec == std::errc::result_out_of_range) {
      // Digits that overflow and are followed by other characters are still no number, so the
      // whole text is checked before 0 is given.
      for (const char c : d) {
        const bool digit = base == 16 ? is_ascii_hex(static_cast<unsigned char>(c)) : (c == '0' || c == '1');
        if (!digit) return std::nullopt;
      }
      return 0;
    }
    return std::nullopt;
  }
  if (r.ec == std::errc::result_out_of_range) return 0;
  // Values with the top bit set turn negative: sixteen hex digits F give -1.
  return static_cast<std::int64_t>(v);
}

std::optional<std::int64_t> decimal_value(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  // With the sign removed and all characters checked, overflow is the only way left for from_chars
  // to fail.
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  // A value beyond 64 bits is 0, as the other radixes give.
  if (r.ec == std::errc::result_out_of_range) return 0;
  // The negation is done in unsigned arithmetic, where wrapping is defined, so even the smallest
  // 64-bit value is reached without signed overflow.
  return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

}  // namespace

// The length is the start of the first token that was not read, so blanks behind the list count as
// part of it. For d0/d1 followed directly by a comma it is 5.
std::pair<bool, std::size_t> register_list_prefix_len(std::string_view text, const FrontendOptions& options) {
  AsmParser p = probe_parser(text, "<register-list>", options);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const AsmOperand op = parse_effective_address(p, sink);
  const bool list = op.kind == OperandKind::RegList || op.kind == OperandKind::FpRegList ||
                    op.kind == OperandKind::FpuControlList;
  if (sink.has_errors || !list) return {false, 0};
  return {true, p.current().start};
}

bool position_in_register_list_with(std::string_view text, std::size_t position, const FrontendOptions& options) {
  if (position >= text.size() || (text[position] != '/' && text[position] != '\\')) return false;
  // The text may be a bare list with no instruction before it, so that is tried first. Only if
  // this fails is it parsed as statements.
  if (const auto [list, end] = register_list_prefix_len(text, options); list && position < end) return true;
  AsmParser p = probe_parser(text, "<register-list>", options);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const ParseResult parsed = parse_statements(std::move(p), sink);
  // Operands do not overlap: only the last one starting at or before the
  // position can hold it, so one operand is read again, not every one.
  std::optional<std::uint32_t> best;
  for (const AsmStatement& s : parsed.statements) {
    if (s.kind != StatementKindCode::Instruction && s.kind != StatementKindCode::MacroInvocation) continue;
    const auto* insn = std::get_if<InstructionPayload>(&s.payload);
    if (insn == nullptr) continue;
    for (const AsmOperand& o : insn->operands) {
      // Operand starts are byte offsets into the text, and the boundary test keeps the substr
      // below from beginning inside a character.
      if (o.start <= position && on_boundary(text, o.start) && (!best || o.start > *best)) best = o.start;
    }
  }
  if (!best) return false;
  const auto [list, end] = register_list_prefix_len(text.substr(*best), options);
  // The probe measured from the operand's start, so that offset is added back: with an operand at
  // 8 and a length of 5, positions 8 to 12 are inside.
  return list && position < *best + end;
}

bool position_in_register_list(std::string_view text, std::size_t position, AsmDialect dialect) {
  return position_in_register_list_with(text, position, frontend_options_for_dialect(dialect));
}

// Returns 1 if the position lies before the first token left unread by one statement, 0 if it lies
// beyond or there is no statement, and 2 if the position is unusable or the parse reports an
// error.
std::uint8_t position_in_operation_operand(std::string_view text, std::size_t position,
                                           const FrontendOptions& options) {
  if (position != 0 && (position > text.size() || !on_boundary(text, position))) return 2;
  AsmParser p = probe_parser(text, "<operation-operand>", options);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const auto s = parse_statement(p, sink, false);
  if (sink.has_errors) return 2;
  if (!s) return 0;
  return position < p.current().start ? 1 : 0;
}

// Packs bytes into big-endian units of 1, 2 or 4 bytes for sizes 0, 1 and 2; other sizes add
// nothing. A short last unit is filled with zeros at its low end, so "ABC" at size 1 gives 0x4142
// and 0x4300.
void bytes_to_values(std::uint8_t size, std::string_view bytes, std::uint32_t start, std::uint32_t end,
                     std::vector<ExprNode>& out) {
  const std::size_t unit = size == 0 ? 1 : size == 1 ? 2 : size == 2 ? 4 : 0;
  if (unit == 0) return;
  for (std::size_t i = 0; i < bytes.size(); i += unit) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      v <<= 8;
      if (i + k < bytes.size()) v |= static_cast<unsigned char>(bytes[i + k]);
    }
    out.push_back(literal(static_cast<std::int64_t>(v), start, end));
  }
}

// A plain value is packed as bytes, while a list is judged item by item: hex after $, binary after
// %, decimal, then a name. Whatever fits none of these is packed as text, so one list can mix
// numbers, names and strings.
void values_from_strings(std::uint8_t size, const StringValue& value, std::uint32_t start, std::uint32_t end,
                         std::vector<ExprNode>& out) {
  if (!value.is_list()) {
    bytes_to_values(size, value.bytes, start, end, out);
    return;
  }
  for (const std::string& item : value.items) {
    std::string_view t = item;
    while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
    if (t.empty()) {
      // An item made only of blanks is kept as text with its blanks, while a truly empty one adds
      // nothing.
      if (!item.empty()) bytes_to_values(size, source_text_to_byte_string(item), start, end, out);
      continue;
    }
    // The first character commits the item to one form. If the digits after it are not valid, as
    // in $zz, the item goes straight to the text fallback and is not tried as a name.
    if (t.front() == '$') {
      if (const auto v = digits_value(t.substr(1), 16)) {
        out.push_back(literal(*v, start, end));
        continue;
      }
    } else if (t.front() == '%') {
      if (const auto v = digits_value(t.substr(1), 2)) {
        out.push_back(literal(*v, start, end));
        continue;
      }
    } else if (const auto v = decimal_value(t)) {
      out.push_back(literal(*v, start, end));
      continue;
    } else if (is_name_start(t.front())) {
      bool name = true;
      // One character outside the name set spoils the whole item, so a+b is packed as text and not
      // read as an expression.
      for (const char c : t.substr(1)) name = name && is_name_char(c);
      if (name) {
        ExprNode n;
        n.start = start;
        n.end = end;
        std::size_t dots = 0;
        while (dots < t.size() && t[dots] == '.') ++dots;
        // Leading dots mark the name as local and are not stored with it: .loop becomes a
        // LocalName called loop.
        if (dots > 0) {
          n.kind = ExprKind::LocalName;
          n.name = t.substr(dots);
        } else {
          n.kind = ExprKind::GlobalName;
          n.name = t;
        }
        out.push_back(std::move(n));
        continue;
      }
    }
    bytes_to_values(size, source_text_to_byte_string(t), start, end, out);
  }
}

}  // namespace vq::assembler
