// Decimal numbers in the text fields of archive headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vq::ar {

enum class PlusSign : bool { Refused, Allowed };

// The value of `text` when it is one or more ASCII digits (after an optional
// "+" where allowed) and fits 64 bits; nothing otherwise.
inline std::optional<std::uint64_t> parse_decimal(std::string_view text, PlusSign plus) {
  if (plus == PlusSign::Allowed && !text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace vq::ar
