// Expression trees of the assembler. Names are slices of the source text (a
// tree lives no longer than its source); operands are owned boxes. Trees
// of any depth are freed and copied without recursion: a flat chain such
// as 1+2+3+... nests to the left as deep as it is long.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vq::assembler {

enum class ExprKind : std::uint8_t {
  MacroOperator = 0,
  IntLiteral = 1,
  FloatLiteral = 2,
  GlobalName = 3,
  LocalName = 4,
  Location = 5,
  StringLiteral = 6,
  ConcatEnd = 7,
  Unary = 8,
  Binary = 9,
  HighWord = 10,
  LowByte = 11,
  NumericLocalRef = 12,
};

enum class UnaryOp : std::uint8_t { Neg = 0, Not = 1, HighBit = 2 };

enum class BinaryOp : std::uint8_t {
  Add = 0,
  Sub = 1,
  Mul = 2,
  Div = 3,
  Mod = 4,
  And = 5,
  Or = 6,
  Xor = 7,
  ShiftLeft = 8,
  ShiftRight = 9,
  CmpEq = 10,
  CmpNe = 11,
  CmpGt = 12,
  CmpLt = 13,
  CmpGe = 14,
  CmpLe = 15,
  ByteOf = 16,
  Concat = 17,
  Search = 18,
};

enum class MacroOperatorKind : std::uint8_t {
  Defined = 0,
  Referenced = 1,
  Streq = 2,
  Macdef = 3,
  Abscount = 4,
  Date = 5,
  Time = 6,
  Filesize = 7,
  Unknown = 8,
};

struct ExprNode {
  ExprKind kind = ExprKind::IntLiteral;
  std::uint8_t op = 0;             // UnaryOp, BinaryOp or MacroOperatorKind
  std::uint8_t operand_count = 0;  // MacroOperator: 0, 1 or 2 texts
  std::uint8_t direction = 0;      // NumericLocalRef: 0 backward, 1 forward
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t local_number = 0;  // NumericLocalRef
  std::int64_t int_value = 0;      // IntLiteral
  double float_value = 0.0;        // FloatLiteral
  std::string_view name;           // GlobalName, LocalName; the first MacroOperator text
  std::string_view name2;          // the second MacroOperator text
  std::string_view label;          // MacroOperator: "^^unknown", or "^^" when no name followed
  std::string bytes;               // StringLiteral
  std::unique_ptr<ExprNode> left;  // Unary, HighWord, LowByte: the operand
  std::unique_ptr<ExprNode> right;

  ExprNode() = default;
  ExprNode(ExprNode&&) noexcept = default;
  ExprNode& operator=(ExprNode&&) noexcept = default;
  ExprNode(const ExprNode&) = delete;
  ExprNode& operator=(const ExprNode&) = delete;
  ~ExprNode();

  UnaryOp unary_op() const { return static_cast<UnaryOp>(op); }
  BinaryOp binary_op() const { return static_cast<BinaryOp>(op); }
  MacroOperatorKind macro_operator() const { return static_cast<MacroOperatorKind>(op); }

  static ExprNode int_literal(std::int64_t value, std::uint32_t start, std::uint32_t end);
  static ExprNode leaf(ExprKind kind, std::uint32_t start, std::uint32_t end);
  static ExprNode named(ExprKind kind, std::string_view name, std::uint32_t start, std::uint32_t end);
  static ExprNode unary(UnaryOp op, ExprNode operand, std::uint32_t start);
  static ExprNode wrap(ExprKind kind, ExprNode operand, std::uint32_t start);
  static ExprNode binary(BinaryOp op, ExprNode left, ExprNode right);
};

// A deep copy: boxes and byte strings copied, name slices shared.
ExprNode clone_expr_node(const ExprNode& node);

}  // namespace vq::assembler
