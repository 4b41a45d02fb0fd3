// String expressions: operands that stand for text, computed at once from
// the parser's string and numeric variables, and stored texts evaluated
// again as string expressions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/dialect.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/macro_names.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/assembler/string_value.hpp"

namespace vq::assembler {

// The assembler's evaluation context; the front end only passes it on.
struct EvalContext;

StringValue parse_string_primary(AsmParser& parser, const EvalContext* context, DiagnosticSink& sink);
// A primary followed by ':' and '::' operations.
StringValue parse_string_term(AsmParser& parser, const EvalContext* context, DiagnosticSink& sink);
// Terms joined by '+'.
StringValue parse_string_concat(AsmParser& parser, const EvalContext* context, DiagnosticSink& sink);
// Appends within the value cap; past it the value stays as it was and one
// error is reported from `start` to the last token read.
void append_string_checked(AsmParser& parser, StringValue& target, StringValue piece, DiagnosticSink& sink,
                           std::uint32_t start);

// The text of a numeric expression in a string context: its value when
// known, else a name, else "0".
std::string expr_to_string(AsmParser& parser, const ExprNode& expression, const EvalContext* context,
                           DiagnosticSink& sink);

struct StringEvaluation {
  StringValue value;
  std::vector<std::string> names;       // the variables the text read, as written
  std::vector<ExprNode> expressions;    // its numeric expressions; they borrow `text`
};

StringEvaluation eval_string_text(std::string_view text, std::string_view file_name, AsmDialect dialect,
                                  const MacroSnapshot& macros, SetstrRef state, std::string_view scope,
                                  const EvalContext* context, DiagnosticSink& sink);
StringValue eval_string_text_value(std::string_view text, std::string_view file_name, AsmDialect dialect,
                                   const MacroSnapshot& macros, SetstrRef state, std::string_view scope,
                                   const EvalContext* context, DiagnosticSink& sink);

AsmParser parser_with_scope(AsmParser parser, std::string_view scope);

// The bytes of a quoted character literal outside EasyRider.
std::string quoted_literal_bytes(std::string_view text);

// The Atari ST byte of an upper-half character.
std::optional<std::uint8_t> atari_byte_of(char32_t code_point);
// Appends the Atari bytes of `character`; a raw-byte marker may take the
// next character of `rest` with it.
void encode_atari_char(std::string& bytes, char32_t character, std::string_view& rest);

// The dialect whose feature row `features` is (the option bytes aside).
AsmDialect dialect_of_features(const DialectFeatures& features);

}  // namespace vq::assembler
