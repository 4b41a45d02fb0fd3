/*
 * Pins the exact text of data directives, from single operands and fills up to whole regions, and
 * then checks the bytes behind that text with an assembler. Most tests build bytes with the small
 * helpers, turn a Settings into DisOptions, let an emitter append to a ListingWriter and compare
 * its text, and in some cases the address noted for each line. emit_data_region follows unit
 * width, packing and breaks, while emit_byte_data writes byte directives and folds long runs
 * whatever the packing. The oracle test renders the same inputs through both emitters and requires
 * GNU as to give back the original bytes.
 */
#include "render/data_directives.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dis_options.hpp"
#include "render/dialects.hpp"
#include "core/listing_writer.hpp"
#include "mri_oracle.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using vq::testing::concat;
using vq::testing::lines;
using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<std::optional<std::uint32_t>>;

// Takes a string_view so that a caller can pass a length and keep NUL bytes: a plain literal
// "HELLO\0" would end at its first NUL, so the tests write std::string_view("HELLO\0", 6).
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes repeat(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

// Neighbouring bytes always differ by one, so the result holds no run that could be folded. That
// makes it the filler around the runs under test.
Bytes counting(std::size_t n, std::uint8_t first = 1) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// Holds just the options these tests vary, so that a case names only what differs from the
// defaults.
struct Settings {
  DataWidth width = DataWidth::Auto;
  ListingDialect dialect = ListingDialect::VqAsm;
  bool packing = true;
  bool strings = true;
  // Absolute addresses, not offsets: with a region at 0x1000, a break of 0x1005 starts a new line
  // after five bytes.
  std::vector<std::uint32_t> breaks{};
  bool tabs = false;
};

DisOptions options_of(const Settings& s) {
  // Starts from the program's defaults, so options that Settings does not know keep their normal
  // values.
  DisOptions o = default_dis_options();
  o.data_width = s.width;
  o.dialect = s.dialect;
  o.data_pack = s.packing;
  o.strings = s.strings;
  o.extra_words = s.breaks;
  if (s.tabs) o.indent = Indent{.use_tabs = true, .width = 1};
  return o;
}

// Lists the whole vector; the address is that of its first byte and also decides whether words and
// longs are possible.
std::string region_text(const Bytes& bytes, std::uint32_t address, const Settings& s) {
  ListingWriter w;
  emit_data_region(w, bytes, 0, bytes.size(), address, options_of(s));
  return w.text;
}

// GCC 12 at -O3 takes the vector of breaks that a designated initializer
// leaves to its default member initializer, in an array of these cases, for
// uninitialized when it destroys the array (-Wmaybe-uninitialized); every
// member is initialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The rows go from the choice of unit, through fills and packing, to breaks, look-ahead, strings
// and tab indents. Since the whole text is compared, a change to the line length, the fill minimum
// or the spacing shows up in many rows at once.
TEST(DataDirectiveRegion, UnitWidthPackingAndFolding) {
  struct Case {
    const char* what;
    Bytes bytes;
    // At an odd address even a requested word or long width falls back to dc.b, because the wider
    // units need an even address.
    std::uint32_t address;
    Settings settings;
    std::string expected;
  };
  // Auto takes longs when at least three quarters of them have a zero top byte: three of three do
  // in the first row, but two of four in the "fewer than three quarters" row, which gives words. A
  // fill needs 16 bytes in any unit, so 16 bytes, 8 words or 4 longs. A line holds 16 bytes, so a
  // run that begins on its last byte is seen by looking 15 + 16 = 31 bytes ahead. A break one byte
  // into a word still lets that word out, as a line must make progress.
  const Case cases[] = {
      {"zero-topped longs", Bytes{0x00, 0x01, 0x23, 0x45, 0, 0, 0, 0, 0x00, 0xFF, 0x00, 0x00},
       0x1000, {}, lines({"    dc.l    $00012345,$00000000,$00FF0000"})},
      {"non-zero tops give words", counting(12, 0x11), 0x1000, {},
       lines({"    dc.w    $1112,$1314,$1516,$1718,$191A,$1B1C"})},
      {"word width at an odd address", Bytes{1, 2, 3}, 0x1001, {.width = DataWidth::Word},
       lines({"    dc.b    $01,$02,$03"})},
      {"long width at an odd address", Bytes{1, 2, 3, 4}, 0x1001, {.width = DataWidth::Long},
       lines({"    dc.b    $01,$02,$03,$04"})},
      {"five even bytes", Bytes{1, 2, 3, 4, 5}, 0x1000, {},
       lines({"    dc.w    $0102,$0304", "    dc.b    $05"})},
      {"one byte", Bytes{9}, 0x1000, {}, lines({"    dc.b    $09"})},
      {"long tail", counting(7), 0x1000, {.width = DataWidth::Long},
       lines({"    dc.l    $01020304", "    dc.w    $0506", "    dc.b    $07"})},
      {"auto: fewer than three quarters zero-topped", Bytes{0, 0, 0, 1, 0, 0, 0, 2, 9, 0, 0, 3, 9, 0, 0, 4},
       0x1000, {}, lines({"    dc.w    $0000,$0001,$0000,$0002,$0900,$0003,$0900,$0004"})},
      {"40 zeros, vq-asm", repeat(40, 0), 0x1000, {.width = DataWidth::Byte},
       lines({"    dcb.b   40,$00"})},
      {"40 zeros, gas", repeat(40, 0), 0x1000, {.width = DataWidth::Byte, .dialect = ListingDialect::Gas},
       lines({"    ds.b    40"})},
      {"40 x $FF, gas", repeat(40, 0xFF), 0x1000, {.width = DataWidth::Byte, .dialect = ListingDialect::Gas},
       lines({"    dc.b    $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF",
              "    dc.b    $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF",
              "    dc.b    $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF"})},
      {"40 x $FF, devpac2 has dcb", repeat(40, 0xFF), 0x1000,
       {.width = DataWidth::Byte, .dialect = ListingDialect::Devpac2}, lines({"    dcb.b   40,$FF"})},
      {"15 equal bytes are no fill", repeat(15, 0), 0x1000, {.width = DataWidth::Byte},
       lines({"    dc.b    $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00"})},
      {"word fill", repeat(16, 0), 0x1000, {.width = DataWidth::Word}, lines({"    dcb.w   8,$0000"})},
      {"word fill, gas", repeat(16, 0), 0x1000, {.width = DataWidth::Word, .dialect = ListingDialect::Gas},
       lines({"    ds.w    8"})},
      {"long fill of a value", concat({repeat(16, 0x12)}), 0x1000, {.width = DataWidth::Long},
       lines({"    dcb.l   4,$12121212"})},
      {"seven equal words are no fill", repeat(14, 0), 0x1000, {.width = DataWidth::Word},
       lines({"    dc.w    $0000,$0000,$0000,$0000,$0000,$0000,$0000"})},
      {"packing off: no fold, one unit a line", repeat(3, 0), 0x1000,
       {.width = DataWidth::Byte, .packing = false},
       lines({"    dc.b    $00", "    dc.b    $00", "    dc.b    $00"})},
      {"packing off, words", repeat(20, 0), 0x1000, {.width = DataWidth::Word, .packing = false},
       lines({"    dc.w    $0000", "    dc.w    $0000", "    dc.w    $0000", "    dc.w    $0000",
              "    dc.w    $0000", "    dc.w    $0000", "    dc.w    $0000", "    dc.w    $0000",
              "    dc.w    $0000", "    dc.w    $0000"})},
      {"break 5 bytes in", counting(10), 0x1000, {.width = DataWidth::Byte, .breaks = {0x1005}},
       lines({"    dc.b    $01,$02,$03,$04,$05", "    dc.b    $06,$07,$08,$09,$0A"})},
      {"break ends a fill", repeat(40, 0), 0x1000, {.width = DataWidth::Byte, .breaks = {0x1014}},
       lines({"    dcb.b   20,$00", "    dcb.b   20,$00"})},
      {"break too close for a fill", repeat(20, 0), 0x1000,
       {.width = DataWidth::Byte, .breaks = {0x100A}},
       lines({"    dc.b    $00,$00,$00,$00,$00,$00,$00,$00,$00,$00", "    dc.b    $00,$00,$00,$00,$00,$00,$00,$00,$00,$00"})},
      {"break below the address is ignored", counting(3), 0x1000,
       {.width = DataWidth::Byte, .breaks = {0x0800, 0x1000}}, lines({"    dc.b    $01,$02,$03"})},
      {"break cuts word lines", repeat(8, 0x11), 0x1000, {.width = DataWidth::Word, .breaks = {0x1004}},
       lines({"    dc.w    $1111,$1111", "    dc.w    $1111,$1111"})},
      {"odd break distance keeps one word", counting(4), 0x1000,
       {.width = DataWidth::Word, .breaks = {0x1001}}, lines({"    dc.w    $0102", "    dc.w    $0304"})},
      // The run of zeros starts within the first line's reach: the line stops
      // in front of it so that it can be folded.
      {"look-ahead keeps a foldable run whole", concat({counting(14), repeat(18, 0)}), 0x1000,
       {.width = DataWidth::Byte},
       lines({"    dc.b    $01,$02,$03,$04,$05,$06,$07,$08,$09,$0A,$0B,$0C,$0D,$0E",
              "    dcb.b   18,$00"})},
      {"look-ahead ignores runs gas cannot fold", concat({counting(14), repeat(18, 0xFF)}), 0x1000,
       {.width = DataWidth::Byte, .dialect = ListingDialect::Gas},
       lines({"    dc.b    $01,$02,$03,$04,$05,$06,$07,$08,$09,$0A,$0B,$0C,$0D,$0E,$FF,$FF",
              "    dc.b    $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF"})},
      {"look-ahead reaches a run at the 16th byte", concat({counting(15), repeat(17, 0)}), 0x1000,
       {.width = DataWidth::Byte},
       lines({"    dc.b    $01,$02,$03,$04,$05,$06,$07,$08,$09,$0A,$0B,$0C,$0D,$0E,$0F",
              "    dcb.b   17,$00"})},
      {"look-ahead needs 16 equal bytes inside 31", concat({counting(15), repeat(15, 0), Bytes{9}}),
       0x1000, {.width = DataWidth::Byte},
       lines({"    dc.b    $01,$02,$03,$04,$05,$06,$07,$08,$09,$0A,$0B,$0C,$0D,$0E,$0F,$00",
              "    dc.b    $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$09"})},
      {"first run too short to fold but long", concat({repeat(10, 7), repeat(20, 0)}), 0x1000,
       {.width = DataWidth::Byte},
       lines({"    dc.b    $07,$07,$07,$07,$07,$07,$07,$07,$07,$07", "    dcb.b   20,$00"})},
      {"strings on: quoted text", text_bytes(std::string_view("HELLO\0", 6)), 0x1001, {},
       lines({"    dc.b    \"HELLO\",$00"})},
      {"strings off: numbers", text_bytes(std::string_view("HELLO\0", 6)), 0x1001,
       {.strings = false}, lines({"    dc.b    $48,$45,$4C,$4C,$4F,$00"})},
      {"tab indent", Bytes{1, 2, 3}, 0x1001, {.tabs = true}, lines({"\tdc.b\t$01,$02,$03"})},
      {"tab indent fill", repeat(16, 0), 0x1001, {.tabs = true}, lines({"\tdcb.b\t16,$00"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(region_text(c.bytes, c.address, c.settings), c.expected) << c.what;
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(DataDirectiveRegion, OffsetsAndLineAddresses) {
  // The $EE bytes on both sides stand outside the listed range and would show up in the text if
  // either bound were ignored. Two bytes, then five, then twenty zeros put the end at offset 27.
  const Bytes bytes = concat({Bytes{0xEE, 0xEE}, counting(5), repeat(20, 0), Bytes{0xEE}});
  ListingWriter w{.track_addresses = true};
  // Only [2, 27) is listed; the region starts at an even address.
  emit_data_region(w, bytes, 2, 27, 0x2000, options_of({.width = DataWidth::Byte}));
  EXPECT_EQ(w.text, lines({"    dc.b    $01,$02,$03,$04,$05", "    dcb.b   20,$00"}));
  // The address passed in belongs to the start offset and not to the first byte of the vector:
  // offset 2 is 0x2000, and the fill five bytes later is 0x2005.
  EXPECT_EQ(w.line_addresses, (Entries{0x2000, 0x2005}));

  ListingWriter words{.track_addresses = true};
  // An end past the data is cut to its size, here 99 to 21. Eight words fill the first line up to
  // 0x3010, two more reach 0x3014, and the odd byte left over gets a dc.b of its own.
  emit_data_region(words, counting(21), 0, 99, 0x3000, options_of({.width = DataWidth::Word}));
  EXPECT_EQ(words.line_addresses, (Entries{0x3000, 0x3010, 0x3014}));
  EXPECT_EQ(words.text, lines({"    dc.w    $0102,$0304,$0506,$0708,$090A,$0B0C,$0D0E,$0F10",
                               "    dc.w    $1112,$1314", "    dc.b    $15"}));

  // An empty range and one that starts behind the last byte both write nothing.
  ListingWriter none;
  emit_data_region(none, counting(4), 4, 4, 0, options_of({}));
  emit_data_region(none, counting(4), 5, 9, 0, options_of({}));
  EXPECT_EQ(none.text, "");
}

// The count is in units of the letter, so 40 with 'l' stands for 160 bytes. The value arrives as
// finished text and is used only by the dcb form.
TEST(DataDirectiveFill, FormsByDialect) {
  struct Case {
    ListingDialect dialect;
    char letter;
    bool zero;
    const char* value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {ListingDialect::VqAsm, 'b', true, "$00", "    dcb.b   40,$00\n"},
      {ListingDialect::VqAsm, 'l', false, "$12345678", "    dcb.l   40,$12345678\n"},
      {ListingDialect::Mri, 'w', false, "$FFFF", "    dcb.w   40,$FFFF\n"},
      {ListingDialect{30}, 'w', false, "$FFFF", "    dcb.w   40,$FFFF\n"},  // beyond the table
  };
  for (const auto& c : cases) {
    EXPECT_EQ(emit_fill_directive("    ", c.letter, 40, c.zero, c.value, c.dialect), c.expected);
  }
  using D = ListingDialect;
  // These dialects have a directive for zeros but none for a repeated value. The empty result
  // tells the caller to write the values out itself.
  for (const D code : {D::Devpac1, D::Lattice, D::Gas, D::Sozobon, D::Josy, D::Mwc, D::Aztec}) {
    EXPECT_EQ(emit_fill_directive("    ", 'w', 8, true, "$0000", code), "    ds.w    8\n") << int(code);
    EXPECT_EQ(emit_fill_directive("    ", 'w', 8, false, "$0001", code), std::nullopt) << int(code);
  }
  // Three bytes are folded here although a region would not fold them: this function has no
  // minimum length, so its callers must check it. An indent made of tabs also puts a tab before
  // the operand.
  EXPECT_EQ(emit_fill_directive("\t\t", 'b', 3, true, "$00", ListingDialect::Gas), "\t\tds.b\t3\n");
}

TEST(DataDirectiveOperands, StrictAndPlainQuoting) {
  struct Case {
    Bytes bytes;
    // The strict form writes a single quoted character between apostrophes and longer text between
    // double quotes. It falls back to numbers when too little of the data is text: three letters
    // in nine bytes, exactly a third, are quoted, while three in ten are not.
    const char* strict;
    // The plain form has no such share to reach and uses double quotes even for one character. Of
    // the three special characters it keeps just the double quote out of strings.
    const char* plain;
  };
  const Case cases[] = {
      {text_bytes(std::string_view("HELLO\0", 6)), "\"HELLO\",$00", "\"HELLO\",$00"},
      {Bytes{0, 'A', 0}, "$00,$41,$00", "$00,\"A\",$00"},
      {Bytes{'X', 0, 'P', 'Q', 'R'}, "'X',$00,\"PQR\"", "\"X\",$00,\"PQR\""},
      // Quote, apostrophe and backslash are never quoted in packed data.
      {text_bytes("it's \"a\\b\""), "\"it\",$27,\"s \",$22,'a',$5C,'b',$22",
       "\"it's \",$22,\"a\\b\",$22"},
      // Fewer than a third of the bytes read as text.
      {Bytes{'A', 'B', 'C', 1, 2, 3, 4, 5, 6, 7}, "$41,$42,$43,$01,$02,$03,$04,$05,$06,$07",
       "\"ABC\",$01,$02,$03,$04,$05,$06,$07"},
      {Bytes{'A', 'B', 'C', 1, 2, 3, 4, 5, 6}, "\"ABC\",$01,$02,$03,$04,$05,$06",
       "\"ABC\",$01,$02,$03,$04,$05,$06"},
      {Bytes{0x80, 'A', 'B', 'C', 0x7F}, "$80,\"ABC\",$7F", "$80,\"ABC\",$7F"},
      {Bytes{}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_string_operands(c.bytes), c.strict) << c.strict;
    EXPECT_EQ(format_string_operands_dquote(c.bytes), c.plain) << c.plain;
  }
  EXPECT_EQ(join_hex_bytes(Bytes{0x00, 0xAB, 0x7F}), "$00,$AB,$7F");
}

// The budget for the operands of a line is 64 characters, quotes and commas included, which leaves
// 62 characters for a line that is one string.
TEST(DataDirectiveText, LinesSplitAtTheOperandBudget) {
  const std::string hundred(100, 'x');
  ListingWriter w{.track_addresses = true};
  emit_text_data(w, text_bytes(hundred), 0x100, "    ");
  EXPECT_EQ(w.text, "    dc.b    \"" + std::string(62, 'x') + "\"\n    dc.b    \"" +
                        std::string(38, 'x') + "\"\n");
  // The second address moves on by the bytes written and not by the characters printed.
  EXPECT_EQ(w.line_addresses, (Entries{0x100, 0x100 + 62}));

  // A run that cannot fit any line is split at the room left (58 here).
  ListingWriter split;
  emit_text_data(split, concat({Bytes{1}, Bytes(70, 'y')}), 0, "    ");
  // The number and its comma take 4 of the 64 characters and the quotes 2, which leaves 58 for
  // text; the other 12 characters go to the next line.
  EXPECT_EQ(split.text, "    dc.b    $01,\"" + std::string(58, 'y') + "\"\n    dc.b    \"" +
                            std::string(12, 'y') + "\"\n");

  // Less than 8 characters of room: the run starts on a fresh line.
  ListingWriter fresh;
  // Fourteen numbers take 55 characters and the comma one more. Of the 8 left the quotes need 2,
  // so there is room for 6 characters of text.
  emit_text_data(fresh, concat({Bytes(14, 1), Bytes(70, 'z')}), 0, "    ");
  const std::string fourteen = "$01,$01,$01,$01,$01,$01,$01,$01,$01,$01,$01,$01,$01,$01";
  EXPECT_EQ(fresh.text, "    dc.b    " + fourteen + "\n    dc.b    \"" + std::string(62, 'z') +
                            "\"\n    dc.b    \"" + std::string(8, 'z') + "\"\n");

  // A run that fits a line of its own moves there whole.
  ListingWriter moved;
  // With its quotes the run needs 22 characters and only 8 are left. It would be cut in two if the
  // length of the run were not compared with a full line first.
  emit_text_data(moved, concat({Bytes(14, 1), Bytes(20, 'q')}), 0, "    ");
  EXPECT_EQ(moved.text,
            "    dc.b    " + fourteen + "\n    dc.b    \"" + std::string(20, 'q') + "\"\n");

  // Hex items wrap when the comma and item would pass the budget: 16 items
  // fill 63 characters.
  ListingWriter hex;
  emit_text_data(hex, Bytes(17, 0xFF), 0x10, "    ");
  EXPECT_EQ(hex.text, "    dc.b    $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF\n"
                      "    dc.b    $FF\n");

  // Deep indents have a smaller budget, but never below 40.
  ListingWriter deep;
  emit_text_data(deep, text_bytes(hundred), 0, std::string(40, ' '));
  // The first newline is at the length of the first line: 40 for the indent, 8 for dc.b and its
  // padding, and 40 for the operands.
  EXPECT_EQ(deep.text.find('\n'), 40 + 8 + 40u);
}

TEST(DataDirectiveText, EachDialectQuotingKeepsItsEscapesOut) {
  // Holds each character that some dialect has to keep out of its strings: backslash, apostrophe
  // and double quote, with a NUL that is a number everywhere.
  const Bytes path = concat({text_bytes("\\AUTO\\it's \"x\""), Bytes{0}});
  struct Case {
    ListingDialect dialect;
    const char* line;
  };
  const Case cases[] = {
      {ListingDialect::Devpac3, "    dc.b    \"\\AUTO\\it's \",$22,\"x\",$22,$00\n"},
      // A backslash escapes the next byte of a string in these three.
      {ListingDialect::Madmac, "    dc.b    $5C,\"AUTO\",$5C,\"it's \",$22,\"x\",$22,$00\n"},
      {ListingDialect::Rmac, "    dc.b    $5C,\"AUTO\",$5C,\"it's \",$22,\"x\",$22,$00\n"},
      {ListingDialect::Brainstorm, "    dc.b    $5C,\"AUTO\",$5C,\"it's \",$22,\"x\",$22,$00\n"},
      {ListingDialect::Mri, "    dc.b    $5C,'AUTO',$5C,'it',$27,'s ',$22,'x',$22,$00\n"},
  };
  for (const Case& c : cases) {
    ListingWriter w;
    // The quoting has to be passed in here, while emit_byte_data takes the dialect from its
    // options. Both must lead to the same line, or a data file would be written differently from
    // text inside a program.
    emit_text_data(w, path, 0, "    ", std::nullopt, dialect_text_quoting(c.dialect));
    EXPECT_EQ(w.text, c.line) << static_cast<int>(c.dialect);
    // The byte data of a plain data file quotes the same way.
    ListingWriter raw;
    emit_byte_data(raw, path, 0, options_of({.dialect = c.dialect}));
    EXPECT_EQ(raw.text, c.line) << static_cast<int>(c.dialect);
  }
}

TEST(DataDirectiveText, CommentEndsTheFirstLineOnly) {
  ListingWriter w;
  // The literal is split after \x1b because the E that follows is a hex digit and would be read as
  // part of the escape.
  const std::string text = "\x1b" "EHello" + std::string(70, '!');
  // The comment text brings its own leading space and newline and takes the place of the plain
  // line end. It does not count against the budget: $1B and its comma, two quotes and 58
  // characters already make 64.
  emit_text_data(w, text_bytes(text), 0, "    ", " ; VT52: [Clear & home]\n");
  EXPECT_EQ(w.text, "    dc.b    $1B,\"EHello" + std::string(52, '!') +
                        "\" ; VT52: [Clear & home]\n    dc.b    \"" + std::string(18, '!') +
                        "\"\n");
}

// The same fault of GCC 12 as above (-Wmaybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(DataDirectiveByteData, FoldsLongRunsWhateverTheSettings) {
  struct Case {
    const char* what;
    Bytes bytes;
    Settings settings;
    std::string expected;
  };
  // Zeros become ds.b here, even in dialects where a region would write dcb.b with $00. The
  // packing option still matters for bytes that are not folded and not quoted: without it each one
  // has its own line.
  const Case cases[] = {
      {"20 zeros, packing off", repeat(20, 0), {.packing = false}, lines({"    ds.b    20"})},
      {"20 x $41 in mri", repeat(20, 'A'), {.dialect = ListingDialect::Mri}, lines({"    dcb.b   20,$41"})},
      // gas has no value fill: the run is written out.
      {"20 x $41 in gas", repeat(20, 'A'), {.dialect = ListingDialect::Gas},
       lines({"    dc.b    \"AAAAAAAAAAAAAAAAAAAA\""})},
      {"text around a fill", concat({text_bytes("AB"), repeat(16, 0xFF), text_bytes("C")}), {},
       lines({"    dc.b    \"AB\"", "    dcb.b   16,$FF", "    dc.b    \"C\""})},
      {"strings off, packing off", Bytes{'A', 0}, {.packing = false, .strings = false},
       lines({"    dc.b    $41", "    dc.b    $00"})},
      {"strings off, packing on", concat({counting(17), repeat(16, 0)}), {.strings = false},
       lines({"    dc.b    $01,$02,$03,$04,$05,$06,$07,$08,$09,$0A,$0B,$0C,$0D,$0E,$0F,$10",
              "    dc.b    $11", "    ds.b    16"})},
      {"breaks do not apply", repeat(20, 0), {.breaks = {0x1004}}, lines({"    ds.b    20"})},
  };
  for (const auto& c : cases) {
    ListingWriter w;
    emit_byte_data(w, c.bytes, 0x1000, options_of(c.settings));
    EXPECT_EQ(w.text, c.expected) << c.what;
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(DataDirectiveByteData, RawListingStartsWithTheOrigin) {
  ListingWriter w{.track_addresses = true};
  emit_raw_data_listing(w, concat({text_bytes("OK"), repeat(16, 0)}), 0x10000,
                        options_of({}));
  EXPECT_EQ(w.text, "    org     $00010000\n\n    dc.b    \"OK\"\n    ds.b    16\n");
  // The org line and the blank line after it stand for no bytes, so their entries are empty. They
  // must still be there, because the entries are matched to lines by position.
  EXPECT_EQ(w.line_addresses, (Entries{std::nullopt, std::nullopt, 0x10000, 0x10002}));
}

TEST(DataDirectiveWords, OnePerLineAndRawWordRows) {
  ListingWriter w{.track_addresses = true};
  // The range [1, 6) starts at the odd address 0x501 and words are written all the same: unlike a
  // region, this function does not fall back to bytes there. Only the fifth byte, which has no
  // partner, becomes a dc.b.
  emit_words_one_per_line(w, counting(7), 1, 6, 0x501, "    ");
  EXPECT_EQ(w.text, lines({"    dc.w    $0203", "    dc.w    $0405", "    dc.b    $06"}));
  EXPECT_EQ(w.line_addresses, (Entries{0x501, 0x503, 0x505}));

  // The indent goes in front of the second and later lines, and no newline ends the last one. The
  // caller has already written the start of the first line and ends the text itself.
  EXPECT_EQ(format_raw_words(Bytes{0x4E, 0x71, 0x4E, 0x75}, "  ", "\t"), "dc.w\t$4E71\n  dc.w\t$4E75");
  EXPECT_EQ(format_raw_words(Bytes{0xA0, 0x0A}, "  ", " "), "dc.w $A00A");
  EXPECT_EQ(format_raw_words(Bytes{}, "  ", " "), "");
}

using mri_testing::to_mri_quotes;

// Renders many regions in two dialects, assembles them with GNU as in MRI
// mode and compares the bytes with the input.
TEST(DataDirectiveOracle, ReassemblesToTheSameBytes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");

  // Covers quotes and backslashes, runs that fold and runs that are cut, odd lengths, bytes above
  // $7F and a string longer than one line.
  const std::vector<Bytes> inputs = {
      text_bytes(std::string_view("Hello, world!\r\n\0", 16)),
      concat({text_bytes("it's a \\path\\ \"quoted\""), Bytes{0, 0, 0x1B, 'Y', 0x20, 0x21}}),
      repeat(40, 0), repeat(40, 0xFF), repeat(33, 0x20),
      concat({counting(14), repeat(18, 0), counting(3, 0xF0)}),
      concat({Bytes{0, 1, 0x23, 0x45, 0, 0, 0, 0, 0, 0xFF, 0, 0}, repeat(24, 0), Bytes{0x12, 0x34}}),
      counting(77, 0x70), Bytes(130, 'x'), Bytes{0x7E}, Bytes{0x22, 0x27, 0x5C},
  };
  // Everything is collected into one source and assembled once, instead of starting the tools for
  // each combination of 11 inputs and 32 settings.
  std::string source;
  Bytes expected;
  for (const ListingDialect dialect : {ListingDialect::Mri, ListingDialect::Gas}) {
    for (const DataWidth width : {DataWidth::Auto, DataWidth::Byte, DataWidth::Word, DataWidth::Long}) {
      for (bool packing : {true, false}) {
        for (bool strings : {true, false}) {
          // The breaks lie 7 and 33 bytes into each input, so the lines after them start at odd
          // addresses in the longer inputs.
          const DisOptions opts = options_of({.width = width, .dialect = dialect, .packing = packing,
                                              .strings = strings, .breaks = {0x1007, 0x1021}});
          for (const Bytes& in : inputs) {
            ListingWriter w;
            // The region goes first because it can write words and longs, which need the even
            // offset. The byte data after it may start at an odd one.
            emit_data_region(w, in, 0, in.size(), 0x1000, opts);
            emit_byte_data(w, in, 0x1000, opts);
            source += w.text;
            // Twice the input: every case starts at an even offset, as the
            // assembler aligns words.
            expected.insert(expected.end(), in.begin(), in.end());
            expected.insert(expected.end(), in.begin(), in.end());
          }
        }
      }
    }
  }
  const std::string mri = to_mri_quotes(source);

  const auto dir = std::filesystem::temp_directory_path() /
                   ("zuviz-data-oracle-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                    "-" + std::to_string(reinterpret_cast<std::uintptr_t>(&mri)));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the assembler opens it.
  std::ofstream(dir / "data.s") << mri;
  // The commands are joined with &&, so one exit status covers both and objcopy does not run on a
  // failed assembly. Taking just .text as raw binary leaves no object file headers in the bytes to
  // compare.
  const std::string cmd = "m68k-linux-gnu-as --mri -m68000 -o '" + (dir / "data.o").string() + "' '" +
                          (dir / "data.s").string() + "' 2>'" + (dir / "as.err").string() +
                          "' && m68k-linux-gnu-objcopy -O binary -j .text '" +
                          (dir / "data.o").string() + "' '" + (dir / "data.bin").string() + "'";
  const int rc = std::system(cmd.c_str());
  const auto errors = vq::testing::read_file(dir / "as.err");
  const auto got = vq::testing::read_file(dir / "data.bin");
  // Both results are in memory by now. The directory is removed before the first ASSERT, because a
  // failing one leaves the test at once.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(rc, 0) << (errors ? std::string(errors->begin(), errors->end()) : std::string());
  ASSERT_TRUE(got.has_value());
  // Equal sizes must be settled first, as the loop below indexes both vectors with one counter.
  ASSERT_EQ(got->size(), expected.size());
  // Comparing byte by byte names the first wrong offset instead of printing both vectors.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ((*got)[i], expected[i]) << "first difference at byte " << i;
  }
}

TEST(SmallFunctions, JoinHexBytes) {
  EXPECT_EQ(join_hex_bytes(Bytes{0x00, 0xFF}), "$00,$FF");
  EXPECT_EQ(join_hex_bytes(Bytes{}), "");
}

}  // namespace
}  // namespace zuviz
