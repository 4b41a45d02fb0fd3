// The C-like text of the values the flow analysis tracks: parameter and
// label names where they are known, the callee's name for a call result,
// constant arithmetic folded, and plain descriptions ("incoming D0",
// "entry SP+4") for the rest.
//
// Names: the analysed code unit is the unit's function discovery; its names
// of absolute addresses are its `symbol_names`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "classify/function_discovery.hpp"
#include "core/routine_flow.hpp"

namespace zuviz {

// A number kept apart so that arithmetic on it folds.
struct CTermConst {
  std::int64_t value = 0;
  friend bool operator==(const CTermConst&, const CTermConst&) = default;
};
struct CTermText {
  std::string text;
  friend bool operator==(const CTermText&, const CTermText&) = default;
};
// A finished base text plus a displacement still open to folding.
struct CTermOffset {
  std::string base;
  std::int64_t displacement = 0;
  friend bool operator==(const CTermOffset&, const CTermOffset&) = default;
};
using CTerm = std::variant<CTermConst, CTermText, CTermOffset>;

// The description of the value that needs nothing but the value: "?",
// "incoming A0", "entry SP+4", "local SP-8", "contents of $00000400",
// "callee D0", "(incoming D0 + 1)", small numbers in decimal and the others
// in hexadecimal.
std::string plain_value_text(const SymbolicValue& value);

// The value as a C term. The inline form is for an operand inside a larger
// expression: small constants and call results with a known value become
// numbers there, and a call result is written as a call.
CTerm render_c_expression(const FunctionDiscovery& unit, const RoutineFlow& flow, const SymbolicValue& value,
                          bool in_line);

// A number in signed decimal; an offset as "(k + base)", or the base alone
// for k = 0.
std::string render_c_value(const CTerm& term);

// render_c_value of the value's term outside the inline form.
std::string c_expression_text(const FunctionDiscovery& unit, const RoutineFlow& flow, const SymbolicValue& value);

// The text of the call's argument `index`; none past the last argument or
// for an unknown value.
std::optional<std::string> call_argument_text(const FunctionDiscovery& unit, const RoutineFlow& flow,
                                              const CallFact& call, std::size_t index);

// The fill byte of a memset-like call: "'A' (65)", "byte 200", or "low byte
// of" and the value's text when it is not a constant.
std::string fill_value_text(const FunctionDiscovery& unit, const RoutineFlow& flow, const CallArgument& argument);

// One operand of a decision: a constant of a signed comparison in signed
// decimal at the comparison's width, anything else as its expression text.
std::string decision_operand_text(const FunctionDiscovery& unit, const RoutineFlow& flow,
                                  const BranchDecision& decision, const SymbolicValue& operand);

}  // namespace zuviz
