// The expression parser: operands, directive arguments and conditions parsed
// into trees at the parser's cursor, with each dialect's precedence of the
// binary operators.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/lexer.hpp"
#include "vq/assembler/parser.hpp"

namespace vq::assembler {

// Deeper nesting of parentheses and prefixes is refused.
inline constexpr std::uint32_t kMaxExpressionDepth = 256;

// An expression whose binary operators bind at least as tightly as
// `min_precedence`; 0 reads a whole expression.
ExprNode parse_expr(AsmParser& parser, std::uint8_t min_precedence, DiagnosticSink& sink);
ExprNode parse_expression_operand(AsmParser& parser, DiagnosticSink& sink);
// The binary-operator loop of parse_expr from an operand already read.
ExprNode parse_binary_operators(AsmParser& parser, ExprNode left, std::uint8_t min_precedence, DiagnosticSink& sink);
ExprNode parse_unary(AsmParser& parser, DiagnosticSink& sink);
ExprNode parse_unary_nested(AsmParser& parser, DiagnosticSink& sink);
ExprNode parse_primary(AsmParser& parser, DiagnosticSink& sink);
ExprNode parse_concat_list(AsmParser& parser, DiagnosticSink& sink);
ExprNode parse_search_operator(AsmParser& parser, ExprNode left, DiagnosticSink& sink);

struct BinaryOperatorInfo {
  BinaryOp op = BinaryOp::Add;
  std::uint8_t precedence = 0;
  bool left_associative = true;
};
std::optional<BinaryOperatorInfo> binary_operator_info(const AsmToken& token, std::uint8_t precedence_scheme);

bool tokens_equal(const AsmToken& a, const AsmToken& b);
bool accept_token(AsmParser& parser, const AsmToken& token);
// Consumes a token of `kind` at the cursor.
bool accept_kind(AsmParser& parser, AsmTokenKind kind);
std::optional<std::string_view> expect_identifier(AsmParser& parser, DiagnosticSink& sink);
void advance_token(AsmParser& parser);

// The bytes a Str token stands for: raw bytes $80-$FF restored, and the
// backslash escapes of the MADMAC family and rmac decoded.
std::string string_literal_bytes(AsmParser& parser, std::string_view text, std::uint32_t start, std::uint32_t end,
                                 DiagnosticSink& sink);

}  // namespace vq::assembler
