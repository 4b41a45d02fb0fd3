#include <array>

#include "vq/assembler/names.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

bool has_source_extension(std::string_view name) {
  if (name.size() <= 1) return false;
  static constexpr std::array<std::string_view, 6> kExtensions{".defs", ".s", ".i", ".asm", ".inc", ".mac"};
  for (std::string_view ext : kExtensions) {
    if (name.size() < ext.size()) continue;
    if (equals_ascii_nocase(name.substr(name.size() - ext.size()), ext)) return true;
  }
  return false;
}

bool is_numeric_local_label(std::string_view name) {
  auto all_digits = [](std::string_view s) {
    for (char c : s) {
      if (!is_ascii_digit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  };
  if (name.size() >= 2 && name.back() == '$' && all_digits(name.substr(0, name.size() - 1))) return true;
  return name.size() >= 3 && name[0] == 'L' && name[1] == '?' && all_digits(name.substr(2));
}

std::string_view strip_dot_size(std::string_view text) {
  static constexpr std::string_view kSuffix = ".size";
  if (text.size() < kSuffix.size()) return text;
  if (!equals_ascii_nocase(text.substr(text.size() - kSuffix.size()), kSuffix)) return text;
  return text.substr(0, text.size() - kSuffix.size());
}

std::string dot_prefixed(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 1);
  out.push_back('.');
  out.append(name);
  return out;
}

}  // namespace vq::assembler
