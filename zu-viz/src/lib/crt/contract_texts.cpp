/*
 * Turns user-typed address text into a range-checked 32-bit number and renders a contract
 * parameter as one line, with register and argument names supplied by the caller's callbacks; the
 * two functions share no state.
 */
#include "crt/contract_texts.hpp"

#include <fmt/format.h>

namespace zuviz {

std::optional<std::uint32_t> parse_address_number(std::string_view text) {
  unsigned base = 10;
  if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("+")) {
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a') + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A') + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    // Tested after every digit, so the value entering a step is at most $FFFFFFFF and the 64-bit
    // product cannot wrap, however long the text is: "4294967296" is refused at its last digit.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string contract_parameter_text(const ContractParameter& parameter, const RoutineFlow& flow,
                                    const LocationText& location_text, const IncomingArgumentName& argument_name) {
  const char* suffix = "";
  if (parameter.direction == ParameterDirection::Out) suffix = " [out]";
  if (parameter.direction == ParameterDirection::InOut) suffix = " [in/out]";
  const auto* stack = std::get_if<LocationStack>(&parameter.location.where);
  std::string name = parameter.name;
  // The name is settled before it is compared or printed below: "stack+8" at offset 8, for which
  // the callback gives "count", reads "count at SP+8". Any other name is kept.
  if (stack != nullptr && name.starts_with("stack+")) name = argument_name(flow, stack->offset, stack->bytes);
  if (std::holds_alternative<LocationRegister>(parameter.location.where) && location_text(parameter.location) == name) {
    return name + suffix;
  }
  const std::string where = stack != nullptr ? fmt::format("SP+{}", stack->offset) : location_text(parameter.location);
  return fmt::format("{} at {}{}", name, where, suffix);
}

}  // namespace zuviz
