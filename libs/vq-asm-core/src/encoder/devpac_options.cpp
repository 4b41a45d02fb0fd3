// The optimisation levels the devpac2 dialect refuses in OPT.
#include "vq/assembler/directives_options.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

// Tells whether an option has the form O, an optional plus, a number and a closing sign, with the
// number from 8 to 12. "o10-" and "O+9+" match; "O7+" and "O++" do not.
bool is_o8_to_o12_option(std::string_view option) {
  const std::string upper = ascii_uppercase(option);
  if (upper.size() <= 1 || upper.front() != 'O' || (upper.back() != '+' && upper.back() != '-')) return false;
  std::string_view level = std::string_view(upper).substr(1, upper.size() - 2);
  if (!level.empty() && level.front() == '+') level.remove_prefix(1);
  if (level.empty()) return false;
  std::uint64_t value = 0;
  for (const char c : level) {
    if (!is_ascii_digit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Stopping here keeps a long digit string from overflowing `value`.
    if (value > 0xFFFFFFFFu) return false;
  }
  return value >= 8 && value <= 12;
}

}  // namespace vq::assembler
