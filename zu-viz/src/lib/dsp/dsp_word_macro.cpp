#include "dsp/dsp_word_macro.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace zuviz {

std::string pick_dc24_macro_name(const std::function<bool(std::string_view)>& is_used) {
  constexpr std::array<std::string_view, 5> kNames = {"dc24", "_dc24", "__dc24", "dsp_dc24",
                                                      "dsp_word24"};
  for (const std::string_view name : kNames) {
    if (!is_used(name)) return std::string(name);
  }
  // A finite set of used names cannot hold every numbered form, so this
  // ends.
  for (std::uint64_t n = 1;; ++n) {
    std::string name = fmt::format("dc24_{}", n);
    if (!is_used(name)) return name;
  }
}

}  // namespace zuviz
