// The BASIC expressions that the STOS argument replay rebuilds from
// compiled code (variables, constants, run-time calls, operators), and their
// text. Expressions are immutable trees whose subtrees are shared, so a copy
// costs nothing; a tree that would pass 256 nodes or 32 levels becomes
// `Unresolved`, which bounds the work of building, comparing, rendering and
// dropping expressions that code keeps combining with themselves.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vq/m68k/forms.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// Variable names by slot offset; array names end in "()".
using StosNameMap = std::map<std::uint32_t, std::string>;

class StosExpression {
 public:
  enum class Kind : std::uint8_t {
    Unresolved,
    StringConst,   // text
    Variable,      // slot
    ArrayElement,  // slot, index expressions
    IntConst,      // value
    Named,         // text: a run-time function called without arguments
    Call,          // text: the routine's name, argument expressions
    Infix,         // text: the operator, left and right operand
    Prefix,        // text: the operator, the operand
  };

  static constexpr std::uint32_t kMaxNodes = 256;
  static constexpr std::uint32_t kMaxDepth = 32;

  StosExpression() = default;  // Unresolved

  static StosExpression unresolved() { return {}; }
  static StosExpression string_const(std::string text);
  static StosExpression variable(std::uint32_t slot);
  static StosExpression array_element(std::uint32_t slot, std::vector<StosExpression> indexes);
  static StosExpression int_const(std::int32_t value);
  static StosExpression named(std::string name);
  static StosExpression call(std::string name, std::vector<StosExpression> arguments);
  static StosExpression infix(std::string op, StosExpression left, StosExpression right);
  static StosExpression prefix(std::string op, StosExpression operand);

  Kind kind() const { return node_ ? node_->kind : Kind::Unresolved; }
  bool is_unresolved() const { return kind() == Kind::Unresolved; }
  bool is_variable() const { return kind() == Kind::Variable; }
  const std::string& text() const;  // string, name or operator
  std::uint32_t slot() const { return node_ ? node_->slot : 0; }
  std::int32_t value() const { return node_ ? node_->value : 0; }
  // Indexes, arguments, or the operands of an operator in order.
  std::span<const StosExpression> children() const;
  std::uint32_t nodes() const { return node_ ? node_->nodes : 1; }
  std::uint32_t depth() const { return node_ ? node_->depth : 1; }

  friend bool operator==(const StosExpression& a, const StosExpression& b);

 private:
  struct Node {
    Kind kind = Kind::Unresolved;
    std::int32_t value = 0;
    std::uint32_t slot = 0;
    std::string text{};
    std::vector<StosExpression> children{};
    std::uint32_t nodes = 1;
    std::uint32_t depth = 1;
  };

  static StosExpression make(Node node);

  std::shared_ptr<const Node> node_;
};

using StosReference = std::variant<std::uint32_t, StosExpression>;

// The BASIC text of an expression; variables by their names, unnamed ones
// as "$" and the slot offset in six hexadecimal digits.
std::string render_stos_expression(const StosExpression& expression, const StosNameMap& names = {});

// A run-time call as BASIC: a function or operator for the routines that
// implement one, "NAME(args)" for an extension routine, else the name alone.
std::string render_stos_call(std::string_view name, std::span<const StosExpression> arguments,
                             const StosNameMap& names);

// As `render_stos_expression`, except that a variable is shown by its name
// without a final "()".
std::string ref_display_name(const StosExpression& expression, const StosNameMap& names);

// The catalogue name that a text designates: the longest run-time row name
// (then extension row name) that the text is, or that is followed in it by
// " ("; the text itself without one.
std::string stos_display_name(std::string_view text);

// The first operand of an instruction as an expression: D0 and A0 (or
// (A0)) as the replay holds them, immediates as integers of the
// instruction's size or, for a long MOVE, the string constant they name.
StosExpression expr_from_operand(const vq::m68k::DecodedInstruction& insn, const std::optional<StosExpression>& a0,
                                 const std::optional<StosExpression>& d0, std::span<const std::uint8_t> text);

// What NEG, NOT and CLR (by the operation their rows name) make of an
// expression; any other operation gives `Unresolved`.
StosExpression expr_from_unary_instruction(const StosExpression& expression, vq::m68k::Operation operation);

}  // namespace zuviz
