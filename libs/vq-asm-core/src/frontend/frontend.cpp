#include "vq/assembler/frontend.hpp"

#include "vq/assembler/blocks.hpp"
#include "vq/assembler/dialect_config.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/source_conventions.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;

std::vector<AsmToken> scan_text(std::string_view text, std::string_view file, const LexerOptions& options,
                                DiagnosticSink& sink) {
  AsmLexer lexer(text, file, options);
  return scan_all_tokens(lexer, sink);
}

bool is_line_end(K k) { return k == K::Newline || k == K::Eof; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Past a leading label: an Ident and one or two Colons.
std::size_t after_label(const std::vector<AsmToken>& t) {
  if (t.size() >= 2 && t[0].kind == K::Ident && t[1].kind == K::Colon) {
    return t.size() >= 3 && t[2].kind == K::Colon ? 3 : 2;
  }
  return 0;
}

// The end of the last token before the line end, from `first` on.
std::uint32_t last_token_end(const std::vector<AsmToken>& t, std::size_t first, std::uint32_t fallback) {
  std::uint32_t end = fallback;
  for (std::size_t i = first; i < t.size() && !is_line_end(t[i].kind); ++i) end = t[i].end;
  return end;
}

std::vector<OperandOutline> with_identifiers(std::string_view source, const std::vector<OperandRange>& ranges,
                                             std::string_view file, const LexerOptions& options) {
  std::vector<OperandOutline> out;
  for (const OperandRange& r : ranges) {
    const auto text = trim_operand_text(source, r);
    if (!text) continue;
    out.push_back({identifiers_in(*text, file, options), *text});
  }
  return out;
}

// A macro-argument word at `i`: \1, \name or \{name}, touching tokens.
std::optional<std::pair<std::size_t, std::size_t>> macro_argument_word(const std::vector<AsmToken>& t,
                                                                       std::size_t i) {
  if (i >= t.size()) return std::nullopt;
  if (t[i].kind == K::MacroArg) return std::pair{i, i};
  if (t[i].kind != K::Backslash) return std::nullopt;
  const auto touches = [&t](std::size_t a) { return a + 1 < t.size() && t[a].end == t[a + 1].start; };
  if (touches(i) && t[i + 1].kind == K::Ident) return std::pair{i, i + 1};
  if (i + 3 < t.size() && touches(i) && touches(i + 1) && touches(i + 2) && t[i + 1].kind == K::LBrace &&
      t[i + 2].kind == K::Ident && t[i + 3].kind == K::RBrace) {
    return std::pair{i, i + 3};
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string_view> identifiers_in(std::string_view text, std::string_view file,
                                             const LexerOptions& options) {
  DiagnosticSink scratch = new_diagnostic_sink(kDefaultDiagnosticLevels);
  std::vector<std::string_view> out;
  for (const AsmToken& t : scan_text(text, file, options, scratch)) {
    if (t.kind == K::Ident && !t.text.empty()) out.push_back(t.text);
  }
  return out;
}

std::vector<OperandRange> split_operand_ranges(std::span<const AsmToken> tokens, std::size_t first) {
  std::vector<OperandRange> out;
  if (first >= tokens.size() || is_line_end(tokens[first].kind)) return out;
  int depth = 0;
  std::uint32_t start = tokens[first].start;
  std::uint32_t last_end = start;
  for (std::size_t i = first; i < tokens.size() && !is_line_end(tokens[i].kind); ++i) {
    const AsmToken& t = tokens[i];
    if (t.kind == K::LParen || t.kind == K::LBracket || t.kind == K::LBrace) ++depth;
    if (t.kind == K::RParen || t.kind == K::RBracket || t.kind == K::RBrace) --depth;
    if (t.kind == K::Comma && depth == 0) {
      out.push_back({start, t.start});
      start = t.end;
    }
    last_end = t.end;
  }
  if (last_end > start) out.push_back({start, last_end});
  return out;
}

std::optional<std::string_view> trim_operand_text(std::string_view source, OperandRange range) {
  if (range.start > range.end || range.end > source.size()) return std::nullopt;
  std::string_view s = source.substr(range.start, range.end - range.start);
  const auto trim_blanks = [](std::string_view v) {
    while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
    return v;
  };
  s = trim_blanks(s);
  while (!s.empty() && s.back() == ',') s.remove_suffix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  return s;
}

LineOutline outline_line_tokens(std::string_view text, std::string_view file, const LexerOptions& options) {
  DiagnosticSink scratch = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const std::vector<AsmToken> t = scan_text(text, file, options, scratch);
  LineOutline out;
  const std::size_t i = after_label(t);
  if (i >= t.size() || t[i].kind != K::Ident) return out;
  out.mnemonic = t[i].text;
  out.operands = with_identifiers(text, split_operand_ranges(t, i + 1), file, options);
  return out;
}

LineOutline outline_line(std::string_view text, std::string_view file, const LexerOptions& options,
                         const DialectFeatures& features, const MacroSnapshot& macros) {
  DiagnosticSink scratch = new_diagnostic_sink(kDefaultDiagnosticLevels);
  std::vector<AsmToken> tokens = scan_text(text, file, options, scratch);
  const std::size_t i = after_label(tokens);
  std::optional<std::string_view> arg_word;
  std::vector<OperandRange> arg_ranges;
  if (const auto w = macro_argument_word(tokens, i)) {
    arg_word = text.substr(tokens[w->first].start, tokens[w->second].end - tokens[w->first].start);
    arg_ranges = split_operand_ranges(tokens, w->second + 1);
  }
  // Texts the lexer takes fit 32-bit offsets.
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), 0xFFFFFFFFu));
  const std::uint32_t line_end = std::min(last_token_end(tokens, 0, 0), size);
  ParseResult parsed =
      parse_statements(new_parser(std::move(tokens), file, text, features, {}, macros), scratch);
  LineOutline out;
  if (parsed.statements.empty()) {
    if (arg_word) {
      out.mnemonic = arg_word;
      out.operands = with_identifiers(text, arg_ranges, file, options);
    }
    return out;
  }
  const AsmStatement& s = parsed.statements.front();
  if (s.label) out.label = s.label->name;
  if (const auto* insn = std::get_if<InstructionPayload>(&s.payload); insn && s.kind == StatementKindCode::Instruction) {
    out.mnemonic = insn->mnemonic;
    // The operands end with the last token of the line: the statement's
    // own end reaches the next token (the line end, past a comment), which
    // would take the comment into the last operand.
    const std::uint32_t end = line_end;
    std::vector<OperandRange> ranges;
    for (std::size_t k = 0; k < insn->operands.size(); ++k) {
      const std::uint32_t from = std::min(insn->operands[k].start, size);
      const std::uint32_t to = k + 1 < insn->operands.size()
                                   ? std::min(std::min(insn->operands[k + 1].start, size), end)
                                   : end;
      ranges.push_back({from, std::max(from, std::min(to, end))});
    }
    out.operands = with_identifiers(text, ranges, file, options);
  } else if (s.kind == StatementKindCode::Empty && arg_word) {
    out.mnemonic = arg_word;
    out.operands = with_identifiers(text, arg_ranges, file, options);
  }
  return out;
}

LineOutline outline_line_entry(std::string_view text, std::string_view file, const LexerOptions& options,
                               const DialectFeatures& features, const MacroSnapshot& macros) {
  return outline_line(text, file, options, features, macros);
}

LineOutline outline_line_no_column_labels(std::string_view text, std::string_view file,
                                          const LexerOptions& options, DialectFeatures features,
                                          const MacroSnapshot& macros) {
  features.column1_labels = 0;
  return outline_line(text, file, options, features, macros);
}

IncrementalLine parse_incremental_line(const IncrementalLineView& assembler, std::string_view line, bool append) {
  DiagnosticSink scratch = new_diagnostic_sink(kDefaultDiagnosticLevels);
  std::vector<AsmToken> tokens = scan_text(line, "", frontend_options_for_dialect(assembler.dialect).lexer, scratch);
  AsmParser p = new_token_parser(std::move(tokens), "", line, assembler.features);
  const auto split = split_conditional_line(p);
  if (!split || split->cls == 255) return IncrementalLine{};
  const bool blank = split->labels.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
  if (append && !blank && assembler.feed_source_line) assembler.feed_source_line(split->labels);
  return IncrementalLine{split->cls, std::string(split->rest)};
}

std::vector<AsmStatement> parse_source_lines(const FrontendOptions& options, std::string_view text,
                                             std::string_view file, DiagnosticSink& sink) {
  std::vector<AsmToken> tokens = scan_text(text, file, options.lexer, sink);
  return parse_statements(new_token_parser(std::move(tokens), file, text, options.features), sink).statements;
}

LexerConfiguration source_lexer_configuration(AsmDialect dialect, const DialectFeatures& features) {
  LexerConfiguration c;
  c.lexer = source_conventions(dialect, features);
  if (dialect == AsmDialect::Gas) {
    // Gas parses by its own rules; only the strict flag and the numeric-local
    // mode are the caller's.
    c.rules = dialect_features(AsmDialect::Gas);
    c.rules.strict_dialect = features.strict_dialect;
    c.rules.numeric_local_setting = features.numeric_local_setting;
  } else {
    c.rules = features;
  }
  return c;
}

SourceParse lex_and_parse(LexerConfiguration configuration, std::string_view text, std::string_view file,
                          DiagnosticSink& sink) {
  std::vector<AsmToken> tokens = scan_text(text, file, configuration.lexer, sink);
  // A lexical error anywhere (or one the sink held already) stops the parse:
  // half a text would assemble to a different program.
  if (sink.has_errors) return SourceParse{{}, true};
  AsmParser p = new_token_parser(std::move(tokens), file, text, configuration.rules);
  if (configuration.setstr) p = parser_with_setstr(std::move(p), std::move(configuration.setstr));
  if (!configuration.macros.names().empty()) p.macros = std::move(configuration.macros);
  if (!configuration.aliases.empty()) p = parser_with_alias_map(std::move(p), std::move(configuration.aliases));
  ParseResult parsed = parse_statements(std::move(p), sink);
  return SourceParse{std::move(parsed.statements), !parsed.ok};
}

SourceParse parse_source(AsmDialect dialect, const DialectFeatures& features, std::string_view text,
                         std::string_view file, SetstrRef setstr, MacroSnapshot macros, DiagnosticSink& sink,
                         MnemonicAliasMap aliases) {
  LexerConfiguration c = source_lexer_configuration(dialect, features);
  c.setstr = std::move(setstr);
  c.macros = std::move(macros);
  c.aliases = std::move(aliases);
  return lex_and_parse(std::move(c), text, file, sink);
}

std::vector<AsmStatement> parse_source_plain(AsmDialect dialect, const DialectFeatures& features,
                                             std::string_view text, std::string_view file, DiagnosticSink& sink) {
  return parse_source(dialect, features, text, file, nullptr, MacroSnapshot{}, sink).statements;
}

std::vector<AsmStatement> parse_source_for_dialect(AsmDialect dialect, std::string_view text, std::string_view file,
                                                   DiagnosticSink& sink) {
  return parse_source_plain(dialect, dialect_features(dialect), text, file, sink);
}

std::vector<AsmStatement> parse_source_with_state(AsmDialect dialect, const DialectFeatures& features,
                                                  std::string_view text, std::string_view file,
                                                  const MacroSnapshot* macros, const MnemonicAliasMap& aliases,
                                                  DiagnosticSink& sink) {
  return parse_source(dialect, features, text, file, nullptr, macros ? *macros : MacroSnapshot{}, sink, aliases)
      .statements;
}

std::vector<AsmStatement> parse_gas_text(std::string_view text, std::string_view file, DiagnosticSink& sink) {
  return parse_source(AsmDialect::Gas, dialect_features(AsmDialect::Gas), text, file, nullptr, MacroSnapshot{}, sink)
      .statements;
}

std::vector<AsmStatement> parse_with_line_parser(const FrontendOptions& options, std::string_view text,
                                                 std::string_view file, DiagnosticSink& sink) {
  return parse_source_lines(options, text, file, sink);
}

DcOperands parse_dc_operands_text(std::uint8_t size, std::string_view text, std::uint32_t start, std::uint32_t end) {
  std::vector<std::string> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t comma = text.find(',', from);
    pieces.emplace_back(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  DcOperands out;
  out.texts = StringValue::from_list(std::move(pieces));
  values_from_strings(size, out.texts, start, end, out.items);
  return out;
}

}  // namespace vq::assembler
