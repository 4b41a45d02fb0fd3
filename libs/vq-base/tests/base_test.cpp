#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "vq/base/ascii.hpp"
#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"

namespace {

TEST(Bytes, BigEndianReadsStopAtTheEnd) {
  const std::array<std::uint8_t, 5> b{0x60, 0x1A, 0x12, 0x34, 0xFF};
  EXPECT_EQ(vq::read_be16(b, 0), 0x601A);
  EXPECT_EQ(vq::read_be32(b, 1), 0x1A1234FFu);
  EXPECT_EQ(vq::read_be24(b, 2), 0x1234FFu);
  EXPECT_EQ(vq::read_le16(b, 0), 0x1A60);
  EXPECT_FALSE(vq::read_be32(b, 2));
  EXPECT_FALSE(vq::read_be16(b, 4));
  EXPECT_FALSE(vq::read_u8(b, 5));
  // Offsets near SIZE_MAX must not wrap around into the span.
  EXPECT_FALSE(vq::read_be32(b, static_cast<std::size_t>(-2)));
  EXPECT_FALSE(vq::sub_bytes(b, 3, static_cast<std::size_t>(-1)));
}

TEST(Bytes, ReaderLeavesCursorOnFailure) {
  const std::array<std::uint8_t, 3> b{1, 2, 3};
  vq::ByteReader r(b);
  EXPECT_EQ(r.be16(), 0x0102);
  EXPECT_FALSE(r.be16());
  EXPECT_EQ(r.pos(), 2u);
  EXPECT_EQ(r.u8(), 3);
  EXPECT_TRUE(r.at_end());
}

TEST(Text, DebugQuote) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x7f", R"("\u{7f}")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff", "\"\xef\xbf\xbd\""},
      {"a\xe2\x80\xae" "b", R"("a\u{202e}b")"},  // right-to-left override
      {"\xef\xbb\xbf", R"("\u{feff}")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(vq::debug_quote(c.in), c.out) << c.in;
}

TEST(Text, LossyUtf8ReplacesMaximalSubparts) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string fffd = "\xef\xbf\xbd";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xef\xbf\xbd", fffd},                   // a real U+FFFD stays
      {"a\xffz", "a" + fffd + "z"},
      {"\xe2\x82", fffd},                       // truncated 3-byte form: one replacement
      {"\xe2\x82z", fffd + "z"},
      {"\xc0\xaf", fffd + fffd},                // overlong: each byte
      {"\xed\xa0\x80", fffd + fffd + fffd},     // surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vq::utf8_lossy(std::string_view(c.in)), c.out) << vq::debug_quote(c.in);
    EXPECT_EQ(vq::is_valid_utf8(c.in), c.in == c.out) << vq::debug_quote(c.in);
  }
}

// The shown form of an outside name and its way back: every control
// character, separator and stray byte is escaped, and the escaped text
// names the original again; backslashes that are no such escape stay.
TEST(Text, TerminalEscapesGoBothWays) {
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"PLAIN.PRG", "PLAIN.PRG"},
      {"\x1b]0;PWN\x07\x1b[2J.PRG", "\\u{1b}]0;PWN\\u{7}\\u{1b}[2J.PRG"},
      {std::string("nul\0.o", 6), "nul\\u{0}.o"},
      {"del\x7f c1\xc2\x9b", "del\\u{7f} c1\\u{9b}"},
      {"line\xe2\x80\xa8par\xe2\x80\xa9", "line\\u{2028}par\\u{2029}"},
      {"stray\xff\x80", "stray\\x{ff}\\x{80}"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vq::escape_terminal_controls(c.raw), c.shown) << c.shown;
    const std::optional<std::string> back = vq::unescape_terminal_controls(c.shown);
    if (c.raw == c.shown) {
      EXPECT_FALSE(back) << c.shown;
    } else {
      ASSERT_TRUE(back) << c.shown;
      EXPECT_EQ(*back, c.raw) << c.shown;
    }
  }
  // Only the escapes the shown form makes are undone.
  for (const char* kept : {"\\u{41}", "\\x{41}", "\\u{1b", "\\u{}", "\\u{00001b}", "\\n", "\\"}) {
    EXPECT_FALSE(vq::unescape_terminal_controls(kept)) << kept;
  }
  EXPECT_EQ(vq::unescape_terminal_controls("a\\u{41}\\u{1B}b"), "a\\u{41}\x1b" "b");
}

TEST(Text, HexUpper) {
  EXPECT_EQ(vq::hex_upper(0x601A, 4), "601A");
  EXPECT_EQ(vq::hex_upper(0xA, 4), "000A");
  EXPECT_EQ(vq::hex_upper(0), "0");
  EXPECT_EQ(vq::hex_upper(0xFFFFFFFFu, 2), "FFFFFFFF");
}

// The full mapping: letters outside ASCII, a character that becomes several,
// code points at the ends of stepped runs, what has no upper case, and
// bytes that are no UTF-8 kept as they came.
TEST(Text, UpperCaseIsTheFullUnicodeMapping) {
  const struct {
    std::string_view text, upper;
  } cases[] = {
      {"start", "START"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},          // été
      {"stra\xC3\x9F" "e", "STRASSE"},                          // straße
      {"\xEF\xAC\x81n", "FIN"},                                  // the fi ligature
      {"\xC4\x81\xC4\x82\xC4\xAF", "\xC4\x80\xC4\x82\xC4\xAE"},  // ā Ă į: a run of every other code point
      {"\xC2\xB5", "\xCE\x9C"},                                  // micro sign
      {"\xCF\x82", "\xCE\xA3"},                                  // final sigma
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},                  // Deseret, past the BMP
      {"_1\xE6\x97\xA5", "_1\xE6\x97\xA5"},                        // nothing to change
      {"a\xFF" "b\xC3", "A\xFF" "B\xC3"},                           // no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(vq::utf8_to_upper(c.text), c.upper) << c.text;
}

TEST(Text, WhiteSpaceIsTrimmedByCharacterNotByte) {
  const struct {
    std::string text, both, end, start;
  } cases[] = {
      {"  a b \t\n", "a b", "  a b", "a b \t\n"},
      {"\xC2\xA0x\xE3\x80\x80", "x", "\xC2\xA0x", "x\xE3\x80\x80"},  // no-break and ideographic spaces
      {"x\xA0", "x\xA0", "x\xA0", "x\xA0"},                        // a stray byte is no space
      {"\xE2\x80\x8B", "\xE2\x80\x8B", "\xE2\x80\x8B", "\xE2\x80\x8B"},  // zero-width space is not White_Space
      {" \x85", "\x85", " \x85", "\x85"},                         // nor is a lone continuation byte
      {"\xC2\x85 ", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vq::trim_white_space(c.text), c.both) << c.text;
    EXPECT_EQ(vq::trim_white_space_end(c.text), c.end) << c.text;
    EXPECT_EQ(vq::trim_white_space_start(c.text), c.start) << c.text;
  }
}

// The class edges, and bytes above $7F (negative as char) in no class.
TEST(Ascii, ClassesStopAtTheirEdgesAndLeaveHighBytesOut) {
  struct Case {
    char c;
    bool digit, upper_hex, hex, letter, printable;
  };
  const Case cases[] = {
      {'/', false, false, false, false, true},  {'0', true, true, true, false, true},
      {'9', true, true, true, false, true},     {':', false, false, false, false, true},
      {'@', false, false, false, false, true},  {'A', false, true, true, true, true},
      {'F', false, true, true, true, true},     {'G', false, false, false, true, true},
      {'Z', false, false, false, true, true},   {'[', false, false, false, false, true},
      {'`', false, false, false, false, true},  {'a', false, false, true, true, true},
      {'f', false, false, true, true, true},    {'g', false, false, false, true, true},
      {'z', false, false, false, true, true},   {'{', false, false, false, false, true},
      {'\x1F', false, false, false, false, false}, {'\x7F', false, false, false, false, false},
      {'\xC1', false, false, false, false, false}, {'\xE9', false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(vq::is_ascii_digit(c.c), c.digit);
    EXPECT_EQ(vq::is_ascii_upper_hex(c.c), c.upper_hex);
    EXPECT_EQ(vq::is_ascii_hex(c.c), c.hex);
    EXPECT_EQ(vq::is_ascii_letter(c.c), c.letter);
    EXPECT_EQ(vq::is_ascii_alnum(c.c), c.letter || c.digit);
    EXPECT_EQ(vq::is_ascii_printable(c.c), c.printable);
  }
  EXPECT_EQ(vq::ascii_lower('Q'), 'q');
  EXPECT_EQ(vq::ascii_upper('q'), 'Q');
  EXPECT_EQ(vq::ascii_lower('\xC9'), '\xC9');
  EXPECT_EQ(vq::ascii_upper('\xE9'), '\xE9');
  EXPECT_EQ(vq::ascii_lower('['), '[');
  EXPECT_EQ(vq::hex_digit_value('7'), 7);
  EXPECT_EQ(vq::hex_digit_value('b'), 11);
  EXPECT_EQ(vq::hex_digit_value('B'), 11);
  EXPECT_EQ(vq::hex_digit_value('g'), -1);
  EXPECT_EQ(vq::hex_digit_value('\xB0'), -1);
}

// Whole texts change case letter by letter; bytes outside A-Z and a-z,
// high ones included, stay as they were.
TEST(Ascii, TextsChangeCaseAndCompareWithoutIt) {
  EXPECT_EQ(vq::ascii_lowercase("MOVE.L #$1F,D0 \xC9@[`"), "move.l #$1f,d0 \xC9@[`");
  EXPECT_EQ(vq::ascii_uppercase("move.l #$1f,d0 \xE9@{"), "MOVE.L #$1F,D0 \xE9@{");
  EXPECT_EQ(vq::ascii_lowercase(""), "");
  EXPECT_TRUE(vq::equals_ascii_nocase("Byte", "bYTE"));
  EXPECT_FALSE(vq::equals_ascii_nocase("byte", "bytes"));
  EXPECT_FALSE(vq::equals_ascii_nocase("@", "`"));  // $40 and $60 are no letters
  EXPECT_FALSE(vq::equals_ascii_nocase("\xC9", "\xE9"));
  EXPECT_TRUE(vq::equals_ascii_nocase("", ""));
}

}  // namespace
