// Small text operations that the core pipeline and its listing driver use in
// several places. All of them are pure functions. The text test of a data
// address, `is_text_at`, lives with the boundary scans whose memo calls it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zuviz {

// The label line "name:\n"; with `lower` the ASCII capitals A-Z of the name
// are lowered first (no locale: a listing must not depend on the host).
std::string format_label_line(bool lower, std::string_view name);

// Decimal digits with "," between groups of three from the right: 0 is "0",
// 1234567 is "1,234,567".
std::string format_thousands(std::uint64_t value);

// " V" followed by the version text.
std::string stos_version_suffix(std::string version);

// The part of a label reference before its first "+" or "-" (NAME+4 gives
// NAME); the whole text when it holds neither.
std::string_view label_base_name(std::string_view text);

// Whether a code block ends in an unconditional flow instruction once the
// NOP and zero words at its end are stepped over; false when nothing but
// such padding is there.
bool ends_in_flow_end_after_padding(std::span<const std::uint8_t> code);

// A text from outside the program (a file name, a text read from the input)
// made fit for one comment line: valid UTF-8, with every control character
// and Unicode line break replaced by U+FFFD, so that it can neither end the
// comment nor slip a statement into the listing.
std::string comment_safe(std::string_view text);

}  // namespace zuviz
