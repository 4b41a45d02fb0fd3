/*
 * Checks how data inside a program's text is recognised and written: strings, raw pieces,
 * pointers, fills and tables of zero-immediate words. The first tests call the text detectors
 * directly with small byte strings. The others build a Walk over a few bytes, set its data runs,
 * labels, relocations or options, and then ask for the listing; that setup has to come before
 * text() or run(). Most inputs end in RTS, which shows that the walk returns to code at the right
 * address after the data. The last test assembles whole listings and compares the bytes with the
 * input.
 */
#include "render/data_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/dis_options.hpp"
#include "mri_oracle.hpp"
#include "render/dialects.hpp"
#include "text_walk_fixture.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using vq::testing::concat;
using vq::testing::lines;
using walk_testing::Bytes;
using walk_testing::kBase;
using walk_testing::Walk;
using Entries = std::vector<std::optional<std::uint32_t>>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Stands behind the data in most tests. If a data piece took too many or too few bytes, this
// instruction would no longer be decoded.
const Bytes kRts = {0x4E, 0x75};
const Bytes kNopRts = {0x4E, 0x71, 0x4E, 0x75};

// --- The text tests ---

TEST(DataRunText, PlainStringLength) {
  struct Case {
    const char* what;
    // The sv literals keep the NUL bytes written in them, which a conversion from const char*
    // would cut off.
    std::string_view bytes;
    // A label at the address makes the test more lenient about letters: "12ab" with its NUL passes
    // only with one. The minimum of four characters stays, so "He1" fails either way.
    bool labelled;
    // The length includes the NUL when there is one, so "Hello" gives 6 with it and 5 when another
    // byte ends the scan. Zero means that the bytes are not a string.
    std::size_t expected;
  };
  using namespace std::string_view_literals;
  // Without a label, text with a NUL needs three letters, or digits alone as in "1234", while text
  // that stops without one needs four letters. Tabs and line ends are part of the length but not
  // of the four characters: "\tHi you\r\n" and its NUL make 10 bytes.
  const Case cases[] = {
      {"a word and its NUL", "Hello\0"sv, false, 6},
      {"two letters and a digit are too short", "He1\0"sv, false, 0},
      {"two letters and a digit, labelled, still too short", "He1\0"sv, true, 0},
      {"four digits and NUL", "1234\0"sv, false, 5},
      {"three letters and NUL", "abc \0"sv, false, 5},
      {"two digits and two letters", "12ab\0"sv, false, 0},
      {"two digits and two letters, labelled", "12ab\0"sv, true, 5},
      {"punctuation only", "!!!!\0"sv, false, 0},
      {"four letters up to the chunk end", "abcd"sv, false, 4},
      {"three letters up to the chunk end", "abc!"sv, false, 0},
      {"three letters up to the chunk end, labelled", "abc!"sv, true, 4},
      {"line ends pass uncounted", "\tHi you\r\n\0"sv, false, 10},
      {"line ends do not make up the four", "\tab\r\n\0"sv, false, 0},
      {"another byte ends the scan", "Hello\x01world"sv, false, 5},
      {"a short run before another byte", "Hel\x01lo"sv, false, 0},
      {"raw bytes first", "\xFF\xFFHello\0"sv, false, 0},
      // The clock formats of EmuTOS 1.92 (etos192uk.img, $FE9501 on): text
      // on its score, with fewer letters than the letter tests ask for.
      {"a format of eight bytes and more", "%02d:%02d %s\0"sv, false, 13},
      {"a format of eight bytes and two letters", "%02d:%02d\0"sv, false, 10},
      {"a format of fewer than eight bytes", " %7lu\0"sv, false, 0},
      {"eight bytes of punctuation", "<<>><<>>\0"sv, false, 0},
      {"a line of underscores", "________\0"sv, false, 0},
      {"a format with a line end in it", "%02d:%02d\r\n\0"sv, false, 0},
  };
  for (const Case& c : cases) {
    const Bytes b = bytes_of(c.bytes);
    EXPECT_EQ(plain_string_length(b, c.labelled), c.expected) << c.what;
  }
}

TEST(DataRunText, FindStringStart) {
  struct Case {
    const char* what;
    std::string_view bytes;
    // The offset of the first string found, or the number of bytes when there is none. In "\x01"
    // "abc\0" the result 5 is thus the size and not a position.
    std::size_t expected;
  };
  using namespace std::string_view_literals;
  // The search starts at offset 1. In "71234" offset 0 would be a number in its own right but is
  // not tried, and a number cannot start right after another digit, so nothing is found. In
  // "x1234" the digits at offset 1 do count.
  const Case cases[] = {
      {"text after two raw bytes", "\xFF\xFFHello you\0"sv, 2},
      {"text up to the end of the bytes", "\x01" "abcd"sv, 1},
      {"text ended by LF", "\x01" "abcd\n"sv, 1},
      {"text ended by CR", "\x01\x02" "abcd\r"sv, 2},
      {"text ended by another byte", "\x01" "abcd\x02"sv, 6},
      {"three letters are not enough", "\x01" "abc\0"sv, 5},
      {"a number of different digits", "\x01" "1234\0"sv, 1},
      {"one repeated digit", "\x01" "1111\0"sv, 6},
      {"a number not ended by NUL", "\x01" "1234\n"sv, 6},
      {"a number after a digit", "71234\0"sv, 6},
      {"a number after a letter", "x1234\0"sv, 1},
      {"a GEM alert", "\x01[1][Disk full|Retry?][OK]\0"sv, 1},
      {"an alert after a bracket that opens none", "\x01[x][1][\x81]\0"sv, 4},
      {"alert openings before a byte no alert holds", "\x01[1][[2][ab\x02\0"sv, 13},
      {"a VT-52 text of four letters", "\x01\x1B" "EHello\0"sv, 1},
      {"a VT-52 text of two letters", "\x01\x1B" "EHi\0"sv, 6},
      {"nothing", "\x01\x02\x03\x04"sv, 4},
      {"formats after short ones", " %7lu\0%7luK\0%02d:%02d %s\0"sv, 12},
      {"a format not ended by NUL", "\x01%02d:%02d %s\n"sv, 14},
      {"a bitmap row of the ROM's font", "\x01`p><<>ff\0"sv, 10},
  };
  for (const Case& c : cases) {
    const Bytes b = bytes_of(c.bytes);
    EXPECT_EQ(find_string_start(b, b.size()), c.expected) << c.what;
  }
  const Bytes one = {0x41};
  EXPECT_EQ(find_string_start(one, 1), 1u);
  // The result is at least 1 even for no bytes at all, where it lies past the end; a caller has to
  // limit it before using it as an offset.
  EXPECT_EQ(find_string_start({}, 0), 1u);
  // Escape commands and alert openings without any NUL after them start
  // nothing, and are not rescanned from every position.
  for (const std::string_view unit : {"\x1B" "A"sv, "[1]["sv}) {
    // There are 100000 openings in each buffer, so a search that read on to the end from each
    // would take time in the square of the length. No time is measured; such a search would show
    // up as a very slow test.
    Bytes hostile;
    for (int i = 0; i < 100000; ++i) hostile.insert(hostile.end(), unit.begin(), unit.end());
    EXPECT_EQ(find_string_start(hostile, hostile.size()), hostile.size());
  }
  // With a NUL after them too: each parse from an ESC or a "[" would run to
  // that NUL, so the search must not start one from every position.
  for (const std::string_view unit : {"\x1B" "YAB"sv, "[1]["sv}) {
    Bytes hostile = {0x01};
    for (int i = 0; i < 100000; ++i) hostile.insert(hostile.end(), unit.begin(), unit.end());
    // This byte belongs to no text, so the NUL after it ends none of the candidates and the right
    // answer is still that nothing was found.
    hostile.push_back(0x02);
    hostile.push_back(0x00);
    EXPECT_EQ(find_string_start(hostile, hostile.size()), hostile.size());
  }
  // The length bounds the search even when more bytes are there.
  const Bytes longer = bytes_of("\x01\x02\x03Hello");
  // "Hello" does start at offset 3, but with a length of 3 that is already outside. The result is
  // the length that was passed and not the size of the vector.
  EXPECT_EQ(find_string_start(longer, 3), 3u);
}

// --- Data runs in the walk ---

TEST(DataRunWalk, StringsAndRawPieces) {
  using namespace std::string_view_literals;
  struct Case {
    const char* what;
    std::string_view run;
    bool labelled;
    std::string expected;
  };
  // A string takes one NUL with it. The second one in "1234\0\0" is left at the odd offset 5 and
  // becomes a dc.b, while the rows that are not text stay whole and are written as words.
  const Case cases[] = {
      {"a word and its NUL", "Hello\0"sv, false, lines({R"(    dc.b    "Hello",$00)"})},
      {"two letters and a digit", "He1\0"sv, false, lines({"    dc.w    $4865,$3100"})},
      {"four digits", "1234\0\0"sv, false, lines({R"(    dc.b    "1234",$00)", "    dc.b    $00"})},
      {"two digits and two letters", "12ab\0\0"sv, false, lines({"    dc.w    $3132,$6162,$0000"})},
      {"two digits and two letters, labelled", "12ab\0\0"sv, true,
       lines({"_L0000:", R"(    dc.b    "12ab",$00)", "    dc.b    $00"})},
      {"a GEM alert", "[1][Hi][OK]\0"sv, false, lines({R"(    dc.b    "[1][Hi][OK]",$00)"})},
  };
  for (const Case& c : cases) {
    const Bytes run = bytes_of(c.run);
    Walk w(concat({run, kRts}));
    // The end of a run is the address after its last byte, here the address of the RTS.
    w.data_runs({{kBase, kBase + static_cast<std::uint32_t>(run.size())}});
    // The label does two things here: it lowers the number of letters needed and puts a label line
    // in front of the data. The digits in the label's name are the offset from kBase.
    if (c.labelled) w.context.label_targets = std::set<std::uint32_t>{kBase};
    EXPECT_EQ(w.text(), c.expected + "    RTS     \n") << c.what;
    const auto end = kBase + static_cast<std::uint32_t>(run.size());
    // The run is reported once and as a whole, even where it was written as two or more lines.
    EXPECT_EQ(w.runs_written, (std::vector<DataRange>{{kBase, end}})) << c.what;
  }
}

TEST(DataRunWalk, RawBytesThenTheStringThatFollows) {
  using namespace std::string_view_literals;
  // The two $FF bytes are no text, so the raw piece must stop at offset 2, where find_string_start
  // sees the string. Nine characters and the NUL then bring the run to 12 bytes.
  const Bytes run = bytes_of("\xFF\xFFHello you\0"sv);
  Walk w(concat({run, kRts}));
  w.data_runs({{kBase, kBase + 12}});
  w.context.track_addresses = true;
  const auto r = w.run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->listing.text,
            lines({"    dc.w    $FFFF", R"(    dc.b    "Hello you",$00)", "    RTS     "}));
  EXPECT_EQ(r->listing.line_addresses, (Entries{kBase, kBase + 2, kBase + 12}));
}

TEST(DataRunWalk, VtFiftyTwoStrings) {
  // ESC E is a command and does not count as text, which leaves the two letters of "Hi".
  const Bytes esc = {0x1B, 'E', 'H', 'i', 0x00, 0x00};
  {
    // Labelled, two letters are enough; the comment describes the text.
    Walk w(concat({esc, kRts}));
    w.data_runs({{kBase, kBase + 6}});
    w.context.label_targets = std::set<std::uint32_t>{kBase};
    const std::string text = w.text();
    // Only the start of the comment is compared, so its wording can change without breaking this
    // test.
    EXPECT_TRUE(text.starts_with("_L0000:\n    dc.b    $1B,\"EHi\",$00 ; VT52: ")) << text;
    EXPECT_TRUE(text.ends_with("\n    dc.b    $00\n    RTS     \n")) << text;
  }
  {
    Walk w(concat({esc, kRts}));
    w.data_runs({{kBase, kBase + 6}});
    w.context.label_targets = std::set<std::uint32_t>{kBase};
    // Turning the comments off must not change how the string is recognised: the same operands are
    // expected, just without the text after them.
    w.options.annotate_vt52 = false;
    EXPECT_EQ(w.text(), lines({"_L0000:", R"(    dc.b    $1B,"EHi",$00)", "    dc.b    $00",
                               "    RTS     "}));
  }
  {
    // Unlabelled, two letters make no string.
    Walk w(concat({esc, kRts}));
    w.data_runs({{kBase, kBase + 6}});
    // The ESC sequence alone does not make a string; all six bytes turn into plain words.
    EXPECT_EQ(w.text(), lines({"    dc.w    $1B45,$4869,$0000", "    RTS     "}));
  }
  {
    // Four letters and a NUL make one without a label.
    const Bytes clear = {0x1B, 'E', 'O', 'v', 'e', 'r', 0x00, 0x00};
    Walk w(concat({clear, kRts}));
    w.data_runs({{kBase, kBase + 8}});
    const std::string text = w.text();
    EXPECT_TRUE(text.starts_with("    dc.b    $1B,\"EOver\",$00 ; VT52: ")) << text;
  }
}

TEST(DataRunWalk, WordWidthAndNoStringsWriteData) {
  using namespace std::string_view_literals;
  const Bytes run = bytes_of("Hello\0"sv);
  // Builds a new walk for each call, so that the option set by one case cannot reach the next.
  const auto text_with = [&](auto&& set) {
    Walk w(concat({run, kRts}));
    w.data_runs({{kBase, kBase + 6}});
    set(w.options);
    return w.text();
  };
  EXPECT_EQ(text_with([](DisOptions& o) { o.data_width = DataWidth::Word; }),
            lines({"    dc.w    $4865,$6C6C,$6F00", "    RTS     "}));
  // An explicit width wins over the text test. Six bytes make one long, and the two left over
  // become a word.
  EXPECT_EQ(text_with([](DisOptions& o) { o.data_width = DataWidth::Long; }),
            lines({"    dc.l    $48656C6C", "    dc.w    $6F00", "    RTS     "}));
  EXPECT_EQ(text_with([](DisOptions& o) { o.strings = false; }),
            lines({"    dc.w    $4865,$6C6C,$6F00", "    RTS     "}));
}

TEST(DataRunWalk, RelocatedPointersInsideARun) {
  // The first long is $0000000A and names the address ten bytes on, which is where the RTS stands.
  const Bytes run = {0x00, 0x00, 0x00, 0x0A, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x0C};
  {
    // An even relocation is a pointer line; the odd one after it is not.
    Walk w(concat({run, kRts}), {kBase, kBase + 5});
    w.data_runs({{kBase, kBase + 10}});
    w.context.label_targets = std::set<std::uint32_t>{kBase + 10};
    // The relocation at the odd offset 5 gives no pointer but still cuts the data: the byte at
    // offset 4 is written alone and a new line starts at 5.
    EXPECT_EQ(w.text(), lines({"    dc.l    _L000A", "    dc.b    $0C", "    dc.b    $00,$00,$00,$00,$0C",
                               "_L000A:", "    RTS     "}));
  }
  {
    // A known address at its third byte keeps it from being a pointer.
    Walk w(concat({run, kRts}), {kBase});
    w.data_runs({{kBase, kBase + 10}});
    w.context.label_targets = std::set<std::uint32_t>{kBase + 2, kBase + 10};
    // A pointer line would cover offsets 0 to 3 and hide the label at 2, so the bytes are written
    // as data on both sides of it. The eight bytes after the label make two longs with zero top
    // bytes, hence dc.l.
    EXPECT_EQ(w.text(), lines({"    dc.w    $0000", "_L0002:", "    dc.l    $000A0C00,$0000000C",
                               "_L000A:", "    RTS     "}));
  }
}

TEST(DataRunWalk, EmbeddedHeaderMustFitTheRun) {
  Bytes run(32, 0);
  run[0] = 0x60;
  run[1] = 0x1A;
  // A GEMDOS program header is 28 bytes long. It fits a run of 32 bytes, but a run of 27 is one
  // byte short and must be written without the header comment.
  for (const std::uint32_t end : {kBase + 32, kBase + 27}) {
    Walk w(concat({run, kRts}));
    w.data_runs({{kBase, end}});
    w.context.embedded_headers[kBase] = EmbeddedPrgHeader{.valid = true};
    const std::string text = w.text();
    EXPECT_EQ(text.starts_with("    ; Embedded GEMDOS executable header\n"), end == kBase + 32)
        << text;
  }
}

TEST(DataRunWalk, AnEndNotAboveTheStartStillWritesTheByte) {
  // The run's end is its own start: the byte is written on its own rather
  // than dropped, and the walk goes on after it.
  Walk w({0x48, 0x65, 0x4E, 0x75});
  w.data_runs({{kBase, kBase}});
  w.context.track_addresses = true;
  const auto r = w.run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->listing.text, lines({"    dc.b    $48", "    dc.b    $65", "    RTS     "}));
  EXPECT_EQ(r->listing.line_addresses, (Entries{kBase, kBase + 1, kBase + 2}));
  // The empty range is reported as one byte long, which matches what was written. The byte after
  // it is at an odd address, where no instruction can start, so it becomes data as well.
  EXPECT_EQ(w.runs_written, (std::vector<DataRange>{{kBase, kBase + 1}}));
}

// --- Fill runs ---

TEST(FillRun, RawImagesOnly) {
  struct Case {
    const char* what;
    std::size_t count;
    std::uint8_t value;
    bool raw;
    std::string expected_fill;  // empty: no fill line
  };
  // A fill needs 16 equal bytes and a raw image. In a program file even 100 zeros are left to the
  // normal decoding.
  const Case cases[] = {
      {"100 zeros", 100, 0x00, true, "    ds.b    100\n"},
      {"100 equal bytes", 100, 0xFF, true, "    dcb.b   100,$FF\n"},
      {"16 zeros", 16, 0x00, true, "    ds.b    16\n"},
      {"15 zeros", 15, 0x00, true, ""},
      {"a program file", 100, 0x00, false, ""},
  };
  for (const Case& c : cases) {
    Bytes text = kNopRts;
    text.insert(text.end(), c.count, c.value);
    // After an odd count one more byte, different from the run, brings the NOP behind it back to
    // an even address.
    if (c.count % 2 != 0) text.push_back(0x01);
    text.insert(text.end(), kNopRts.begin(), kNopRts.end());
    Walk w(text);
    if (c.raw) w.program.kind = InputKind::Raw;
    const std::string out = w.text();
    if (c.expected_fill.empty()) {
      // What the bytes decode to instead is left open; the check is only that no fill line
      // appears.
      EXPECT_EQ(out.find("ds.b"), std::string::npos) << c.what << "\n" << out;
      EXPECT_EQ(out.find("dcb.b"), std::string::npos) << c.what << "\n" << out;
    } else {
      EXPECT_EQ(out, "    NOP     \n    RTS     \n" + c.expected_fill + "    NOP     \n    RTS     \n")
          << c.what;
      // The fill must also be reported as data. It starts after the four bytes of NOP and RTS.
      EXPECT_TRUE(std::find(w.data_ranges.begin(), w.data_ranges.end(),
                            DataRange{kBase + 4, kBase + 4 + static_cast<std::uint32_t>(c.count)}) != w.data_ranges.end())
          << c.what;
    }
  }
}

// The bytes the reserve of the listing leaves out are the bytes the walk
// writes as fill lines, when nothing breaks a run: the counts of its `ds.b`
// and `dcb.b` lines add up to them.
TEST(FillRun, FillBytesAreTheBytesTheWalkWritesAsFills) {
  struct Case {
    const char* what;
    Bytes text;
    ListingDialect dialect;
    std::size_t expected;
  };
  // Shorthand for a block of equal bytes in the table below.
  const auto run = [](std::size_t n, std::uint8_t v) { return Bytes(n, v); };
  // The values differ from the bytes of the NOP and RTS around them, and
  // the walk reaches each run's first even offset at an item boundary.
  const Case cases[] = {
      {"no run", concat({kNopRts, kNopRts}), ListingDialect::VqAsm, 0},
      {"a run of 16 at an even offset", concat({kNopRts, run(16, 0xAA), kNopRts}), ListingDialect::VqAsm, 16},
      {"a run that ends one byte short", concat({kNopRts, run(15, 0xAA), {0x01}, kNopRts}), ListingDialect::VqAsm,
       0},
      {"a run of 17 from an odd offset", concat({{0x4E, 0x71, 0x4E}, run(17, 0x71), {0x4E, 0x75}}),
       ListingDialect::VqAsm, 16},
      {"a run of 16 from an odd offset", concat({{0x4E, 0x71, 0x4E}, run(16, 0x71), {0x01, 0x4E, 0x75}}),
       ListingDialect::VqAsm, 0},
      {"an odd length", concat({kNopRts, run(33, 0x00), {0x01, 0x4E, 0x71}}), ListingDialect::VqAsm, 33},
      {"a run broken by another value", concat({run(20, 0xAA), {0xAB, 0xAB}, run(18, 0xAA)}), ListingDialect::VqAsm,
       38},
      {"a run broken too early", concat({run(20, 0xAA), {0xAB, 0xAB}, run(14, 0xAA), kNopRts}),
       ListingDialect::VqAsm, 20},
      {"the whole text", run(4096, 0x4E), ListingDialect::VqAsm, 4096},
      {"values without value fills", concat({run(32, 0x4E), run(32, 0x00), kNopRts}), ListingDialect::Gas, 32},
  };
  for (const Case& c : cases) {
    // Both sides must use the same rule: the count takes this flag, while the walk gets the
    // dialect itself.
    const bool value_fills = dialect_has_dcb(c.dialect);
    EXPECT_EQ(fill_run_bytes(c.text, value_fills), c.expected) << c.what;
    Walk w(c.text);
    w.program.kind = InputKind::Raw;
    w.options.dialect = c.dialect;
    const std::string out = w.text();
    std::size_t written = 0;
    for (const std::string_view fill : {"ds.b", "dcb.b"}) {
      for (std::size_t at = 0; (at = out.find(fill, at)) != std::string::npos; at += fill.size()) {
        // stoul skips the spaces after the directive and stops at the comma, so "dcb.b   16,$AA"
        // adds 16.
        written += std::stoul(out.substr(at + fill.size()));
      }
    }
    EXPECT_EQ(written, c.expected) << c.what << "\n" << out;
  }
}

// A run of every length from every offset of a block and past it, with
// bytes of other values on both sides or at the text's ends: the run counts
// from its first even offset, when 16 bytes or more remain from there.
TEST(FillRun, FillBytesOfARunAtAnyOffsetAndLength) {
  // No two neighbours alike, and none is the run's value.
  const auto other = [](std::size_t n) {
    Bytes b(n);
    // Alternates $10 and $11, so the filler has no run of its own and does not lengthen the one
    // under test.
    for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<std::uint8_t>(0x10 + k % 2);
    return b;
  };
  for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xAA}}) {
    for (const bool value_fills : {false, true}) {
      // Nineteen offsets cover every position in a block of 16 and a few beyond it, and lengths up
      // to 41 allow a run to touch more than two blocks.
      for (std::size_t start = 0; start < 19; ++start) {
        for (std::size_t length = 1; length < 42; ++length) {
          for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
            const Bytes text = concat({other(start), Bytes(length, value), other(after)});
            // Rounds an odd start up to the next even offset. A run of 17 from offset 3 counts
            // from 4, which gives 3 + 17 - 4 = 16 and makes a fill; a run of 16 gives 15 and makes
            // none.
            const std::size_t from = start + start % 2;
            const std::size_t counted = start + length >= from ? start + length - from : 0;
            const std::size_t expected =
                (value == 0 || value_fills) && counted >= kMinFillBytes ? counted : 0;
            EXPECT_EQ(fill_run_bytes(text, value_fills), expected)
                << "value " << int{value} << " start " << start << " length " << length << " after "
                << after << " value fills " << value_fills;
          }
        }
      }
    }
  }
  // Runs side by side, of two values and of one value across a block.
  EXPECT_EQ(fill_run_bytes(concat({Bytes(20, 0xAA), Bytes(20, 0xBB), Bytes(3, 0x01)}), true), 40u);
  // The second run starts at offset 7 and counts from 8, which leaves exactly 16 of its 17 bytes.
  // Seven bytes of the first are too few.
  EXPECT_EQ(fill_run_bytes(concat({Bytes(7, 0xAA), Bytes(17, 0xBB)}), true), 16u);
  // The second run of zeros starts at the odd offset 17, so 15 bytes of it count and only the
  // first run makes a fill.
  EXPECT_EQ(fill_run_bytes(concat({Bytes(16, 0x00), {0x01}, Bytes(16, 0x00)}), false), 16u);
  EXPECT_EQ(fill_run_bytes(Bytes(7, 0x00), false), 0u);
  EXPECT_EQ(fill_run_bytes(Bytes{}, false), 0u);
}

// A raw image of fills reserves no listing for the bytes its fill lines
// stand for: a reserve of ten bytes a byte was 40 MiB for 4 MiB of fill.
TEST(FillRun, ListingOfAFillReservesWhatItsLinesTake) {
  // Code before the fill, which sets the rate the rest is reserved at, and
  // after it.
  const Bytes text = concat({kNopRts, Bytes(std::size_t{1} << 20, 0xAA), kNopRts});
  Walk w(text);
  w.program.kind = InputKind::Raw;
  const auto r = w.run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->listing.text, lines({"    NOP     ", "    RTS     ", "    dcb.b   1048576,$AA", "    NOP     ",
                                    "    RTS     "}));
  // The text is just five short lines, so the capacity shows what was reserved and not what was
  // written. The bound is a quarter of the size of the fill, well below what a reserve for each
  // byte would need.
  EXPECT_LT(r->listing.text.capacity(), std::size_t{256} << 10);
}

TEST(FillRun, EndsAtSymbolsRelocationsBreaksAndKnownAddresses) {
  Bytes text = kNopRts;
  text.insert(text.end(), 100, 0x00);
  text.insert(text.end(), kNopRts.begin(), kNopRts.end());
  // The cut is even and leaves 40 and 60 zeros, so both parts are long enough to be fills of their
  // own.
  const std::uint32_t cut = kBase + 44;  // 40 bytes into the zeros
  for (int which = 0; which < 4; ++which) {
    // Relocations are given when the walk is built, so case 1 is set up here and the switch has
    // nothing left to do for it.
    Walk w(text, which == 1 ? std::vector<std::uint32_t>{cut} : std::vector<std::uint32_t>{});
    w.program.kind = InputKind::Raw;
    const std::vector<ProgramSymbol> symbols = {{"there", cut, 0, true, SymbolSegment::Text}};
    std::string label;
    switch (which) {
      // The symbol ends the fill but adds no line of its own, so the expected label stays empty;
      // case 3 is the one that writes a label.
      case 0: w.context.symbols = symbols; break;
      case 1: break;  // the relocation
      case 2: w.options.extra_words = {cut}; break;
      case 3:
        w.context.label_targets = std::set<std::uint32_t>{cut};
        label = "_L002C:\n";
        break;
    }
    const std::string out = w.text();
    if (which == 1) {
      // A relocation inside zeros is a pointer line of its own.
      EXPECT_TRUE(out.starts_with("    NOP     \n    RTS     \n    ds.b    40\n    dc.l    ")) << out;
      // The pointer takes four of the zeros, so the rest of the listing differs from the text
      // expected below.
      continue;
    }
    EXPECT_EQ(out, "    NOP     \n    RTS     \n    ds.b    40\n" + label + "    ds.b    60\n" +
                       "    NOP     \n    RTS     \n")
        << which;
  }
}

// --- Zero-immediate word tables ---

TEST(ZeroWordTable, AfterDataSixZeroBytesAreOneLine) {
  using namespace std::string_view_literals;
  // The zeros lie behind the run and are not marked as data. As code, four zero bytes are ORI.B
  // #0,D0; coming straight after data, they are taken as a table of words instead.
  Walk w(concat({bytes_of("Hello\0"sv), Bytes(6, 0x00), kRts}));
  w.data_runs({{kBase, kBase + 6}});
  w.context.track_addresses = true;
  const auto r = w.run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->listing.text,
            lines({R"(    dc.b    "Hello",$00)", "    dc.w    $0000,$0000,$0000", "    RTS     "}));
  EXPECT_EQ(r->listing.line_addresses, (Entries{kBase, kBase + 6, kBase + 12}));
  // The table must be reported as data too, although no data run was set for it.
  EXPECT_TRUE(std::find(w.data_ranges.begin(), w.data_ranges.end(), DataRange{kBase + 6, kBase + 12}) !=
              w.data_ranges.end());
}

TEST(ZeroWordTable, WithoutPackingOneWordALine) {
  using namespace std::string_view_literals;
  Walk w(concat({bytes_of("Hello\0"sv), Bytes(6, 0x00), kRts}));
  w.data_runs({{kBase, kBase + 6}});
  w.options.data_pack = false;
  // The tab indent applies to the data lines, while the RTS after them keeps its four spaces.
  w.options.indent = Indent{.use_tabs = true, .width = 1};
  const std::string text = w.text();
  EXPECT_NE(text.find("\n\tdc.w\t$0000\n\tdc.w\t$0000\n\tdc.w\t$0000\n    RTS"), std::string::npos)
      << text;
}

TEST(ZeroWordTable, AfterAZeroImmediateInstructionFormFourDoesNotStartOne) {
  // ORI.B #0,D0 is an instruction at the start; what follows it starts a
  // table only in the forms 1 to 3.
  const Bytes first = {0x00, 0x00, 0x00, 0x00};
  {
    // The words $0050,$0000 are ORI.W #0,(A0). After an instruction they stay code, so no dc.w may
    // appear anywhere.
    Walk w(concat({first, {0x00, 0x50, 0x00, 0x00}, kRts}));
    const std::string out = w.text();
    EXPECT_EQ(out.find("dc.w"), std::string::npos) << out;
  }
  {
    // The words $0001,$0000 are ORI.B #0,D1, and this form does start a table even right after an
    // instruction.
    Walk w(concat({first, {0x00, 0x01, 0x00, 0x00}, kRts}));
    const std::string out = w.text();
    EXPECT_NE(out.find("\n    dc.w    $0001,$0000\n    RTS"), std::string::npos) << out;
  }
  {
    // After data, form 4 does.
    Walk w(concat({{0x01, 0x02}, {0x00, 0x50, 0x00, 0x00}, kRts}));
    w.data_runs({{kBase, kBase + 2}});
    EXPECT_EQ(w.text(), lines({"    dc.w    $0102", "    dc.w    $0050,$0000", "    RTS     "}));
  }
}

TEST(ZeroWordTable, FillsDependOnTheDialect) {
  using namespace std::string_view_literals;
  struct Case {
    const char* what;
    Bytes words;
    ListingDialect dialect;
    std::vector<std::uint32_t> breaks;
    std::string expected;
  };
  Bytes values;
  // Sixteen words of $0200. The bytes are not all equal, so this is a fill of words and could not
  // be one of bytes.
  for (int i = 0; i < 16; ++i) values.insert(values.end(), {0x02, 0x00});
  const std::string eight = "$0200,$0200,$0200,$0200,$0200,$0200,$0200,$0200";
  // Zeros can be folded in both dialects, with dcb.w or ds.w, but $0200 only where a fill can
  // carry a value. The break comes 8 bytes into the table: the four words before it are too few
  // for a fill, and the 12 after it are enough.
  const Case cases[] = {
      {"zeros, value fills", Bytes(32, 0), ListingDialect::VqAsm, {}, "    dcb.w   16,$0000\n"},
      {"zeros, no value fills", Bytes(32, 0), ListingDialect::Gas, {}, "    ds.w    16\n"},
      {"$0200, value fills", values, ListingDialect::VqAsm, {}, "    dcb.w   16,$0200\n"},
      {"$0200, no value fills", values, ListingDialect::Gas, {},
       "    dc.w    " + eight + "\n    dc.w    " + eight + "\n"},
      {"a break after four words", Bytes(32, 0), ListingDialect::Gas, {kBase + 6 + 8},
       "    dc.w    $0000,$0000,$0000,$0000\n    ds.w    12\n"},
  };
  for (const Case& c : cases) {
    Walk w(concat({bytes_of("Hello\0"sv), c.words, kRts}));
    w.data_runs({{kBase, kBase + 6}});
    w.options.dialect = c.dialect;
    w.options.extra_words = c.breaks;
    EXPECT_EQ(w.text(), "    dc.b    \"Hello\",$00\n" + c.expected + "    RTS     \n") << c.what;
  }
}

TEST(ZeroWordTable, StopsAtKnownAddressesAndRelocations) {
  using namespace std::string_view_literals;
  Walk w(concat({bytes_of("Hello\0"sv), Bytes(8, 0x00), kRts}));
  w.data_runs({{kBase, kBase + 6}});
  // The label is four bytes into the table, so each side keeps two words and the table goes on
  // after the label line.
  w.context.label_targets = std::set<std::uint32_t>{kBase + 10};
  EXPECT_EQ(w.text(), lines({R"(    dc.b    "Hello",$00)", "    dc.w    $0000,$0000", "_L000A:",
                             "    dc.w    $0000,$0000", "    RTS     "}));
}

// --- Re-assembly ---

TEST(DataRunOracle, ReassemblesToTheSameBytes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  using namespace std::string_view_literals;
  // The numbers beside the entries are offsets in the text. Odd lengths are placed so that each
  // piece of code and each word table starts at an even offset, which is what the single $7F at 57
  // is for.
  const Bytes text = concat({
      bytes_of("Hello, world\0"sv),                // 0: string
      bytes_of("\xFF\xFF" "abc it's \\\0"sv),      // 13: raw bytes, then text
      {0x1B, 'Y', 0x21, 0x22, 'H', 'i', 0x00},     // 26: labelled VT-52
      bytes_of("12ab\0"sv),                        // 33: raw
      bytes_of("[3][Quit?][Yes|No]\0"sv),          // 38: alert
      {0x7F},                                      // 57: to an even end
      Bytes(6, 0x00),                              // 58: a word table
      {0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00,
       0x02, 0x00},                                // 64: too short to fill
      kRts,                                        // 80
      Bytes(40, 0x00),                             // 82: ORI, then zero words
      kNopRts,                                     // 122
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x23, 0x40, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00,
       0x00, 0x10, 0x12, 0x34, 0x56, 0x78},        // 126: a VDI parameter block
      {0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x01},  // 146: AES counts
      kRts,                                        // 154
  });
  for (const ListingDialect dialect : {ListingDialect::Mri, ListingDialect::Gas}) {
    for (const bool packing : {true, false}) {
      Walk w(text);
      // Only the strings at the start and the two parameter areas near the end are marked as data.
      // The bytes from 58 to 125 are left to the walk, which has to find the word tables and the
      // code there by itself.
      w.data_runs({{kBase, kBase + 58}, {kBase + 126, kBase + 154}});
      w.context.vdi_blocks = {kBase + 126};
      // Each entry of the table is four bytes. The second one, 2, 1, 0, 1, belongs to call 11 and
      // gives the comment looked for below.
      w.context.aes_count_tables = {kBase + 146};
      // The label is needed for the string at 26, whose two letters would not be enough without
      // it.
      w.context.label_targets = std::set<std::uint32_t>{kBase + 26};
      w.options.dialect = dialect;
      w.options.data_pack = packing;
      const std::string listing = w.text();
      const auto out = mri_testing::assemble_mri(listing, "data-runs");
      ASSERT_EQ(out.status, 0) << out.errors << "\n" << listing;
      // The whole text is compared, so a wrong size or a shifted piece fails here, with the
      // listing in the message.
      ASSERT_EQ(out.bytes, text) << listing;
      // Equal bytes do not show that the parameter block and the count table were recognised,
      // since plain data would assemble to the same. Their comments in the listing do.
      EXPECT_NE(listing.find("; ptsin pointer\n"), std::string::npos) << listing;
      EXPECT_NE(listing.find("; 11: appl_read (2 intin, 1 intout, 0 addrin, 1 addrout)\n"),
                std::string::npos)
          << listing;
    }
  }
}

}  // namespace
}  // namespace zuviz
