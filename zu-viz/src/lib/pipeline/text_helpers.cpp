/*
 * Builds and trims short strings for the listing and tests how a code block ends; the functions
 * share no state and can be called in any order.
 */
#include "pipeline/text_helpers.hpp"

#include <utility>

#include "classify/boundary_scans.hpp"
#include "vq/base/text.hpp"

namespace zuviz {

std::string format_label_line(bool lower, std::string_view name) {
  std::string line;
  line.reserve(name.size() + 2);
  for (char c : name) {
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    line.push_back(c);
  }
  line += ":\n";
  return line;
}

std::string format_thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one at i = 1 and
    // i = 4. The i != 0 test keeps 123456 from starting with a comma.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string stos_version_suffix(std::string version) {
  std::string out = " V";
  out += std::move(version);
  return out;
}

std::string_view label_base_name(std::string_view text) {
  // With no sign found, the npos count is clamped to the whole text. The result views the caller's
  // characters and must not outlive them.
  return text.substr(0, text.find_first_of("+-"));
}

bool ends_in_flow_end_after_padding(std::span<const std::uint8_t> code) {
  const std::size_t end = end_before_filler(code);
  return end != 0 && ends_with_flow_terminator(code, end);
}

std::string comment_safe(std::string_view text) {
  const std::string valid = vq::utf8_lossy(text);
  const std::string_view view = valid;
  std::string out;
  out.reserve(valid.size());
  for (std::size_t pos = 0; pos < view.size();) {
    const std::string_view ch = vq::utf8_char_at(view, pos);
    pos += ch.size();
    const auto b0 = static_cast<unsigned char>(ch[0]);
    const auto b1 = ch.size() > 1 ? static_cast<unsigned char>(ch[1]) : 0;
    const bool c0 = ch.size() == 1 && (b0 < 0x20 || b0 == 0x7F);
    // U+0080 to U+009F take two bytes in UTF-8, so U+0085 arrives as C2 85 and the one-byte test
    // misses it.
    const bool c1 = ch.size() == 2 && b0 == 0xC2 && b1 >= 0x80 && b1 <= 0x9F;
    const bool separator = ch == "\u2028" || ch == "\u2029";
    if (c0 || c1 || separator) {
      vq::append_utf8(out, U'\uFFFD');
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace zuviz
