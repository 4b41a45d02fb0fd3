// The parser object that every parsing routine of the front end receives:
// the token list with its cursor, the dialect, the shared macro names and
// string variables, the name tables, and the statement loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/dialect.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/label_key.hpp"
#include "vq/assembler/lexer.hpp"
#include "vq/assembler/macro_names.hpp"
#include "vq/assembler/name_tables.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/string_value.hpp"

namespace vq::assembler {

// A name operand of ^^macdef and the span from the first caret to its end.
struct MacdefReference {
  std::string_view name;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// What the string-expression routines record while switched on: the
// variable names read (as written) and copies of the numeric expressions.
struct StringReferences {
  std::vector<std::string> names;
  std::vector<ExprNode> expressions;
};

// The changes made to the parse-time knowledge while a conditional block is
// open, each with what it replaced, so that a block's snapshot costs what
// the block changes rather than a copy of every table.
struct KnowledgeChange {
  enum class Target : std::uint8_t { StringVar, NumericVar, MnemonicAlias, RegisterAlias, DefinedLabel, MacroName };
  Target target = Target::StringVar;
  std::string key;  // the table key (for labels: the name; `label` holds the key)
  bool had_old = false;
  StringValue old_string;
  std::int64_t old_number = 0;
  std::string old_text;
  std::uint8_t old_code = 0;
  LabelKey label;
};

struct KnowledgeJournal {
  std::vector<KnowledgeChange> changes;
  std::uint32_t open_blocks = 0;
  bool active() const { return open_blocks != 0; }
};

struct RegisterAliasPair {
  std::string_view name;
  std::uint8_t code = 0;
};

// The variables a macro's body sets (name, local flag), so that a call
// forgets what it may change; `any` when the body sets names built from its
// arguments or calls further macros.
struct MacroEffects {
  std::vector<std::pair<std::string, bool>> variables;
  bool any = false;
};

struct AsmParser {
  // Input and cursor. The list always ends with an Eof token.
  std::vector<AsmToken> tokens;
  std::size_t cursor = 0;
  std::string_view file_name;
  std::string_view source;

  DialectFeatures features;
  MacroSnapshot macros;
  SetstrRef setstr;
  DiagnosticSink diagnostics;

  RegisterAliasMap register_aliases;
  MnemonicAliasMap mnemonic_aliases;
  LabelSet defined_labels;
  LabelSet uncertain_labels;
  NameSet local_macros;
  // By upper-case macro name, for the macros defined in this parse.
  NameMap<MacroEffects> macro_effects;
  std::string scope;
  std::string last_global;
  std::uint64_t local_name_counter = 0;

  // Carried from the label field to the statement dispatcher, one statement
  // long.
  std::optional<std::string_view> current_label;
  std::optional<StringValue> pending_string_value;
  bool pending_equr = false;
  std::uint8_t pending_equr_register = 0;

  std::vector<MacdefReference> macdef_references;
  std::optional<StringReferences> string_references;

  KnowledgeJournal journal;

  std::uint32_t expression_depth = 0;
  std::uint32_t conditional_depth = 0;
  // Statement bodies open around the cursor (repeats, REPEAT, macros,
  // brace blocks and IIF), bounded so that nesting cannot exhaust the stack.
  std::uint32_t body_depth = 0;
  std::uint32_t skip_depth = 0;
  std::uint32_t repeat_depth = 0;
  bool incomplete = false;
  bool scope_uncertain = false;
  bool fpu_instruction = false;
  bool wide_char_literals = false;
  // Set while the operands of an instruction mnemonic are read: a missing
  // ')' or a missing last operand is then an error. A macro call's
  // arguments are text for its body and may legitimately be either.
  bool instruction_operands = false;

  // Where the next '>' or line end lies from a token on, so that a line of
  // many '<' is scanned once.
  std::size_t gt_scan_from = SIZE_MAX;
  std::size_t gt_scan_found = 0;

  // Token access: past the end every read sees a constant Eof whose offsets
  // are 0, and advancing never passes the last token.
  const AsmToken& current() const { return at(cursor); }
  const AsmToken& peek(std::size_t ahead = 1) const { return at(cursor + ahead); }
  const AsmToken& at(std::size_t index) const { return index < tokens.size() ? tokens[index] : end_token(); }
  AsmTokenKind kind() const { return current().kind; }
  AsmTokenKind kind_at(std::size_t ahead) const { return peek(ahead).kind; }
  bool has_next() const { return cursor + 1 < tokens.size(); }
  void advance() {
    if (cursor + 1 < tokens.size()) ++cursor;
  }
  bool at_line_end() const {
    const AsmTokenKind k = kind();
    return k == AsmTokenKind::Newline || k == AsmTokenKind::Eof;
  }

  static const AsmToken& end_token();
};

inline bool is_line_end_kind(AsmTokenKind k) { return k == AsmTokenKind::Newline || k == AsmTokenKind::Eof; }

struct ParseResult {
  std::vector<AsmStatement> statements;
  bool ok = true;
};

AsmParser new_parser(std::vector<AsmToken> tokens, std::string_view file_name, std::string_view source,
                     const DialectFeatures& features, std::span<const RegisterAliasPair> aliases,
                     MacroSnapshot macros);
AsmParser new_token_parser(std::vector<AsmToken> tokens, std::string_view file_name, std::string_view source,
                           const DialectFeatures& features);
AsmParser parser_with_alias_map(AsmParser parser, MnemonicAliasMap aliases);
AsmParser parser_with_setstr(AsmParser parser, SetstrRef state);
void define_register_alias(AsmParser& parser, std::string_view name, std::uint8_t code);

ParseResult parse_statements(AsmParser parser, DiagnosticSink& sink);
ParseResult parse_statements_into(AsmParser parser, DiagnosticSink& sink);
void drop_parser(AsmParser parser);

// Copies of both tables of the state, taken under its lock.
SetstrTables snapshot_setstr_tables(SetstrState& state);

// Steps over Newline tokens; the cursor and the token count.
std::pair<std::size_t, std::size_t> skip_line_ends(AsmParser& parser);

struct MacroParameterRef {
  std::string_view text;
  std::size_t token_count = 0;
};
// \1, \name or \{name} at the cursor, each token touching the one before.
std::optional<MacroParameterRef> peek_macro_parameter(const AsmParser& parser);
// Past Newlines, the next token is the word until in any case.
bool next_is_until(const AsmParser& parser);
// The current token's source text is quoted with " or ' at both ends.
bool token_is_quoted_text(const AsmParser& parser);
// At the start of a line, a word followed (after a blank) by EQU, SET, EQUR,
// OPSYN, SETSTR or MACRO: a label written without its colon.
bool at_line_start_definition(const AsmParser& parser, std::uint32_t source_offset);

// One source line with its labels: the statement, or none for a line that
// yields nothing.
std::optional<AsmStatement> parse_label_field(AsmParser& parser, DiagnosticSink& sink, bool no_evaluation);

// The source text of a token from its start to its end.
inline std::string_view token_source(const AsmParser& parser, const AsmToken& token) {
  if (token.start > token.end || token.end > parser.source.size()) return {};
  return parser.source.substr(token.start, token.end - token.start);
}

}  // namespace vq::assembler
