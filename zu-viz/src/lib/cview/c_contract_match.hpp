// Which discovered routines a user's contract declaration names, and the
// debug text of a contract register.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "classify/function_discovery.hpp"
#include "core/function_contract.hpp"

namespace zuviz {

// "D(3)", "A(7)", "Fp(2)".
std::string register_debug_text(const Register& reg);

// Whether a declaration naming `target` (a symbol name or an address number),
// optionally in section `target_section`, selects `routine` of a unit with
// index `unit_section`: the sections must both be given and agree when the
// declaration gives one; then the routine's name, an alias, or its entry
// address read from the text.
// PENDING: no pass calls this yet: the application of the user's contract
// declarations calls it, once the reader of the contract language
// (`parse_c_contracts`, which refuses every file today) is built.
bool contract_names_routine(std::string_view target, std::optional<std::size_t> target_section,
                            std::optional<std::size_t> unit_section, const RoutineRecord& routine);

}  // namespace zuviz
