// Entries of the front end for tools that look at source lines without
// assembling them (line outlines, identifier lists, operand probes), the
// one-line entry of the incremental assembler, the parse of a whole text
// under chosen options, and the value lists of string variables.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/dialect.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/lexer.hpp"
#include "vq/assembler/macro_names.hpp"
#include "vq/assembler/name_tables.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/string_value.hpp"

namespace vq::assembler {

struct OperandOutline {
  std::vector<std::string_view> identifiers;
  std::string_view text;
};

struct LineOutline {
  std::vector<OperandOutline> operands;
  std::optional<std::string_view> label;
  std::optional<std::string_view> mnemonic;
};

struct OperandRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const OperandRange&, const OperandRange&) = default;
};

// The identifier tokens of a text, in order; messages are dropped.
std::vector<std::string_view> identifiers_in(std::string_view text, std::string_view file,
                                             const LexerOptions& options);
// The operands from token `first` to the line end, split at commas outside
// brackets.
std::vector<OperandRange> split_operand_ranges(std::span<const AsmToken> tokens, std::size_t first);
// Blanks at both ends and trailing commas removed; none when empty.
std::optional<std::string_view> trim_operand_text(std::string_view source, OperandRange range);

LineOutline outline_line_tokens(std::string_view text, std::string_view file, const LexerOptions& options);
LineOutline outline_line(std::string_view text, std::string_view file, const LexerOptions& options,
                         const DialectFeatures& features, const MacroSnapshot& macros);
LineOutline outline_line_entry(std::string_view text, std::string_view file, const LexerOptions& options,
                               const DialectFeatures& features, const MacroSnapshot& macros);
// Without the column-1 label rule.
LineOutline outline_line_no_column_labels(std::string_view text, std::string_view file,
                                          const LexerOptions& options, DialectFeatures features,
                                          const MacroSnapshot& macros);

// What the one-line entry reads of the incremental assembler: its dialect,
// its features, and where a labels text is handed on as a line of its own.
struct IncrementalLineView {
  AsmDialect dialect = AsmDialect::Vasm;
  DialectFeatures features;
  std::function<void(std::string_view)> feed_source_line;
};
struct IncrementalLine {
  std::uint8_t cls = 255;  // 0 ELSE, 1 ELSEIF, 2 ENDIF; 255 no conditional keyword
  std::string rest;
};
IncrementalLine parse_incremental_line(const IncrementalLineView& assembler, std::string_view line, bool append);

// The statements of a source text, and a flag that is set when the list is
// not the whole text: scanning left the sink with errors (the list is then
// empty), or the parser stopped short.
struct SourceParse {
  std::vector<AsmStatement> statements;
  bool incomplete = false;
};

// What the scan and the parser of one source text run with: the lexical
// conventions, the parser's rule set, and what the parser shares with its
// caller.
struct LexerConfiguration {
  LexerOptions lexer;
  DialectFeatures rules;
  SetstrRef setstr;  // none: the parser keeps its own
  MacroSnapshot macros;
  MnemonicAliasMap aliases;
};

// The lexical conventions and parser rule set of `dialect` under the given
// features: for gas its own row (numeric locals on unless the features'
// mode turns them off) and the gas features with the caller's strict flag
// and numeric-local mode; for the others the dialect's row with numeric
// locals, strict characters and the GNU-syntax forms from the features.
LexerConfiguration source_lexer_configuration(AsmDialect dialect, const DialectFeatures& features);

// The one parse entry of whole source texts. The text is scanned at once;
// an error in the sink after the scan (from it or from before) yields no
// statements. A shared string-variable state, when given, replaces the
// parser's own; a snapshot with names replaces its empty one.
SourceParse parse_source(AsmDialect dialect, const DialectFeatures& features, std::string_view text,
                         std::string_view file, SetstrRef setstr, MacroSnapshot macros, DiagnosticSink& sink,
                         MnemonicAliasMap aliases = {});
SourceParse lex_and_parse(LexerConfiguration configuration, std::string_view text, std::string_view file,
                          DiagnosticSink& sink);

std::vector<AsmStatement> parse_source_lines(const FrontendOptions& options, std::string_view text,
                                             std::string_view file, DiagnosticSink& sink);
std::vector<AsmStatement> parse_source_plain(AsmDialect dialect, const DialectFeatures& features,
                                             std::string_view text, std::string_view file, DiagnosticSink& sink);
std::vector<AsmStatement> parse_source_for_dialect(AsmDialect dialect, std::string_view text, std::string_view file,
                                                   DiagnosticSink& sink);
std::vector<AsmStatement> parse_source_with_state(AsmDialect dialect, const DialectFeatures& features,
                                                  std::string_view text, std::string_view file,
                                                  const MacroSnapshot* macros, const MnemonicAliasMap& aliases,
                                                  DiagnosticSink& sink);
std::vector<AsmStatement> parse_gas_text(std::string_view text, std::string_view file, DiagnosticSink& sink);
std::vector<AsmStatement> parse_with_line_parser(const FrontendOptions& options, std::string_view text,
                                                 std::string_view file, DiagnosticSink& sink);

// Probes: each parses the text afresh and keeps nothing.
bool position_in_register_list(std::string_view text, std::size_t position, AsmDialect dialect);
bool position_in_register_list_with(std::string_view text, std::size_t position, const FrontendOptions& options);
std::pair<bool, std::size_t> register_list_prefix_len(std::string_view text, const FrontendOptions& options);
// 1 inside the statement, 0 past it or no statement, 2 a bad position or a
// text that does not parse.
std::uint8_t position_in_operation_operand(std::string_view text, std::size_t position,
                                           const FrontendOptions& options);

// The values of a string variable used as data of an element size.
void values_from_strings(std::uint8_t size, const StringValue& value, std::uint32_t start, std::uint32_t end,
                         std::vector<ExprNode>& out);
void bytes_to_values(std::uint8_t size, std::string_view bytes, std::uint32_t start, std::uint32_t end,
                     std::vector<ExprNode>& out);

// A string variable's value used as DC operands: its text split at commas
// into items, each read as `values_from_strings` reads a list item. The
// items' names point into `texts`, which the record keeps.
struct DcOperands {
  StringValue texts;
  std::vector<ExprNode> items;
};
DcOperands parse_dc_operands_text(std::uint8_t size, std::string_view text, std::uint32_t start, std::uint32_t end);

}  // namespace vq::assembler
