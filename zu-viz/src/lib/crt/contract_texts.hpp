// Texts of calling contracts that the C run-time recognition writes: address
// numbers of user declarations and the one-line text of a parameter. The
// register, location and argument-name texts live with the C-like view, a
// layer above; the parameter text takes them as callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/function_contract.hpp"
#include "core/routine_flow.hpp"

namespace zuviz {

// "$1000", "0x1000", "4096" and "+4096" all give 4096; nothing on an empty
// number, a bad digit or a value past 32 bits.
std::optional<std::uint32_t> parse_address_number(std::string_view text);

// How a location and an incoming stack slot are named (in the product:
// `render_value_location` and `incoming_argument_name` of the C-like view).
using LocationText = std::function<std::string(const ValueLocation&)>;
using IncomingArgumentName = std::function<std::string(const RoutineFlow&, std::int64_t, std::uint8_t)>;

// "name at SP+8", "buf at A0 [out]", "count [in/out]" (a register parameter
// named as its register): the name (a "stack+" placeholder on the stack
// takes the slot's incoming argument name), its location, its direction.
std::string contract_parameter_text(const ContractParameter& parameter, const RoutineFlow& flow,
                                    const LocationText& location_text, const IncomingArgumentName& argument_name);

}  // namespace zuviz
