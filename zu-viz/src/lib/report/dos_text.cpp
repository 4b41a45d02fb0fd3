/*
 * Decodes packed date words, checking them against the calendar, and reduces names to printable
 * ASCII. Dates pass through decode_dos_date before they are formatted; names are walked one
 * encoded character at a time.
 */
#include "report/dos_text.hpp"

#include <fmt/format.h>

namespace zuviz {

namespace {

bool leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned month_length(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

// The length of the UTF-8 sequence that starts at `lead`, or 1 for a byte
// that starts none (it then stands for one character of its own).
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

// 0x1667 splits into 11, 3 and 7, which is 1991-03-07. Seven bits of year reach from 1980 to 2107.
std::optional<DosDate> decode_dos_date(std::uint16_t word) {
  const unsigned year = 1980u + (word >> 9);
  const unsigned month = (word >> 5) & 0x0F;
  const unsigned day = word & 0x1F;
  // The month is tested first because month_length uses it as an index; a month of 0 or 13 must
  // not get that far.
  if (month < 1 || month > 12 || day < 1 || day > month_length(year, month)) return std::nullopt;
  return DosDate{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

std::string format_date(const DosDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string format_dos_date(std::uint16_t word) {
  const auto date = decode_dos_date(word);
  return date ? format_date(*date) : std::string("—");
}

std::string to_printable_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    out += '?';
    // The two bytes C3 A9 give one "?", while a lone C3 at the end advances by one byte. The step
    // is at least one, so the loop ends.
    at += c < 0x80 ? 1 : sequence_length(text, at);
  }
  return out;
}

}  // namespace zuviz
