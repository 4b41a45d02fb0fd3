// Text helpers shared by every library: the quoted form of a text inside a
// message, and the lossy conversion of outside bytes to valid UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vq {

// The "{:?}" form of a text in messages: double quotes around it, with `"`,
// `\`, tab, carriage return, line feed and NUL escaped as `\"`, `\\`, `\t`,
// `\r`, `\n`, `\0`, and every other control character, invisible format
// character (such as U+200B or U+202E) and line separator as `\u{hex}`.
// Invalid UTF-8 is shown as U+FFFD.
std::string debug_quote(std::string_view text);

// `bytes` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// Upper-case hexadecimal of `value` with at least `min_digits` digits, no prefix.
std::string hex_upper(std::uint64_t value, int min_digits = 1);

}  // namespace vq
