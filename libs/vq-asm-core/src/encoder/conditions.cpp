#include "vq/assembler/conditions.hpp"

#include <array>

#include "vq/m68k/fpu.hpp"

namespace vq::assembler {

std::optional<std::uint8_t> trapcc_condition(std::string_view w) {
  if (w.size() <= 3 || w.substr(0, 4) != "TRAP") return std::nullopt;
  if (w.size() == 5) {
    if (w[4] == 'T') return 0;
    if (w[4] == 'F') return 1;
    return std::nullopt;
  }
  if (w.size() != 6) return std::nullopt;
  struct Cc {
    std::string_view name;
    std::uint8_t code;
  };
  static constexpr std::array<Cc, 16> kConditions{{{"HI", 2},  {"LS", 3},  {"CC", 4},  {"HS", 4},
                                                   {"CS", 5},  {"LO", 5},  {"NE", 6},  {"EQ", 7},
                                                   {"VC", 8},  {"VS", 9},  {"PL", 10}, {"MI", 11},
                                                   {"GE", 12}, {"LT", 13}, {"GT", 14}, {"LE", 15}}};
  const std::string_view cc = w.substr(4);
  for (const Cc& c : kConditions) {
    if (c.name == cc) return c.code;
  }
  return std::nullopt;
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
