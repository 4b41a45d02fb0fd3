// Expression trees of DSP56001 source and the precedence-climbing parser
// that builds them from tokens. Values are the evaluator's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vq/dsp_asm/diagnostics.hpp"
#include "vq/dsp_asm/lexer.hpp"

namespace vq::dsp_asm {

enum class DspBinOp : std::uint8_t { Add, Sub, Mul, Div, And, Or, Xor, Shl, Shr, Eq, Ne, Lt, Gt, Le, Ge };

std::string_view dsp_bin_op_name(DspBinOp op);

// The operator of a token and its precedence (a larger number binds
// tighter); nothing for a token that is no binary operator.
struct DspBinOpInfo {
  DspBinOp op;
  int precedence;
};
std::optional<DspBinOpInfo> dsp_binary_operator(DspTokenKind kind);

// Deeper trees are refused: parsing, evaluating and destroying a tree all
// recurse over its height.
inline constexpr std::uint32_t kDspMaxExprDepth = 1000;

struct DspExpr;
using DspExprPtr = std::unique_ptr<DspExpr>;

struct DspExprNum {
  std::int64_t value = 0;
};
struct DspExprFloat {
  double value = 0;
};
struct DspExprSymbol {
  std::string name;  // "*" is the location counter
};
struct DspExprNeg {
  DspExprPtr operand;
};
struct DspExprNot {
  DspExprPtr operand;
};
struct DspExprBinary {
  DspBinOp op = DspBinOp::Add;
  DspExprPtr left;
  DspExprPtr right;
};
struct DspExprCall {
  std::string name;  // with its "@"
  std::vector<DspExpr> args;
};

struct DspExpr {
  std::variant<DspExprNum, DspExprFloat, DspExprSymbol, DspExprNeg, DspExprNot, DspExprBinary, DspExprCall> node;
  std::uint32_t height = 1;  // nodes on the longest path to a leaf

  static DspExpr num(std::int64_t value);
  static DspExpr symbol(std::string name);
  static DspExpr binary(DspBinOp op, DspExpr left, DspExpr right);
  DspExpr clone() const;
};

// Num 1, Float 0.5, Symbol "a", Neg(...), Not(...), Binary(Add, ..., ...),
// Call "@f"(...): the tree in the variants' own names.
std::string dsp_expr_debug_text(const DspExpr& expr);

// The parser state that the expression and statement parsers share. The
// position never passes the last token (the Eof).
struct DspParser {
  std::span<const DspToken> tokens;
  std::size_t pos = 0;
  std::string_view source;
  DspDiagnosticSink& sink;
  std::uint32_t depth = 0;  // nesting of parentheses, prefixes and calls

  DspParser(std::span<const DspToken> t, std::string_view source_name, DspDiagnosticSink& s)
      : tokens(t), source(source_name), sink(s) {}

  const DspToken& current() const;
  const DspToken& ahead(std::size_t n) const;
  void advance();
  bool at(DspTokenKind kind) const { return current().kind == kind; }
  void error(std::string_view message) const;
};

std::optional<DspExpr> dsp_parse_expr(DspParser& parser, int min_precedence);
std::optional<DspExpr> dsp_parse_unary(DspParser& parser);
bool dsp_expect(DspParser& parser, const DspToken& token);
std::optional<DspExpr> dsp_parse_expr_tokens(std::span<const DspToken> tokens, std::string_view source_name,
                                             DspDiagnosticSink& sink);

}  // namespace vq::dsp_asm
