/*
 * Gives the flow analysis its operations on symbolic values: listing the entry registers and entry
 * stack slots a value is built from, adding or subtracting two values, and working out calls to
 * known arithmetic helper routines. The sum folds to a constant, address or stack address where it
 * can, otherwise builds a bounded expression or gives up as unknown. The helper evaluation yields
 * a number only when both operands are full-width constants and the operation has a defined
 * result. No function keeps state between calls.
 */
#include "cview/c_flow_helpers.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "cview/c_flow_values.hpp"
#include "cview/c_view.hpp"

namespace zuviz {

// Appends to `inputs` without removing duplicates, so a register used twice in one value gives two
// facts.
void record_inputs(const SymbolicValue& value, std::uint32_t at, std::vector<InputFact>& inputs) {
  const auto is_input = [](const SymbolicValue& v) {
    return std::holds_alternative<SymEntryRegister>(v.kind) || std::holds_alternative<SymEntryStack>(v.kind);
  };
  // Most values are one node: no list of pending nodes for them.
  if (!std::holds_alternative<SymArithmetic>(value.kind) && !std::holds_alternative<SymDereference>(value.kind)) {
    if (is_input(value)) inputs.push_back(InputFact{at, value, false});
    return;
  }
  // Each pending node carries whether a dereference encloses it; the right
  // operand is pushed first so that the left one is visited first.
  std::vector<std::pair<const SymbolicValue*, bool>> pending{{&value, false}};
  while (!pending.empty()) {
    // Copied out, not referenced, because the pop and the pushes below would invalidate a
    // reference into the vector.
    const auto [node, through_pointer] = pending.back();
    pending.pop_back();
    if (const auto* op = std::get_if<SymArithmetic>(&node->kind)) {
      pending.emplace_back(&*op->right, through_pointer);
      pending.emplace_back(&*op->left, through_pointer);
    } else if (const auto* d = std::get_if<SymDereference>(&node->kind)) {
      // Once set, the flag passes down to everything below: in a dereference of A0 + D1, both A0
      // and D1 are recorded as used through a pointer.
      pending.emplace_back(&*d->pointer, true);
    } else if (is_input(*node)) {
      inputs.push_back(InputFact{at, *node, through_pointer});
    }
  }
}

SymbolicValue symbolic_address_value(const SymbolicAddress& reference, std::uint32_t at) {
  return tracked_value(SymSymbolicAddress{reference}, 4, at);
}

SymbolicValue add_or_subtract_values(SymbolicValue left, SymbolicValue right, bool subtract, std::uint8_t bytes,
                                     std::uint32_t at) {
  if (const auto* rc = std::get_if<SymConstant>(&right.kind)) {
    // Subtraction becomes addition of the two's complement, so the cases below only add:
    // subtracting 4 gives r = 0xFFFFFFFC.
    const std::uint32_t r = subtract ? 0u - rc->value : rc->value;
    if (const auto* lc = std::get_if<SymConstant>(&left.kind)) {
      return tracked_value(SymConstant{(lc->value + r) & width_mask(bytes)}, bytes, at);
    }
    if (bytes == 4) {
      if (const auto* la = std::get_if<SymAddress>(&left.kind)) return tracked_value(SymAddress{la->address + r}, 4, at);
      // Stack offsets are signed 64-bit, so r must be sign-extended first: offset 8 with r =
      // 0xFFFFFFFC moves to 4, not up by nearly 4 GB.
      if (const auto* ls = std::get_if<SymStackAddress>(&left.kind)) {
        std::int64_t moved = 0;
        if (__builtin_add_overflow(ls->offset, static_cast<std::int64_t>(static_cast<std::int32_t>(r)), &moved)) {
          return SymbolicValue{SymUnknown{}, 4, {}};
        }
        return tracked_value(SymStackAddress{moved}, 4, at);
      }
    }
  }
  // Also reached by a constant on the left with a non-constant right, which is kept as an
  // expression, not folded.
  if (std::holds_alternative<SymUnknown>(left.kind) || std::holds_alternative<SymUnknown>(right.kind) ||
      std::max(expression_depth(left), expression_depth(right)) > 2) {
    return SymbolicValue{SymUnknown{}, bytes, {}};
  }
  return tracked_value(SymArithmetic{subtract ? "subtract" : "add", std::move(left), std::move(right)}, bytes, at);
}

namespace {

// Division and remainder need signed and unsigned forms because their results differ; the low 32
// bits of a product or sum do not depend on the sign.
enum class HelperOp : std::uint8_t { Multiply, Add, SignedDivide, UnsignedDivide, SignedRemainder, UnsignedRemainder };

struct HelperName {
  std::string_view name;
  HelperOp op;
};

// Names are stored without leading underscores, since the lookup strips them. The array size must
// match the number of rows.
constexpr std::array<HelperName, 20> kArithmeticHelpers{{
    {"lmul", HelperOp::Multiply},          {"muls", HelperOp::Multiply},
    {"ulmul", HelperOp::Multiply},         {"CXM33", HelperOp::Multiply},
    {"mulsi3", HelperOp::Multiply},        {"ladd", HelperOp::Add},
    {"divs", HelperOp::SignedDivide},      {"ldiv", HelperOp::SignedDivide},
    {"CXD33", HelperOp::SignedDivide},     {"divsi3", HelperOp::SignedDivide},
    {"divu", HelperOp::UnsignedDivide},    {"uldiv", HelperOp::UnsignedDivide},
    {"CXD22", HelperOp::UnsignedDivide},   {"udivsi3", HelperOp::UnsignedDivide},
    {"mods", HelperOp::SignedRemainder},   {"lmod", HelperOp::SignedRemainder},
    {"modsi3", HelperOp::SignedRemainder}, {"modu", HelperOp::UnsignedRemainder},
    {"ulmod", HelperOp::UnsignedRemainder}, {"umodsi3", HelperOp::UnsignedRemainder},
}};

std::optional<std::uint32_t> four_byte_constant(const CallArgument& argument) {
  const auto* c = std::get_if<SymConstant>(&argument.value.kind);
  if (c == nullptr || argument.value.bytes != 4) return std::nullopt;
  return c->value;
}

std::int64_t sign_extended(std::uint32_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

// Takes the first argument as left operand or dividend and ignores any beyond the second. Unsigned
// quotients and remainders come back zero-extended, the other results sign-extended: 0xFFFFFFFF
// divided by 1 is 4294967295 unsigned but -1 signed.
std::optional<std::int64_t> evaluate_arithmetic_helper(std::string_view name, std::span<const CallArgument> arguments) {
  if (arguments.size() < 2) return std::nullopt;
  const auto a = four_byte_constant(arguments[0]);
  const auto b = four_byte_constant(arguments[1]);
  if (!a || !b) return std::nullopt;
  // A name of underscores only makes the search return npos; the minimum caps it, as removing more
  // than the length is undefined.
  name.remove_prefix(std::min(name.find_first_not_of('_'), name.size()));
  const auto* helper = std::find_if(kArithmeticHelpers.begin(), kArithmeticHelpers.end(),
                                    [name](const HelperName& h) { return h.name == name; });
  if (helper == kArithmeticHelpers.end()) return std::nullopt;
  // Signed operands in 64 bits so that no C++ operation overflows; the
  // results are cut back to 32 bits as the 68000 helpers deliver them.
  const std::int64_t sa = sign_extended(*a);
  const std::int64_t sb = sign_extended(*b);
  // -2147483648 / -1 is 2147483648, which does not fit a signed 32-bit result, so both quotient
  // and remainder are refused.
  const bool overflowing_division = *a == 0x80000000u && *b == 0xFFFFFFFFu;
  switch (helper->op) {
    // Unsigned multiplication wraps to 32 bits before the sign is applied: 0xFFFFFFFF * 2 gives
    // 0xFFFFFFFE, returned as -2.
    case HelperOp::Multiply: return sign_extended(*a * *b);
    case HelperOp::Add: return sign_extended(*a + *b);
    case HelperOp::SignedDivide:
      if (*b == 0 || overflowing_division) return std::nullopt;
      // C++ truncates toward zero, so -7 / 2 is -3 and the matching remainder is -1.
      return sa / sb;
    case HelperOp::UnsignedDivide:
      if (*b == 0) return std::nullopt;
      return static_cast<std::int64_t>(*a / *b);
    case HelperOp::SignedRemainder:
      if (*b == 0 || overflowing_division) return std::nullopt;
      return sa % sb;
    case HelperOp::UnsignedRemainder:
      if (*b == 0) return std::nullopt;
      return static_cast<std::int64_t>(*a % *b);
  }
  return std::nullopt;
}

// The static reader is built on first use and lives until program exit, so callers may hold the
// reference.
const CStringReader& no_text_reader() {
  static const CStringReader reader = [](std::uint32_t) -> std::optional<std::string> { return std::nullopt; };
  return reader;
}

}  // namespace zuviz
