#include "vq/assembler/conditions.hpp"

#include "vq/m68k/forms.hpp"
#include "vq/m68k/fpu.hpp"

namespace vq::assembler {

std::optional<std::uint8_t> trapcc_condition(std::string_view w) {
  // TRAP and a condition of one letter (T, F) or two.
  if ((w.size() != 5 && w.size() != 6) || w.substr(0, 4) != "TRAP") return std::nullopt;
  const auto condition = m68k::condition_named(w.substr(4));
  if (!condition) return std::nullopt;
  return static_cast<std::uint8_t>(*condition);
}

std::optional<std::uint8_t> fpcc_suffix_condition(std::string_view w, std::string_view prefix) {
  if (w.size() < prefix.size() || w.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = w.substr(prefix.size());
  for (std::uint8_t p = 0; p < 32; ++p) {
    if (m68k::fpu_predicate_name(p) == rest) return p;
  }
  return std::nullopt;
}

}  // namespace vq::assembler
