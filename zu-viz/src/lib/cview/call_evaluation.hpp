// What a call with known arguments returns, when the C view can tell: the
// value the flow analysis folded for a run-time arithmetic helper, or the
// callee's own exit value worked out with the caller's arguments; and, where
// the call performs one, the C operator it stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "classify/function_discovery.hpp"
#include "core/routine_flow.hpp"

namespace zuviz {

// Nested call results deeper than this are not worked out: a call inside a
// loop can take its own earlier result as an argument.
inline constexpr std::size_t kMaxNestedCallResults = 16;

struct CallOperation {
  std::optional<std::string> op;  // "*", "/", "%" or "+"
  std::int64_t value = 0;
  friend bool operator==(const CallOperation&, const CallOperation&) = default;
};

// The operator a helper name suggests: "mul" or a trailing "CXM33" "*",
// "div" or a trailing "CXD33"/"CXD22" "/", "mod" "%", "ladd"/"_ladd" "+".
std::optional<std::string_view> runtime_helper_operator(std::string_view name);

// The call's own evaluated result, else the callee's common exit value in
// the call's result register evaluated with the call's arguments. Calls of
// user-declared contracts are never followed into the callee.
std::optional<CallOperation> evaluate_call_operation(std::span<const RoutineRecord> routines, const CallFact& call);

// `value`, an expression in the callee's inputs, with the caller's constant
// arguments in place of those inputs; 32-bit arithmetic, the result
// sign-extended by the value's width.
std::optional<std::int64_t> evaluate_with_call_arguments(const SymbolicValue& value,
                                                         std::span<const CallArgument> arguments,
                                                         const RoutineFlow& callee);

// `inner` when it takes exactly two arguments and they are the caller's two
// arguments as the callee received them (same register, same stack offset),
// in the same order; null otherwise.
const CallFact* forwarded_helper_call(const CallFact* inner, const CallArgument& first, const CallArgument& second);

// The value every exit leaves, when there are exactly `count` of them and
// all agree in kind and width (each value's own evidence aside).
std::optional<SymbolicValue> common_exit_value(std::span<const ExitValue> values, std::size_t count);

}  // namespace zuviz
