/*
 * Checks that packed DOS dates become ISO text, or a dash when the calendar has no such day, and
 * that strings become printable ASCII with one question mark for each character that does not fit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "report/dos_text.hpp"

namespace zuviz {
namespace {

// Packs years since 1980 above bit 9, the month above bit 5 and the day below. It does no range
// check, so impossible dates can be built: 1991-03-07 is 11 * 512 + 3 * 32 + 7 = 5735.
constexpr std::uint16_t word(unsigned year, unsigned month, unsigned day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

TEST(FormatDosDate, CalendarRules) {
  const struct {
    std::uint16_t word;
    const char* text;
  } cases[] = {
      {word(1991, 3, 7), "1991-03-07"},
      {word(1980, 1, 1), "1980-01-01"},
      {0xFF9F, "2107-12-31"},
      {word(1992, 2, 29), "1992-02-29"},
      {word(2000, 2, 29), "2000-02-29"},  // divisible by 400
      {word(2100, 2, 29), "—"},           // divisible by 100 only
      {word(1991, 2, 29), "—"},
      {word(1991, 4, 31), "—"},
      {word(1991, 13, 1), "—"},
      {word(1991, 0, 1), "—"},
      {word(1991, 1, 0), "—"},
      {0, "—"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_dos_date(c.word), c.text) << c.word;
  EXPECT_EQ(decode_dos_date(word(1991, 3, 7)), (DosDate{1991, 3, 7}));
  EXPECT_LT((DosDate{1991, 12, 31}), (DosDate{1992, 1, 1}));
}

TEST(ToPrintableAscii, OneMarkPerCharacter) {
  const struct {
    // A std::string with an explicit length is needed for the last case, where a C string would
    // end at the zero byte.
    std::string in;
    const char* out;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {" ~", " ~"},
      {"A\tB\x7F", "A?B?"},
      {"caf\xC3\xA9", "caf?"},           // two bytes, one character
      {"\xE2\x80\x94!", "?!"},           // three bytes
      {"\xF0\x9F\x98\x80", "?"},         // four bytes
      {"\xE5XYZ", "?XYZ"},               // a lone byte that starts no sequence it completes
      {"\xC3", "?"},
      {std::string("a\0b", 3), "a?b"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_printable_ascii(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zuviz
