// The number syntax that every user-written number shares (command-line
// values, label, equate and comment tables, region ranges), and the check of
// the synthetic-label prefix.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zuviz {

// Hexadecimal after a `0x`, `0X` or `$` prefix, else decimal; one `+` may
// stand before the prefix or right after it. The text is taken as it is (no
// trimming); anything else, and a value beyond 64 bits, gives
// "expects hex (0x…/$…) or decimal, got {:?}" with the whole text.
std::expected<std::uint64_t, std::string> parse_hex_or_decimal(std::string_view text);

// `parse_hex_or_decimal` for a guest address: none when the text is refused
// or the value does not fit 32 bits.
std::optional<std::uint32_t> parse_guest_address(std::string_view text);

// The prefix unchanged when it is an assembler identifier made of ASCII
// letters, digits, `_` and `.` that does not start with a digit; otherwise
// the refusal message.
std::expected<std::string, std::string> check_label_prefix(std::string_view prefix);

}  // namespace zuviz
