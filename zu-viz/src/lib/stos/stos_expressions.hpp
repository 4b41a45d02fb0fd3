// What the STOS run-time annotator names in its comments: a plain address,
// or an expression of the compiled program (a variable slot, an indexed
// table entry and the like).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace zuviz {

// PENDING: the STOS annotation's expression forms (variable slots, indexed
// tables, computed targets) replace this empty record; until they exist no
// reference other than a plain address is ever made.
struct StosExpression {
  friend bool operator==(const StosExpression&, const StosExpression&) = default;
};

using StosReference = std::variant<std::uint32_t, StosExpression>;

// The text of a reference that is not a plain address.
std::string render_stos_expression(const StosExpression& expression);

}  // namespace zuviz
