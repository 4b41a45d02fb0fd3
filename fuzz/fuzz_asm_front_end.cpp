// The assembler front end on arbitrary source text: the first byte picks
// the dialect, the rest is the text. The lexer covers the whole text with
// ordered tokens ending in one Eof; the operand, statement-end and
// expression readers always move on and never read past the tokens; the
// whole text parses into statements whose spans lie inside it; every
// message points inside the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "check.hpp"
#include "vq/assembler/ea.hpp"
#include "vq/assembler/eval.hpp"
#include "vq/assembler/expr.hpp"
#include "vq/assembler/lexer.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/stmt_end.hpp"
#include "vq/assembler/strexpr.hpp"

namespace {

using namespace vq::assembler;

void check_messages(const DiagnosticSink& sink, std::size_t size) {
  for (const AsmDiagnostic& d : sink.records) {
    FUZZ_CHECK(d.start <= d.end || d.end == 0);
    FUZZ_CHECK(d.start <= size);
    FUZZ_CHECK(!d.message.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto dialect = static_cast<AsmDialect>(data[0] % kAsmDialectCount);
  // An exactly-sized heap copy: a read past the text is a finding.
  const std::size_t n = size - 1;
  const auto copy = std::make_unique<char[]>(n == 0 ? 1 : n);
  std::copy_n(reinterpret_cast<const char*>(data) + 1, n, copy.get());
  const std::string_view text(copy.get(), n);
  const FrontendOptions options = frontend_options_for_dialect(dialect);

  DiagnosticSink sink;
  AsmLexer lexer(text, "fuzz.s", options.lexer);
  const std::vector<AsmToken> tokens = scan_all_tokens(lexer, sink);
  FUZZ_CHECK(!tokens.empty() && tokens.back().kind == AsmTokenKind::Eof);
  std::uint32_t last_end = 0;
  for (const AsmToken& t : tokens) {
    FUZZ_CHECK(t.start <= t.end && t.end <= n);
    FUZZ_CHECK(t.start >= last_end);
    FUZZ_CHECK(t.kind == AsmTokenKind::Eof || t.end > t.start);
    FUZZ_CHECK(t.text.empty() || (t.text.data() >= text.data() && t.text.data() + t.text.size() <= text.data() + n));
    last_end = t.end;
  }
  check_messages(sink, n);

  // Line by line: operands, then the statement end.
  AsmParser p = new_token_parser(tokens, "fuzz.s", text, options.features);
  p.fpu_instruction = (data[0] & 0x80) != 0;
  while (p.kind() != AsmTokenKind::Eof) {
    const std::size_t before = p.cursor;
    (void)parse_operand_list(p, sink);
    finish_statement(p, sink);
    FUZZ_CHECK(p.cursor < tokens.size());
    if (p.cursor == before) p.advance();
    if (p.cursor == before) break;
  }
  check_messages(sink, n);

  // Whole expressions, evaluated at once.
  AsmParser e = new_token_parser(tokens, "fuzz.s", text, options.features);
  while (e.kind() != AsmTokenKind::Eof) {
    const std::size_t before = e.cursor;
    const ExprNode node = parse_expr(e, 0, sink);
    (void)eval_expr_at_parse(e, node, nullptr, sink);
    FUZZ_CHECK(e.expression_depth == 0);
    if (e.cursor == before) e.advance();
    if (e.cursor == before) break;
  }
  check_messages(sink, n);

  // The whole text as statements.
  {
    const ParseResult r = parse_statements(new_token_parser(tokens, "fuzz.s", text, options.features), sink);
    for (const AsmStatement& s : r.statements) FUZZ_CHECK(s.start <= s.end && s.end <= n);
  }
  check_messages(sink, n);

  // The text as a string expression.
  if (n <= 4096) {
    const StringValue v =
        eval_string_text_value(text, "fuzz.s", dialect, MacroSnapshot(), new_setstr_state(), "", nullptr, sink);
    FUZZ_CHECK(string_value_size(v) <= kMaxStringValueBytes);
  }
  check_messages(sink, n);
  return 0;
}
