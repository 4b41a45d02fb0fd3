/*
 * Sets up a parser over a finished token list and runs the loop that turns it into statements.
 * new_parser fills in the state, parser_with_alias_map and parser_with_setstr swap parts of it,
 * and parse_statements then takes the parser by value and uses it up. Diagnostics collect in two
 * places, the caller's sink and the parser's own, and are merged when the loop ends. The lookahead
 * helpers take a const parser and leave the cursor alone, while skip_line_ends moves it. The
 * parser only views its source, so the caller must keep that text alive.
 */
#include "vq/assembler/parser.hpp"

#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;

// The report levels of every parser's own sink.
constexpr DiagnosticLevels kParserLevels = kDefaultDiagnosticLevels;

bool touches(const AsmToken& before, const AsmToken& after) { return after.start == before.end; }

}  // namespace

// A function-local static gives one default token with a lasting address, so a reference to it
// stays valid after the parser is gone.
const AsmToken& AsmParser::end_token() {
  static const AsmToken kEnd{};
  return kEnd;
}

AsmParser new_parser(std::vector<AsmToken> tokens, std::string_view file_name, std::string_view source,
                     const DialectFeatures& features, std::span<const RegisterAliasPair> aliases,
                     MacroSnapshot macros) {
  AsmParser p;
  p.tokens = std::move(tokens);
  p.file_name = file_name;
  p.source = source;
  p.features = features;
  p.macros = std::move(macros);
  p.setstr = new_setstr_state();
  p.diagnostics = new_diagnostic_sink(kParserLevels);
  for (const RegisterAliasPair& a : aliases) define_register_alias(p, a.name, a.code);
  return p;
}

AsmParser new_token_parser(std::vector<AsmToken> tokens, std::string_view file_name, std::string_view source,
                           const DialectFeatures& features) {
  return new_parser(std::move(tokens), file_name, source, features, {}, MacroSnapshot());
}

AsmParser parser_with_alias_map(AsmParser parser, MnemonicAliasMap aliases) {
  parser.mnemonic_aliases = std::move(aliases);
  return parser;
}

// Replaces the state that new_parser created. It has to happen before parse_statements, which
// takes the parser over and reports on the state it finds there.
AsmParser parser_with_setstr(AsmParser parser, SetstrRef state) {
  parser.setstr = std::move(state);
  return parser;
}

// Reads statements until the tokens run out or an End statement appears. A missing statement is
// not an error by itself; the loop just goes on with the next one.
ParseResult parse_statements(AsmParser parser, DiagnosticSink& sink) {
  ParseResult result;
  for (;;) {
    while (parser.kind() == K::Newline && parser.has_next()) parser.advance();
    // Newlines have been skipped just above, so a line end found here means that nothing is left
    // to read.
    if (parser.at_line_end()) break;
    const std::size_t before = parser.cursor;
    std::optional<AsmStatement> statement = parse_label_field(parser, sink, false);
    if (!statement) {
      // A line that yields nothing must still be left behind, or the loop
      // would read it for ever.
      if (parser.cursor == before) {
        while (!parser.at_line_end()) parser.advance();
      }
      continue;
    }
    // The End statement itself is not stored, and the tokens after it are never read.
    if (statement->kind == StatementKindCode::End) break;
    result.statements.push_back(std::move(*statement));
  }
  // The parser's own records are appended after those already written to the sink during the loop,
  // so the sink is not necessarily in source order.
  extend_diagnostics(sink, parser.diagnostics.records);
  if (take_setstr_poisoning(*parser.setstr)) {
    push_diagnostic(sink, diag_error(DiagnosticCategory::None, parser.file_name, 0, 0,
                                     "internal: SETSTR state lock was poisoned"));
  }
  // Only the incomplete flag decides this. Errors in the sink do not clear ok, so callers have to
  // look at both.
  result.ok = !parser.incomplete;
  return result;
}

ParseResult parse_statements_into(AsmParser parser, DiagnosticSink& sink) {
  return parse_statements(std::move(parser), sink);
}

// The parameter is by value, so whatever the caller moves in is destroyed by the time the call is
// over.
void drop_parser(AsmParser parser) { (void)parser; }

SetstrTables snapshot_setstr_tables(SetstrState& state) {
  // The guard lives until the return value has been built, so the tables are taken while it is
  // still held.
  SetstrGuard guard = lock_setstr_state(state);
  return guard.tables();
}

std::pair<std::size_t, std::size_t> skip_line_ends(AsmParser& parser) {
  while (parser.kind() == K::Newline && parser.has_next()) parser.advance();
  return {parser.cursor, parser.tokens.size()};
}

// The number in the result is how many tokens the reference covers: 1 for a ready-made argument
// token, 2 for \name and 4 for \{name}. The cursor is not moved, so a caller that accepts the
// reference has to skip that many itself.
std::optional<MacroParameterRef> peek_macro_parameter(const AsmParser& parser) {
  const AsmToken& t = parser.current();
  auto text_of = [&](const AsmToken& first, const AsmToken& last) {
    return parser.source.substr(first.start, last.end - first.start);
  };
  if (t.kind == K::MacroArg) return MacroParameterRef{text_of(t, t), 1};
  if (t.kind != K::Backslash) return std::nullopt;
  const AsmToken& n1 = parser.peek(1);
  if (n1.kind == K::Ident && touches(t, n1)) return MacroParameterRef{text_of(t, n1), 2};
  const AsmToken& n2 = parser.peek(2);
  const AsmToken& n3 = parser.peek(3);
  // All four tokens must touch; a blank anywhere inside the braces makes this no reference.
  if (n1.kind == K::LBrace && n2.kind == K::Ident && n3.kind == K::RBrace && touches(t, n1) && touches(n1, n2) &&
      touches(n2, n3)) {
    return MacroParameterRef{text_of(t, n3), 4};
  }
  return std::nullopt;
}

bool next_is_until(const AsmParser& parser) {
  std::size_t i = parser.cursor;
  while (parser.at(i).kind == K::Newline) ++i;
  const AsmToken& t = parser.at(i);
  return t.kind == K::Ident && t.text.size() == 5 && equals_ascii_nocase(t.text, "until");
}

bool token_is_quoted_text(const AsmParser& parser) {
  // Beyond the last token there is no source text to compare. The length test below keeps a lone
  // quote from matching itself as both ends.
  if (parser.cursor >= parser.tokens.size()) return false;
  const std::string_view s = token_source(parser, parser.current());
  return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

bool at_line_start_definition(const AsmParser& parser, std::uint32_t source_offset) {
  // Offset 0 is a line start by definition; any other offset must directly follow a carriage
  // return or line feed. The bound is checked first because the character before the offset is
  // read.
  if (source_offset != 0) {
    if (source_offset > parser.source.size()) return false;
    const char before = parser.source[source_offset - 1];
    if (before != '\r' && before != '\n') return false;
  }
  const AsmToken& t = parser.current();
  if (t.kind != K::Ident || t.text.size() > 6) return false;
  const std::string word = ascii_uppercase(t.text);
  const bool macro = word == "MACRO";
  if (!macro && word != "EQU" && word != "SET" && word != "EQUR" && word != "OPSYN" && word != "SETSTR") return false;
  // MACRO may stand alone on its line, while the other words count only with something after them.
  if (!parser.has_next()) return macro;
  const AsmToken& next = parser.peek(1);
  if (is_line_end_kind(next.kind)) return macro;
  // At least one character must separate the word from what follows: "EQU 5" passes, but "EQU=5"
  // does not, as its second token starts where the first ends.
  return next.start > t.end;
}

}  // namespace vq::assembler
