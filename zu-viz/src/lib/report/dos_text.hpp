// Text forms of what a DOS-style directory stores: dates, and names that may
// hold any byte.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuviz {

// A calendar date of a directory entry.
struct DosDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;

  friend auto operator<=>(const DosDate&, const DosDate&) = default;
};

// The date of a DOS date word (year - 1980 in bits 9-15, month in bits 5-8,
// day in bits 0-4); none for a month or day the calendar does not have.
std::optional<DosDate> decode_dos_date(std::uint16_t word);

// "1991-03-07": year, month and day zero-filled.
std::string format_date(const DosDate& date);

// The date of a DOS date word in the form above, or an em dash.
std::string format_dos_date(std::uint16_t word);

// Every character outside U+0020..U+007E, whatever its encoded length,
// becomes one "?"; invalid UTF-8 bytes count one character each.
std::string to_printable_ascii(std::string_view text);

}  // namespace zuviz
