/*
 * Tests whether a contract declaration selects a given routine, by section first and then by name,
 * alias or address.
 */
#include "cview/c_contract_match.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "crt/contract_texts.hpp"

namespace zuviz {

std::string register_debug_text(const Register& reg) {
  const char* kind = reg.bank == RegisterBank::Data ? "D" : reg.bank == RegisterBank::Address ? "A" : "Fp";
  return fmt::format("{}({})", kind, reg.number);
}

bool contract_names_routine(std::string_view target, std::optional<std::size_t> target_section,
                            std::optional<std::size_t> unit_section, const RoutineRecord& routine) {
  // A declaration without a section fits every unit; one with a section rejects a unit whose own
  // section is not known.
  if (target_section && (!unit_section || *unit_section != *target_section)) return false;
  if (routine.name == target) return true;
  if (std::find(routine.aliases.begin(), routine.aliases.end(), target) != routine.aliases.end()) return true;
  // Text that is not an address number gives none and so selects nothing.
  const std::optional<std::uint32_t> address = parse_address_number(target);
  return address && *address == routine.address;
}

}  // namespace zuviz
