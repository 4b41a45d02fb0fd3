/*
 * Expressions are rendered directly, while plain addresses go through the label map first.
 */
#include "classify/candidate_scans.hpp"

#include <fmt/format.h>
#include <string_view>
#include <variant>

namespace zuviz {

std::string ref_display_name(const std::map<std::uint32_t, std::string>& labels,
                             const StosReference& reference) {
  const auto* address = std::get_if<std::uint32_t>(&reference);
  if (address == nullptr) return render_stos_expression(std::get<StosExpression>(reference));
  const auto it = labels.find(*address);
  // Six digits are the minimum width: 0x1234 gives $001234, 0x12345678 keeps all eight.
  if (it == labels.end()) return fmt::format("${:06X}", *address);
  std::string_view name = it->second;
  // "main()" becomes "main"; a bare "()" becomes empty.
  if (name.size() > 1 && name.ends_with("()")) name.remove_suffix(2);
  return std::string(name);
}

}  // namespace zuviz
