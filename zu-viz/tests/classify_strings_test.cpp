/*
 * Checks how bytes are recognised as text: terminated strings, GEM alerts, digit strings, scored
 * probable strings and VT-52 sequences, along with their escaped and commented forms. Literals
 * become bytes through bytes_of or esc and go to the functions under test, mostly at a made-up
 * base address. The faster helpers that remember earlier work, an index, a run cursor and a VT-52
 * scan, are compared with the plain functions at many addresses and in several orders, so the
 * plain functions serve as their reference. The last tests repeat the checks on real programs and
 * a ROM image, finding each text by its content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "input/atari_charset.hpp"
#include "classify/strings.hpp"
#include "vq/base/bytes.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps NULs inside the view, so a literal that contains one needs the sv suffix or an explicit
// length; a plain literal would end at its first NUL.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string utf8(char32_t cp) {
  std::string out;
  vq::append_utf8(out, cp);
  return out;
}

// Even, because string scores depend on whether an address is odd, and far enough from 0 that the
// tests can ask one or two bytes below it without wrapping.
constexpr std::uint32_t kStringAt = 0x10000;

// The data segment of a GEMDOS program file, or an empty span when the
// header's sizes do not fit the file.
ByteSpan data_segment(const Bytes& file) {
  // The result is a view into the file's bytes, so the vector must outlive it.
  const ByteSpan all(file);
  const auto text = vq::read_be32(all, 2);
  const auto data = vq::read_be32(all, 6);
  if (!text || !data) return {};
  // The data follows the 28-byte header and the text segment: a text size of 0x100 puts it at
  // offset 284. Widening the text size first keeps the sum from wrapping in 32 bits when a header
  // holds a huge size.
  const auto seg = vq::sub_bytes(all, 28 + std::size_t{*text}, *data);
  return seg ? *seg : ByteSpan{};
}

// Gives the size of the haystack when the needle is absent, so callers compare the result with the
// size before using it. Needles must stay in 7-bit characters: where char is signed, a larger one
// is compared as a negative number and never equals a byte.
std::size_t find_text(ByteSpan hay, std::string_view needle) {
  const auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  return static_cast<std::size_t>(it - hay.begin());
}

// ---------------------------------------------------------------------------
// Terminated texts and printable starts

TEST(StringTerminated, RunsAndTerminators) {
  struct Case {
    std::string_view bytes;
    // The four lengths do not count the same thing. The C string and text8 lengths include the
    // line end and the NUL, the run lengths stop at the last printable byte: "abcd", LF, NUL is 6
    // as a C string and 4 as a run.
    std::optional<std::size_t> cstring, run1, run4, text8;
  };
  using std::nullopt;
  // LF or CR LF may stand before the NUL, a lone CR may not, and without the NUL there is no
  // match. An empty run in front of the terminator does not match either.
  const Case cases[] = {
      {std::string_view("abc\0", 4), 4, 3, nullopt, nullopt},
      {std::string_view("abcd\n\0", 6), 6, 4, 4, nullopt},
      {std::string_view("abcdefgh\r\n\0", 11), 11, 8, 8, 11},
      {std::string_view("abcdefgh\0xyz", 12), 9, 8, 8, 9},
      {"abcdefgh", nullopt, nullopt, nullopt, nullopt},        // runs to the end
      {"abcdefgh\n", nullopt, nullopt, nullopt, nullopt},      // LF without its NUL
      {"abcdefgh\r\n", nullopt, nullopt, nullopt, nullopt},    // CR LF without NUL
      {std::string_view("abcd\r\0", 6), nullopt, nullopt, nullopt, nullopt},
      {std::string_view("abcd\x01\0", 6), nullopt, nullopt, nullopt, nullopt},
      {std::string_view("\0abc", 4), nullopt, nullopt, nullopt, nullopt},
      {std::string_view("\n\0", 2), nullopt, nullopt, nullopt, nullopt},
  };
  for (const Case& c : cases) {
    const Bytes b = bytes_of(c.bytes);
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(match_cstring_at(kStringAt, b, kStringAt), c.cstring);
    EXPECT_EQ(terminated_run1_at(kStringAt, b, kStringAt), c.run1);
    EXPECT_EQ(terminated_run4_at(kStringAt, b, kStringAt), c.run4);
    EXPECT_EQ(terminated_text8_at(kStringAt, b, kStringAt), c.text8);
  }
}

// The segment is eight bytes long, so +8 is the first address past it and -1 the last before it.
// 0xFFFFFFFF is there for the offset arithmetic, which must not wrap back into the segment.
// string_comment_at takes the address first and the base second, the reverse of its neighbours.
TEST(StringTerminated, AddressesOutsideTheSegmentFindNothing) {
  const Bytes b = bytes_of(std::string_view("xxHello\0", 8));
  EXPECT_EQ(match_cstring_at(kStringAt, b, kStringAt + 2), 6u);
  EXPECT_EQ(match_cstring_at(kStringAt, b, kStringAt - 2), std::nullopt);
  EXPECT_EQ(match_cstring_at(kStringAt, b, kStringAt + 8), std::nullopt);
  EXPECT_EQ(match_cstring_at(kStringAt, b, 0xFFFFFFFF), std::nullopt);
  EXPECT_FALSE(printable8_at(kStringAt, b, kStringAt - 1));
  EXPECT_FALSE(is_probable_string_at(kStringAt, b, kStringAt + 100));
  EXPECT_FALSE(is_stringy_at(kStringAt, b, kStringAt + 8));
  EXPECT_FALSE(string_comment_at(kStringAt - 1, kStringAt, b).has_value());
  EXPECT_EQ(match_alert_string_at(kStringAt, b, kStringAt + 9), std::nullopt);
  EXPECT_EQ(match_vt52_at(kStringAt, b, kStringAt + 9), std::nullopt);
}

TEST(StringPrintable8, EightPrintableBytesThatAreNotDoubledReturns) {
  struct Case {
    std::string_view bytes;
    bool printable8;
  };
  // "Nu", "Ns" and "Nq" are the opcode words of RTS (0x4E75), RTE (0x4E73) and NOP (0x4E71), which
  // happen to be printable. A doubled one is refused, and so is NOP then RTS, but RTS then NOP and
  // NOP then RTE pass as text.
  const Case cases[] = {
      {"ABCDEFGH", true},  {"ABCDEFG", false},   {"ABC\tDEFGH", false},
      {"NuNuABCD", false}, {"NqNqABCD", false},  {"NsNsABCD", false},
      {"NqNsABCD", true},  {"NaNaABCD", true},   {"MuNuABCD", true},
      // A NOP and an RTS: the whole of a routine that only waits
      // (cyccheck.prg $10092, between the names "one nop" and "two nops").
      {"NqNutwo nops", false}, {"NuNqABCD", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable8_at(kStringAt, bytes_of(c.bytes), kStringAt), c.printable8) << c.bytes;
  }
}

TEST(StringStringy, AnyOfTheThreeShapes) {
  struct Case {
    std::string_view bytes;
    bool stringy;
  };
  // The last row has four high bytes and a NUL: too few printable bytes for a text and no bracket
  // for an alert, so none of the shapes takes it.
  const Case cases[] = {
      {std::string_view("abcd\0", 5), true},          // terminated text of 4
      {std::string_view("abc\0", 4), false},          // too short
      {"abcdefgh", true},                             // eight printable bytes
      {std::string_view("[1][\x81\x81]\0", 8), true},  // an alert of high bytes only
      {std::string_view("\x81\x82\x83\x84\0", 5), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_stringy_at(kStringAt, bytes_of(c.bytes), kStringAt), c.stringy)
        << ::testing::PrintToString(c.bytes);
  }
}

// ---------------------------------------------------------------------------
// GEM alerts

TEST(StringAlert, Shapes) {
  struct Case {
    std::string_view bytes;
    std::optional<std::size_t> length;
    std::string_view what;
  };
  using std::nullopt;
  using namespace std::string_view_literals;
  // A length includes the closing NUL: 3 + 13 + 6 characters and the NUL make 23. Padding up to
  // the end is not counted, but two NULs followed by more bytes open a second run that must itself
  // end in "]" and a NUL: 14 + 2 + 18 + 1 = 35. Some literals are split after \x81 because a hex
  // escape would take in the letters "be" that follow it.
  const Case cases[] = {
      {"[1][Hello|World][ OK ]\0"sv, 23, "plain alert"},
      {"[1][Hello|World][ OK ]\0\0\0\0"sv, 23, "NUL padding up to the end"},
      {"[2][Line\r\nbreak][OK]\0"sv, 21, "CR and LF belong"},
      {"[1][ab\0"sv, 7, "no closing bracket needed without high bytes"},
      {"[1][Hello][OK]\0\0[3][Again][Cancel]\0"sv, 35, "second run after a NUL gap"},
      {"[1][Hello][OK]\0\0\xFE\xC4 junk]\0"sv, 25, "second run may hold high bytes"},
      {"[1][Hello][OK]\0\0[3][Again\0"sv, nullopt, "second run not closed by ]"},
      {"[1][Hello][OK]\0\0[3][Again]"sv, nullopt, "second run reaches the end"},
      {"[1][Hello][OK]\0\0[3]\x01[Again]\0"sv, nullopt, "control byte in the second run"},
      {"[1][Hello][OK]\0\0[3]\x7F]\0"sv, nullopt, "DEL in the second run"},
      {"[1][Tab\there][OK]\0"sv, nullopt, "TAB is not alert text"},
      {"[1][Hello][OK]"sv, nullopt, "no NUL before the end"},
      {"[1][\0"sv, nullopt, "fewer than six bytes"},
      {"[x][Hello][OK]\0"sv, nullopt, "no digit"},
      {"(1)[Hello][OK]\0"sv, nullopt, "no brackets"},
      {"[1][\x81" "ber alles][OK]\0"sv, 20, "high byte, closed by ]"},
      {"[1][\x81]\0"sv, 7, "high byte, exactly seven bytes"},
      {"[1][\x81" "bc\0"sv, nullopt, "high byte without closing ]"},
      {"[1]\x81]\0"sv, nullopt, "fourth byte must be ["},
      {"[1][]\0"sv, 6, "empty text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_alert_string_at(kStringAt, bytes_of(c.bytes), kStringAt), c.length) << c.what;
  }
  // Six bytes whose high byte makes the alert too short to be one.
  EXPECT_EQ(match_alert_string_at(kStringAt, bytes_of("[1][\x81\0"sv), kStringAt), nullopt);
}

// ---------------------------------------------------------------------------
// Digit strings and probable strings

TEST(StringDigits, AtLeastFourDigitsNotAllEqualThenNul) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    bool digits;
  };
  // The row "1121" needs just one digit that differs from the rest, and "0000000001" shows that it
  // may come last. Blanks, letters and a line feed before the NUL each spoil the string.
  const Case cases[] = {
      {"1111\0"sv, false}, {"1121\0"sv, true},     {"0000000001\0"sv, true},
      {"123\0"sv, false},  {"1234"sv, false},      {"1234a\0"sv, false},
      {"12 34\0"sv, false}, {"1234\n\0"sv, false}, {"\0"sv, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_digit_string_at(kStringAt, bytes_of(c.bytes), kStringAt), c.digits)
        << ::testing::PrintToString(c.bytes);
  }
}

TEST(StringProbable, ScoredAsIfInCodeOrByTheDigitTest) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    std::uint32_t offset;
    bool probable;
    std::string_view what;
  };
  // Texts too short for scoring, or that look like doubled RTS words, are left to the digit test:
  // "1234" passes it and "Hi" does not. The last row starts at offset 1, an odd address, and
  // matches the score of 30 worked out for "abcdefgh" in the StringScore table.
  const Case cases[] = {
      {"Hello, world!\0"sv, 0, true, "text with a NUL"},
      {"Hello World!\n1234"sv, 0, true, "text cut by a line feed"},
      {"@@@@@@@@@@\0"sv, 0, false, "one punctuation byte repeated"},
      {"NuNuNuNuNuNu\0"sv, 0, false, "RTS RTS falls back to the digit test"},
      {"1234\0"sv, 0, true, "short: the digit test decides"},
      {"Hi\0"sv, 0, false, "short text"},
      {"xabcdefgh\x01"sv, 1, false, "lower-case run at an odd address without NUL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_probable_string_at(kStringAt, bytes_of(c.bytes), kStringAt + c.offset), c.probable)
        << c.what;
  }
}

// The index must answer as the test does at every address, whichever start
// of a run is asked first: the first start asked scores the run for all.
// Crafted texts and mixed runs of letters, digits, spaces, punctuation, line
// ends and odd bytes: every way a printable run can start, end and be
// scored, from both sides of each threshold.
std::vector<Bytes> mixed_string_inputs() {
  using namespace std::string_view_literals;
  // Three tests share these inputs, so a change here shifts the counts they check at their ends.
  std::vector<Bytes> inputs;
  for (const std::string_view s : {
           "Hello, world!\0"sv, "Hello World!\n1234"sv, "Press any key\r\n\0"sv,
           "Press any key\n\0"sv, "Press any key\r\0"sv, "no terminator at the end"sv,
           "some text\x01more text here\x80" "and here\0"sv, "0123456789012345\0"sv,
           "11111111111\0"sv, "                    \0"sv, "     a  e    \0"sv,
           "abcdefghijklmnopqrstuvwxyz"sv, "ABCDEFGHIJKLMNOPQRSTUVWXYZ\0"sv,
           "NuNuNuNuNuNuNqNq\0"sv, "NsNsabcdefgh\0"sv, "@@@@@@@@@@\0"sv,
           "AAAAAAAAAAAAB\0"sv, "ABABABABABABABABABAB"sv, "A\0A\0A\0A\0A\0"sv,
           "x+y=z; (a*b)/c - d!\0"sv, "1234\0"sv, "Hi\0"sv, "\0\0\0"sv, "seven77"sv,
           "eight888"sv, "nine99999\0"sv,
       }) {
    inputs.push_back(bytes_of(s));
  }
  // Runs of a few letters, digits, spaces and punctuation mixed, with here and
  // there a terminator or an odd byte, to reach the thresholds from both sides.
  std::uint32_t seed = 12345;
  // The seed is fixed, so each run of the tests sees the same bytes. The alphabet has 19
  // characters, of which the first nine are printable; the NUL, line ends and 0x01 come after
  // them.
  const std::string_view alphabet = "aAe E1!.NqNq\0\n\r\x01 st"sv;
  for (int input = 0; input < 40; ++input) {
    Bytes b;
    // Lengths go from 8 to 203 bytes in steps of 5.
    const std::size_t n = 8 + static_cast<std::size_t>(input) * 5;
    for (std::size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Takes the upper half of the state because the low bits of such a generator repeat after
      // few steps. Every third input draws from the whole alphabet; the others use its first nine
      // characters and so form one unbroken printable run without a terminator.
      const std::size_t pick = (seed >> 16) % (input % 3 == 0 ? alphabet.size() : 9);
      b.push_back(static_cast<std::uint8_t>(alphabet[pick]));
    }
    inputs.push_back(std::move(b));
  }
  return inputs;
}

TEST(StringProbable, IndexAnswersAsTheTestAtEveryStart) {
  const std::vector<Bytes> inputs = mixed_string_inputs();
  std::size_t yes = 0, no = 0;
  for (const Bytes& b : inputs) {
    // The same bytes are tried at an even and at an odd base, since the score lowers a string at
    // an odd address and the answer can change with it.
    for (const std::uint32_t base : {kStringAt, kStringAt + 1}) {
      const auto last = static_cast<std::uint32_t>(base + b.size());
      std::vector<bool> expected;
      // Starts one address before the bytes and ends one past them, so expected holds size + 2
      // answers and the one for address a is at a - (base - 1). The loops below rely on that
      // shift.
      for (std::uint32_t a = base - 1; a <= last; ++a) {
        expected.push_back(is_probable_string_at(base, b, a));
        ++(expected.back() ? yes : no);
      }
      // Two separate indexes, because an index keeps what it learnt from the first question about
      // a run. Asking one of them upwards and then downwards would test the second direction
      // against a filled store.
      ProbableStringIndex forward(base, b);
      ProbableStringIndex backward(base, b);
      for (std::uint32_t a = base - 1; a <= last; ++a) {
        EXPECT_EQ(forward.at(a), expected[a - (base - 1)])
            << "ascending, " << ::testing::PrintToString(b) << " at +" << (a - base);
      }
      // The decrement in the condition makes this visit last down to base - 1 inclusive, without a
      // counter that has to drop below its end value.
      for (std::uint32_t a = last + 1; a-- > base - 1;) {
        EXPECT_EQ(backward.at(a), expected[a - (base - 1)])
            << "descending, " << ::testing::PrintToString(b) << " at +" << (a - base);
      }
      // Ranges are half open, so width 0 must answer false. Starting two below the base and using
      // widths up to 70 gives ranges that lie outside, cross an edge or cover a whole short input.
      for (std::uint32_t a = base - 2; a <= last; ++a) {
        for (const std::uint32_t width : {0u, 1u, 3u, 9u, 70u}) {
          bool any = false;
          for (std::uint32_t x = a; x < a + width; ++x) {
            // The bounds are tested before the lookup: x + 1 >= base keeps x + 1 - base from
            // wrapping, and x <= last keeps it inside expected. Addresses beyond either edge count
            // as no string.
            any = any || (x + 1 >= base && x <= last && expected[x + 1 - base]);
          }
          EXPECT_EQ(forward.any_in(a, a + width), any)
              << ::testing::PrintToString(b) << " from +" << (a - base) << " width " << width;
        }
      }
    }
  }
  // Both answers are common enough for the table to tell the two apart.
  EXPECT_GT(yes, 200u);
  EXPECT_GT(no, 200u);
}

// The run cursor answers as the terminated-text tests do, asked in any order
// and with the bytes handed whole or from each offset on.
TEST(StringRuns, CursorAnswersAsTheTerminatedTests) {
  // Counts the positive answers, so that the comparison cannot pass on inputs where both sides say
  // no everywhere.
  std::size_t yes = 0;
  for (const Bytes& b : mixed_string_inputs()) {
    // Each minimum has its own reference: 1 corresponds to match_cstring_at and 4 to
    // terminated_run4_at. The cursors are created anew for each minimum.
    for (const std::size_t min_run : {std::size_t{1}, std::size_t{4}}) {
      std::vector<bool> expected;
      // Runs up to and including the size, so the offset just past the last byte is asked too and
      // must give no text.
      for (std::uint32_t off = 0; off <= b.size(); ++off) {
        const auto a = static_cast<std::uint32_t>(kStringAt + off);
        expected.push_back(min_run == 1 ? match_cstring_at(kStringAt, b, a).has_value()
                                        : terminated_run4_at(kStringAt, b, a).has_value());
        yes += expected.back() ? 1 : 0;
      }
      // One cursor for each order of questions. What a cursor remembers from an earlier question
      // must not leak into a later one, and sharing one among the loops would blur which order
      // went wrong.
      PrintableRunCursor whole;
      PrintableRunCursor suffixes;
      PrintableRunCursor leaping;
      for (std::size_t off = 0; off <= b.size(); ++off) {
        EXPECT_EQ(whole.terminated_text_at(b, off, min_run), expected[off])
            << ::testing::PrintToString(b) << " at +" << off << ", at least " << min_run;
      }
      // Hands over the bytes from off to the end and asks at offset 0, so the span begins
      // somewhere else on each call while its end stays put. At off equal to the size the span is
      // empty.
      for (std::size_t off = b.size() + 1; off-- > 0;) {
        const ByteSpan rest = ByteSpan(b).subspan(off);
        EXPECT_EQ(suffixes.terminated_text_at(rest, 0, min_run), expected[off])
            << ::testing::PrintToString(b) << " from +" << off << ", at least " << min_run;
      }
      for (std::size_t step = 0; step <= b.size(); ++step) {
        // Steps of 7 modulo size + 1 jump about and wrap back to the front. They reach every
        // offset unless size + 1 is a multiple of 7, in which case they repeat a seventh of them.
        const std::size_t off = (step * 7) % (b.size() + 1);
        EXPECT_EQ(leaping.terminated_text_at(b, off, min_run), expected[off])
            << ::testing::PrintToString(b) << " leaping to +" << off << ", at least " << min_run;
      }
    }
    // The tests at an address answer alike with a cursor, inside the bytes
    // and around them.
    PrintableRunCursor runs;
    // A single cursor now serves three different tests in turn, at addresses from two below the
    // bytes to one past their end, so it must cope with mixed questions and with ones that find
    // nothing.
    for (std::uint32_t a = kStringAt - 2; a <= kStringAt + b.size() + 1; ++a) {
      const auto what = ::testing::PrintToString(b) + " at +" + std::to_string(a - kStringAt);
      EXPECT_EQ(match_cstring_at(kStringAt, b, a, runs), match_cstring_at(kStringAt, b, a)) << what;
      EXPECT_EQ(terminated_run4_at(kStringAt, b, a, runs), terminated_run4_at(kStringAt, b, a)) << what;
      EXPECT_EQ(is_stringy_at(kStringAt, b, a, runs), is_stringy_at(kStringAt, b, a)) << what;
    }
  }
  EXPECT_GT(yes, 100u);
}

// Alerts back to back, with NUL gaps, high bytes, line ends and refused
// bytes between them, so that many "[n][" share one run of alert text.
std::vector<Bytes> alert_run_inputs() {
  using namespace std::string_view_literals;
  // The hand-written inputs place alert heads inside the text of other alerts, so several starts
  // depend on the same closing bracket, high byte or NUL gap. The generated ones add 60 mixtures
  // of 6 to 65 pieces.
  std::vector<Bytes> inputs;
  for (const std::string_view s : {
           "[1][[2][[3][Text][OK]\0"sv, "[1][[2][\x81[3][ab]\0"sv, "[1][x\x81[2][abc\0"sv,
           "[1][[2][\0\0[3][Again]\0"sv, "[1][a][OK]\0\0[2][b\x01]\0"sv,
           "[1][a\r\n[2][b][OK]\0\0\0"sv, "[1][a\t[2][b][OK]\0"sv, "[1][[2][[3][no NUL"sv,
           "[1][Hi]\0[2][\x81]\0[3][\x81\0"sv, "[1][\x81[2][[3][]\0\0\xFE]\0"sv,
       }) {
    inputs.push_back(bytes_of(s));
  }
  std::uint32_t seed = 777;
  // Whole pieces and not single bytes are drawn, because a head of four fitting characters would
  // hardly ever arise by chance. Both a single NUL and a pair are included, since a pair followed
  // by data opens a second run.
  const std::string_view pieces[] = {"[1]["sv, "[2]["sv, "ab"sv,     "]"sv,     "|"sv, "\x81"sv,
                                     "\0"sv,   "\0\0"sv, "\r\n"sv, "\x01"sv, " "sv};
  for (int input = 0; input < 60; ++input) {
    Bytes b;
    for (int i = 0; i < 6 + input; ++i) {
      seed = seed * 1103515245u + 12345u;
      const std::string_view piece = pieces[(seed >> 16) % std::size(pieces)];
      b.insert(b.end(), piece.begin(), piece.end());
    }
    inputs.push_back(std::move(b));
  }
  return inputs;
}

// The cursor's alerts answer as the alert test, asked forwards, backwards,
// leaping, and from each offset on.
TEST(StringRuns, CursorAnswersAsTheAlertTest) {
  std::size_t yes = 0;
  // Ordinary texts are added to the alert inputs so that the cursor is also asked about runs with
  // no alert in them.
  std::vector<Bytes> inputs = alert_run_inputs();
  for (const Bytes& b : mixed_string_inputs()) inputs.push_back(b);
  for (const Bytes& b : inputs) {
    // One address further out than the end, and the loop begins one before the base, which makes
    // size + 3 expected answers. The lambda below turns an address into an index by the same
    // shift.
    const auto last = static_cast<std::uint32_t>(kStringAt + b.size() + 1);
    std::vector<std::optional<std::size_t>> expected;
    for (std::uint32_t a = kStringAt - 1; a <= last; ++a) {
      expected.push_back(match_alert_string_at(kStringAt, b, a));
      yes += expected.back() ? 1 : 0;
    }
    const auto at = [&](std::uint32_t a) { return expected[a - (kStringAt - 1)]; };
    PrintableRunCursor forwards;
    PrintableRunCursor backwards;
    PrintableRunCursor leaping;
    PrintableRunCursor suffixes;
    const std::size_t count = expected.size();
    // The cursors advance side by side but each keeps its own order: up, down, in leaps of 5
    // modulo count, and downwards on shrinking spans. The leaps miss some addresses when count is
    // a multiple of 5; the up and down loops cover them.
    for (std::size_t i = 0; i < count; ++i) {
      const auto up = static_cast<std::uint32_t>(kStringAt - 1 + i);
      const auto down = static_cast<std::uint32_t>(last - i);
      const auto leap = static_cast<std::uint32_t>(kStringAt - 1 + (i * 5) % count);
      const auto what = ::testing::PrintToString(b);
      EXPECT_EQ(match_alert_string_at(kStringAt, b, up, forwards), at(up)) << what << " at " << up;
      EXPECT_EQ(match_alert_string_at(kStringAt, b, down, backwards), at(down)) << what << " at " << down;
      EXPECT_EQ(match_alert_string_at(kStringAt, b, leap, leaping), at(leap)) << what << " at " << leap;
      // A span can be cut only at an address inside the bytes, so the outer addresses are left out
      // here. The cut span is passed with its own start as the base, and the answer must equal the
      // one for the whole input.
      if (down >= kStringAt && down < kStringAt + b.size()) {
        const ByteSpan rest = ByteSpan(b).subspan(down - kStringAt);
        EXPECT_EQ(match_alert_string_at(down, rest, down, suffixes), at(down)) << what << " from " << down;
      }
    }
  }
  EXPECT_GT(yes, 100u);
}

// ---------------------------------------------------------------------------
// Scores

TEST(StringScore, WorkedExamples) {
  using namespace std::string_view_literals;
  using T = StringTerm;
  using R = StringRegion;
  struct Case {
    std::string_view run;
    StringTerm term;
    std::uint32_t address;
    StringRegion region;
    int score;
    std::string_view why;
  };
  // A NUL-ended text starts from 90, or 75 in the two punctuation rows, and a line end or boundary
  // from 65. "Hello world" gains 10 for vowels and a space: 100 as data, 85 in code. The first
  // München row reaches 100 and loses half of 10, giving 95; with short words and a comma it loses
  // the full 10. Five Greek letters lose half of 50 and end at 65, two scripts together lose a
  // full 60 and end at 30.
  const Case cases[] = {
      {""sv, T::Nul, 0, R::Data, 0, "an empty run"},
      {"a"sv, T::Nul, 0, R::Data, 55, "one byte is its own majority: 90 - 10 - 25"},
      {"Hello world"sv, T::Nul, 0, R::Data, 100, "90 + 10 for vowels and a space"},
      {"Hello world"sv, T::Nul, 0, R::Code, 85, "-15 in code"},
      {"Hello world"sv, T::Eol, 1, R::Data, 65, "65 + 10 - 10 at an odd address"},
      {"HELLO WORLD"sv, T::Nul, 0, R::Data, 90, "-10 for all upper case"},
      {"1234"sv, T::Nul, 0, R::Data, 80, "-10 for all digits"},
      {"a-b-c-d-"sv, T::Nul, 0, R::Data, 55, "half punctuation: 75 - 20"},
      {"!!!!!!!!"sv, T::Nul, 0, R::Data, 20, "75 - 10 - 20 - 25"},
      {"aaaaaaab"sv, T::Nul, 0, R::Unclassified, 55, "90 - 10 - 25 for one repeated byte"},
      {"abcdefgh"sv, T::Boundary, 1, R::Code, 30, "65 - 10 - 10 - 15"},
      {"@@@@@@@@"sv, T::Truncated, 1, R::Code, 0, "clamped at 0"},
      {"M\x81nchen ist sch\x94n"sv, T::Nul, 0, R::Data, 95, "-10 halved: long Latin words"},
      {"M\x81nchen ist sch\x94n!"sv, T::Nul, 0, R::Data, 95, "-10 halved by length alone"},
      {"M\x81nchen, sch\x94n"sv, T::Nul, 0, R::Data, 90, "-10: short words and a comma"},
      {"\xE0\xE1\xE2\xE3\xE4"sv, T::Nul, 0, R::Data, 65, "-50 halved: one Greek word"},
      {"\xB0\xB1\xB2\xB3\xB4"sv, T::Nul, 0, R::Data, 25, "-50: signs, not letters"},
      {"abc\xE0\xA9\xC5"sv, T::Nul, 0, R::Data, 35, "-55: three classes"},
      {"ab\xE0\xE1\xE2\xC2\xC3"sv, T::Nul, 0, R::Data, 30, "-60: two scripts, no halving"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(score_string(bytes_of(c.run), c.term, c.address, c.region), c.score) << c.why;
  }
}

TEST(StringScore, StaysBetweenZeroAndHundred) {
  // Every byte value repeated, alone and mixed with text, under every
  // terminator and region: the sum of the steps can leave 0..100, the score
  // must not.
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    // The parentheses in Bytes(16, b) make sixteen copies of b; braces would make the two bytes 16
    // and b. The second run mixes in letters and a space to bring in the bonus, the third is as
    // short as a run can be.
    const Bytes runs[] = {Bytes(16, b), Bytes{'a', ' ', b, b, b, b, b, 'e'}, Bytes{b}};
    for (const Bytes& run : runs) {
      for (const auto term :
           {StringTerm::Nul, StringTerm::Eol, StringTerm::Boundary, StringTerm::Truncated}) {
        for (const auto region :
             {StringRegion::Data, StringRegion::Code, StringRegion::Unclassified}) {
          // The address stays at 1, so the step for odd addresses takes part in all 9216
          // combinations of 256 values, 3 runs, 4 terminators and 3 regions.
          EXPECT_LE(score_string(run, term, 1, region), 100) << v;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Escaped listing text and the Atari character set

TEST(StringEscape, PerCharset) {
  using namespace std::string_view_literals;
  using C = StringCharset;
  struct Case {
    std::string_view run;
    StringCharset charset;
    std::string expected;
  };
  // A backslash from the input is written as \x5C, so it cannot be confused with one that begins
  // an escape. The short forms \t, \n and \r belong to the printable set; the other two write
  // these bytes in hex. High bytes become characters in the Atari set and stay hex elsewhere,
  // while DEL, ESC and NUL are hex there too.
  const Case cases[] = {
      {"plain text"sv, C::Ascii, "plain text"},
      {"a\\b"sv, C::Ascii, "a\\x5Cb"},
      {"a\\b"sv, C::Printable, "a\\x5Cb"},
      {"\t\n\r"sv, C::Ascii, "\\x09\\x0A\\x0D"},
      {"\t\n\r"sv, C::Printable, "\\t\\n\\r"},
      {"\t\n\r"sv, C::Atari, "\\x09\\x0A\\x0D"},
      {"\x81\xFF"sv, C::Ascii, "\\x81\\xFF"},
      {"\x81\xFF"sv, C::Printable, "\\x81\\xFF"},
      {"gr\x81\x9E"sv, C::Atari, "gr" + utf8(0x00FC) + utf8(0x00DF)},
      {"\x7F\x1B\0"sv, C::Atari, "\\x7F\\x1B\\x00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_string_text(bytes_of(c.run), c.charset), c.expected) << c.expected;
  }
}

TEST(StringAtariCharset, FirstAndLastOfEveryRow) {
  struct Case {
    std::uint8_t byte;
    char32_t cp;
  };
  // The rows are the ends of each block of sixteen, with 0x81 and 0xA9 as extra points inside, so
  // a table that is shifted or short by one entry shows up. Bytes below 0x80 are sampled by 0x41
  // and 0, which map to themselves.
  const Case cases[] = {
      {0x80, 0x00C7}, {0x81, 0x00FC}, {0x8F, 0x00C5}, {0x90, 0x00C9}, {0x9F, 0x0192},
      {0xA0, 0x00E1}, {0xA9, 0x2310}, {0xAF, 0x00BB}, {0xB0, 0x00E3}, {0xBF, 0x2122},
      {0xC0, 0x0133}, {0xCF, 0x05E0}, {0xD0, 0x05E1}, {0xDF, 0x221E}, {0xE0, 0x03B1},
      {0xEF, 0x2229}, {0xF0, 0x2261}, {0xFF, 0x00AF}, {0x41, U'A'},   {0x00, 0},
  };
  // The byte is widened for the message because a uint8_t would be printed as a character.
  for (const Case& c : cases) EXPECT_EQ(atari_to_unicode(c.byte), c.cp) << int{c.byte};
}

// Other tests build their expected text with utf8, so its output is compared here with literal
// bytes, one case for each length from one to four.
TEST(StringAtariCharset, Utf8Forms) {
  EXPECT_EQ(utf8(U'A'), "A");
  EXPECT_EQ(utf8(0x00FC), "\xC3\xBC");
  EXPECT_EQ(utf8(0x2122), "\xE2\x84\xA2");
  EXPECT_EQ(utf8(0x1F600), "\xF0\x9F\x98\x80");
}

// ---------------------------------------------------------------------------
// VT-52

Bytes esc(std::string_view rest) {
  // Fills the whole vector with ESC and then overwrites everything after the first byte, which
  // leaves ESC followed by the given text. An empty argument gives a lone ESC.
  Bytes b(1 + rest.size(), 0x1B);
  std::copy(rest.begin(), rest.end(), b.begin() + 1);
  return b;
}

TEST(Vt52Parse, PositionCursor) {
  const auto at_origin = parse_vt52_sequences(esc("Y  "));
  ASSERT_TRUE(at_origin.has_value());
  // ESC, the letter and two argument bytes. A cursor command without both arguments makes the
  // whole parse fail, as the last two lines of this test show.
  EXPECT_EQ(at_origin->consumed, 4u);
  EXPECT_FALSE(at_origin->ended_by_nul);
  ASSERT_EQ(at_origin->tokens.size(), 1u);
  EXPECT_EQ(at_origin->tokens[0], Vt52Token(Vt52Command{Vt52Code::PositionCursor, {0, 0}}));

  // Arguments are row then column, each stored with 32 added: '+' is 0x2B and gives 11, ':' is
  // 0x3A and gives 26.
  const auto placed = parse_vt52_sequences(esc("Y+:"));
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(placed->tokens[0], Vt52Token(Vt52Command{Vt52Code::PositionCursor, {11, 26}}));

  // Bytes below the blank would give a negative position. They count as 0 and do not wrap to a
  // large row or column.
  const auto below_space = parse_vt52_sequences(esc("Y\x10\x1F"));
  ASSERT_TRUE(below_space.has_value());
  EXPECT_EQ(below_space->tokens[0], Vt52Token(Vt52Command{Vt52Code::PositionCursor, {0, 0}}));

  EXPECT_FALSE(parse_vt52_sequences(esc("Y ")).has_value());
  EXPECT_FALSE(parse_vt52_sequences(esc("Y")).has_value());
}

TEST(Vt52Parse, ColoursTakeTheLowFourBits) {
  // The low four bits of 0x3F are 15 and those of '2', 0x32, are 2. The second argument slot stays
  // 0 for a command with one argument, and equality of tokens depends on it.
  const auto fg = parse_vt52_sequences(esc("b\x3F"));
  ASSERT_TRUE(fg.has_value());
  EXPECT_EQ(fg->consumed, 3u);
  EXPECT_EQ(fg->tokens[0], Vt52Token(Vt52Command{Vt52Code::Foreground, {15, 0}}));
  const auto bg = parse_vt52_sequences(esc("c2"));
  ASSERT_TRUE(bg.has_value());
  EXPECT_EQ(bg->tokens[0], Vt52Token(Vt52Command{Vt52Code::Background, {2, 0}}));
  EXPECT_FALSE(parse_vt52_sequences(esc("c")).has_value());
}

TEST(Vt52Parse, EveryCommandLetter) {
  struct Case {
    char letter;
    Vt52Code code;
  };
  using V = Vt52Code;
  // Commands without arguments, so each sequence is two bytes long. Y, b and c take arguments and
  // have tests of their own.
  const Case cases[] = {
      {'A', V::CursorUp},        {'B', V::CursorDown},          {'C', V::CursorRight},
      {'D', V::CursorLeft},      {'E', V::ClearScreen},         {'H', V::CursorHome},
      {'I', V::ReverseLineFeed}, {'J', V::EraseToEndOfScreen},  {'K', V::EraseToEndOfLine},
      {'L', V::InsertLine},      {'M', V::DeleteLine},          {'d', V::EraseToStartOfScreen},
      {'e', V::CursorOn},        {'f', V::CursorOff},           {'j', V::SaveCursor},
      {'k', V::RestoreCursor},   {'l', V::EraseLine},           {'o', V::EraseToStartOfLine},
      {'p', V::ReverseOn},       {'q', V::ReverseOff},          {'v', V::WrapOn},
      {'w', V::WrapOff},
  };
  for (const Case& c : cases) {
    const auto seq = parse_vt52_sequences(esc(std::string(1, c.letter)));
    ASSERT_TRUE(seq.has_value()) << c.letter;
    EXPECT_EQ(seq->consumed, 2u) << c.letter;
    const std::vector<Vt52Token> expected = {Vt52Command{c.code, {0, 0}}};
    EXPECT_EQ(seq->tokens, expected) << c.letter;
  }
  // A letter or digit that names no known command still parses; the byte itself is kept as the
  // first argument so that nothing is lost. Punctuation and the blank in the loop below are
  // refused instead.
  for (const char other : {'F', 'G', 'N', 'Z', 'a', 'z', '0', '9'}) {
    const auto seq = parse_vt52_sequences(esc(std::string(1, other)));
    ASSERT_TRUE(seq.has_value()) << other;
    const std::vector<Vt52Token> expected = {
        Vt52Command{V::Other, {static_cast<std::uint8_t>(other), 0}}};
    EXPECT_EQ(seq->tokens, expected) << other;
  }
  for (const char refused : {'!', '[', ' ', '~'}) {
    EXPECT_FALSE(parse_vt52_sequences(esc(std::string(1, refused))).has_value()) << refused;
  }
}

TEST(Vt52Parse, TextControlsAndTheEnd) {
  using namespace std::string_view_literals;
  const auto clear = parse_vt52_sequences(esc("EHello\0"sv));
  ASSERT_TRUE(clear.has_value());
  EXPECT_EQ(clear->tokens,
            (std::vector<Vt52Token>{Vt52Command{Vt52Code::ClearScreen, {}}, Vt52Text{"Hello"}}));
  // ESC, the command letter, five characters and the NUL make 8: the NUL is consumed but yields no
  // token.
  EXPECT_EQ(clear->consumed, 8u);
  EXPECT_TRUE(clear->ended_by_nul);

  // The bytes after the NUL must not influence the result. The high byte 0x81 and the "!" after it
  // form a single text token, already converted to UTF-8, whereas each control byte is a token by
  // itself.
  Bytes mixed = esc("pHi\r\n\a\b\t");
  mixed.push_back(0x1B);
  mixed.push_back('q');
  mixed.push_back(0x81);
  mixed.push_back('!');
  mixed.insert(mixed.end(), {0, 'x', 'y'});
  const auto seq = parse_vt52_sequences(mixed);
  ASSERT_TRUE(seq.has_value());
  const std::vector<Vt52Token> expected = {
      Vt52Command{Vt52Code::ReverseOn, {}}, Vt52Text{"Hi"},        Vt52Control{0x0D},
      Vt52Control{0x0A},                    Vt52Control{0x07},     Vt52Control{0x08},
      Vt52Control{0x09},                    Vt52Command{Vt52Code::ReverseOff, {}},
      Vt52Text{utf8(0x00FC) + "!"},
  };
  EXPECT_EQ(seq->tokens, expected);
  EXPECT_EQ(seq->consumed, mixed.size() - 2);  // the NUL counts, what follows it does not
  EXPECT_TRUE(seq->ended_by_nul);

  // Reaching the end of the bytes without a NUL is no error, in contrast to the C string tests.
  // ended_by_nul tells the two endings apart, and consumed is then just the 6 bytes present.
  const auto open_end = parse_vt52_sequences(esc("Etext"));
  ASSERT_TRUE(open_end.has_value());
  EXPECT_EQ(open_end->consumed, 6u);
  EXPECT_FALSE(open_end->ended_by_nul);
}

TEST(Vt52Parse, NoResult) {
  using namespace std::string_view_literals;
  struct Case {
    Bytes bytes;
    std::string_view what;
  };
  // A parse succeeds or fails as a whole: one bad byte or a cut ESC after a good command discards
  // what was already read, and no partial result comes back.
  const Case cases[] = {
      {{}, "empty"},
      {bytes_of("Hello\x1B" "E"sv), "does not start with ESC"},
      {esc(""), "ESC alone"},
      {esc("!text\r\n\0"sv), "ESC without a command letter, then text"},
      {esc("Etext\x1B"sv), "ESC cut at the end after a good command"},
      {esc("Etext\x01"sv), "a control byte the console does not act on"},
      {esc("Etext\x7F"sv), "DEL"},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse_vt52_sequences(c.bytes).has_value()) << c.what;
}

TEST(Vt52Parse, MatchAtAnAddress) {
  Bytes b = bytes_of("ab");
  const Bytes tail = esc("fX");
  b.insert(b.end(), tail.begin(), tail.end());
  b.push_back(0);
  // Four bytes from offset 2: ESC, 'f', 'X' and the NUL. The same bytes asked at offset 0 start
  // with a letter and give nothing.
  EXPECT_EQ(match_vt52_at(kStringAt, b, kStringAt + 2), 4u);
  EXPECT_EQ(match_vt52_at(kStringAt, b, kStringAt), std::nullopt);
}

// The scans share the walks of different ESCs; whatever the order of the
// questions, each answer must be the one a parse from that ESC alone gives.
// Random runs over bytes that make commands, their arguments, text, controls,
// invalid bytes and NULs.
TEST(Vt52Parse, ScansAnswerAsAParseFromEachEsc) {
  // ESC appears three times among the fifteen entries, so about one byte in five starts a sequence
  // and many walks run into each other.
  const std::uint8_t alphabet[] = {0x1B, 0x1B, 0x1B, 'Y', 'b', 'p', 'A', 'x', 'e', ' ', '1',
                                   0x00, 0x0A, 0x01, 0x80};
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  int yes = 0, no = 0, parses = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    // Lengths from 0 to 79, so an empty input may occur too; its order list is then empty and no
    // question is asked.
    Bytes b(next() % 80);
    for (auto& x : b) x = alphabet[next() % std::size(alphabet)];
    std::vector<std::size_t> order(b.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Even rounds ask from front to back, odd ones from back to front. The scan is new in each
    // round, so its stored walks are built up in the given order.
    if (round % 2 == 1) std::reverse(order.begin(), order.end());
    Vt52TextScan scan(b);
    for (const std::size_t k : order) {
      const auto seq = parse_vt52_sequences(ByteSpan(b).subspan(k));
      EXPECT_EQ(scan.parses_at(k), seq.has_value()) << "round " << round << ", offset " << k;
      // Counted at ESC bytes alone, since other offsets fail trivially and would hide a lack of
      // refused sequences.
      if (b[k] == 0x1B) (seq ? parses : refused) += 1;
      // Counts ASCII letters inside text tokens, so command letters and their arguments do not add
      // to it. In the bytes ESC, p, A, x, e, b, NUL the p is a command and four letters remain,
      // which is just enough; with one fewer the expected answer is no.
      std::size_t letters = 0;
      if (seq) {
        for (const Vt52Token& t : seq->tokens) {
          if (const auto* text = std::get_if<Vt52Text>(&t)) {
            letters += static_cast<std::size_t>(std::count_if(text->text.begin(), text->text.end(), [](char c) {
              return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            }));
          }
        }
      }
      // Three conditions together make a scanned text: the parse succeeds, it ends at a NUL and
      // not at the end of the bytes, and it shows at least four letters.
      const bool expected = seq && seq->ended_by_nul && letters >= 4;
      (expected ? yes : no) += 1;
      EXPECT_EQ(scan.text_at(k), expected) << "round " << round << ", offset " << k;
    }
  }
  EXPECT_GT(yes, 50);
  EXPECT_GT(no, 50);
  EXPECT_GT(parses, 50);
  EXPECT_GT(refused, 50);
}

// ---------------------------------------------------------------------------
// String comments

TEST(StringComment, QuotedTextEscapeTextOrNothing) {
  using namespace std::string_view_literals;
  // The comment shows the run as it stands: line ends are dropped, and quotes or backslashes
  // inside are not escaped, unlike the output of escape_string_text. Three characters are too few,
  // and without a NUL there is no comment.
  EXPECT_EQ(string_comment_at(kStringAt, kStringAt, bytes_of("Hello\0"sv)), "\"Hello\"");
  EXPECT_EQ(string_comment_at(kStringAt, kStringAt, bytes_of("Say \"hi\"\r\n\0"sv)), "\"Say \"hi\"\"");
  EXPECT_EQ(string_comment_at(kStringAt + 1, kStringAt, bytes_of("xa\\b c\n\0"sv)), "\"a\\b c\"");
  EXPECT_EQ(string_comment_at(kStringAt, kStringAt, bytes_of("Hi!\0"sv)), std::nullopt);
  EXPECT_EQ(string_comment_at(kStringAt, kStringAt, bytes_of("Hello"sv)), std::nullopt);
  EXPECT_EQ(string_comment_at(kStringAt, kStringAt, bytes_of("Hello\n"sv)), std::nullopt);
  EXPECT_EQ(string_comment_at(kStringAt, kStringAt, esc("!Hello\0"sv)), std::nullopt);

  // Escape text has its own form, with commands in brackets and text in quotes, and is told from a
  // C string by the leading ESC, which is not printable.
  EXPECT_EQ(string_comment_at(kStringAt, kStringAt, esc("EHello\0"sv)), "VT52: [Clear & home] \"Hello\"");
  // A position command alone is escape text too, although no C string.
  EXPECT_EQ(string_comment_at(kStringAt, kStringAt, esc("Y  "sv)), "VT52: [Pos (0,0)]");
}

// ---------------------------------------------------------------------------
// Real programs

// The strings a simple finder picks from a segment: at each address where a
// probable string starts, its printable run; then on past the run.
std::set<std::string> probable_strings(std::uint32_t base, ByteSpan seg) {
  // A set, so a message that occurs several times is kept once and its position is lost; callers
  // look the position up again with find_text.
  std::set<std::string> found;
  std::size_t off = 0;
  while (off < seg.size()) {
    const auto address = static_cast<std::uint32_t>(base + off);
    if (!is_probable_string_at(base, seg, address)) {
      ++off;
      continue;
    }
    // Measures the printable run alone. A line end or NUL is left for the next round of the outer
    // loop, where no string starts, so it is stepped over byte by byte.
    std::size_t end = off;
    while (end < seg.size() && is_printable_byte(seg[end])) ++end;
    found.emplace(seg.begin() + static_cast<std::ptrdiff_t>(off),
                  seg.begin() + static_cast<std::ptrdiff_t>(end));
    // Moves on by at least one byte even if the run were empty, so the loop cannot stand still.
    off = std::max(end, off + 1);
  }
  return found;
}

TEST(StringCorpus, FinderPicksTheMessagesOfAGemdosTest) {
  VQ_LOAD_CORPUS(file, "hatari-tests/gemdos/gmdostst.tos");
  const ByteSpan data = data_segment(file);
  ASSERT_FALSE(data.empty());
  const auto found = probable_strings(kStringAt, data);
  for (const std::string_view known :
       {"Dgetpath(buf1)", "buffer must not end with backslash", "Dcreate(\"TESTDIR\" again)",
        "Fdelete(\"TESTFILE.DAT\") again", "switch to supervisor mode", "Hello World!"}) {
    // The text must equal a whole run as the finder cut it. A printable byte directly in front of
    // the message would join the run and make this fail, although find_text would still locate the
    // message.
    EXPECT_TRUE(found.contains(std::string(known))) << known;
    const std::size_t off = find_text(data, known);
    ASSERT_LT(off, data.size()) << known;
    const auto address = static_cast<std::uint32_t>(kStringAt + off);
    // For this text the test asks no more than that the finder picks it up; its terminator and
    // comment are not checked.
    if (known != "Hello World!") {
      EXPECT_EQ(match_cstring_at(kStringAt, data, address), known.size() + 1) << known;
      EXPECT_EQ(string_comment_at(address, kStringAt, data), "\"" + std::string(known) + "\"");
    }
  }
  // Line ends belong to the string, not to the run.
  const std::size_t failed = find_text(data, " FAILED\r\n");
  // A blank, "FAILED", CR, LF and the NUL: 7 + 2 + 1 = 10.
  EXPECT_EQ(match_cstring_at(kStringAt, data, static_cast<std::uint32_t>(kStringAt + failed)), 10u);
}

TEST(StringCorpus, KeytestAlertsAndCursorPositioning) {
  VQ_LOAD_CORPUS(file, "hatari-tests/keymap/keytest.prg");
  const ByteSpan data = data_segment(file);
  ASSERT_FALSE(data.empty());

  // Both alerts end in two NULs followed by other data (an escape sequence, a
  // table of words). A gap of NULs opens a second alert run, and these bytes
  // are no alert text, so neither counts as an alert; both are still C strings.
  for (const std::string_view start : {"[1][|Show keycodes", "[1][Mod state:"}) {
    const std::size_t off = find_text(data, start);
    ASSERT_LT(off, data.size()) << start;
    const auto address = static_cast<std::uint32_t>(kStringAt + off);
    EXPECT_EQ(match_alert_string_at(kStringAt, data, address), std::nullopt) << start;
    // The first NUL at or after the start. It gives the C string length without a fixed number:
    // the bytes from off up to nul, plus one for the NUL itself.
    const std::size_t nul = static_cast<std::size_t>(
        std::find(data.begin() + static_cast<std::ptrdiff_t>(off), data.end(), 0) - data.begin());
    EXPECT_EQ(data[nul - 1], ']') << start;
    EXPECT_EQ(match_cstring_at(kStringAt, data, address), nul - off + 1) << start;
    EXPECT_TRUE(is_stringy_at(kStringAt, data, address)) << start;
  }

  const std::size_t off = find_text(data, "\x1BY#");
  ASSERT_LT(off, data.size());
  const auto seq = parse_vt52_sequences(data.subspan(off));
  ASSERT_TRUE(seq.has_value());
  // Stops the test here when tokens are missing, because the lines below index the first four
  // directly.
  ASSERT_GE(seq->tokens.size(), 4u);
  // '#' is 0x23, so the row is 0x23 - 0x20 = 3, and the column byte is likewise reduced to 0.
  EXPECT_EQ(seq->tokens[0], Vt52Token(Vt52Command{Vt52Code::PositionCursor, {3, 0}}));
  ASSERT_TRUE(std::holds_alternative<Vt52Text>(seq->tokens[1]));
  EXPECT_TRUE(std::get<Vt52Text>(seq->tokens[1]).text.starts_with(" . | 0  1  2"));
  EXPECT_EQ(seq->tokens[2], Vt52Token(Vt52Control{0x0D}));
  EXPECT_EQ(seq->tokens[3], Vt52Token(Vt52Control{0x0A}));
  EXPECT_TRUE(seq->ended_by_nul);
  EXPECT_EQ(data[off + seq->consumed - 1], 0);
}

TEST(StringCorpus, ClearScreenBannerOfATosBootProgram) {
  VQ_LOAD_CORPUS(file, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const ByteSpan data = data_segment(file);
  ASSERT_FALSE(data.empty());
  // The literal is split after \x1B because the E that follows is a hex digit and would be read as
  // part of the escape.
  const std::size_t off = find_text(data, "\x1B" "EGEMDOS version");
  ASSERT_LT(off, data.size());
  const auto address = static_cast<std::uint32_t>(kStringAt + off);
  const auto seq = parse_vt52_sequences(data.subspan(off));
  ASSERT_TRUE(seq.has_value());
  const std::vector<Vt52Token> expected = {Vt52Command{Vt52Code::ClearScreen, {}},
                                           Vt52Text{"GEMDOS version = 0x%x"}, Vt52Control{0x0D},
                                           Vt52Control{0x0A}};
  EXPECT_EQ(seq->tokens, expected);
  // ESC and E, 21 characters of text, CR, LF and the NUL: 2 + 21 + 2 + 1 = 26. The format code %x
  // is plain text here.
  EXPECT_EQ(match_vt52_at(kStringAt, data, address), 26u);
  EXPECT_EQ(string_comment_at(address, kStringAt, data),
            "VT52: [Clear & home] \"GEMDOS version = 0x%x\"\\r\\n");
}

TEST(StringCorpus, EmuTosAlerts) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  constexpr std::uint32_t kRomBase = 0xFC0000;
  const ByteSpan image(rom);
  std::size_t alerts = 0;
  std::size_t matched = 0;
  for (std::size_t i = 0; i + 4 <= image.size(); ++i) {
    // Looks for the head "[digit][" without using the matcher, so a head that the matcher refuses
    // is still counted in alerts and the difference can be checked afterwards. The loop bound
    // leaves room for the four bytes read.
    if (image[i] != '[' || image[i + 1] < '0' || image[i + 1] > '9' || image[i + 2] != ']' ||
        image[i + 3] != '[') {
      continue;
    }
    ++alerts;
    const auto len =
        match_alert_string_at(kRomBase, image, static_cast<std::uint32_t>(kRomBase + i));
    // A refused head is not a failure at this point; the comparison of matched with alerts decides
    // how many there may be.
    if (!len) continue;
    ++matched;
    // Every match ends at a NUL right after a closing bracket.
    ASSERT_LE(i + *len, image.size());
    EXPECT_EQ(image[i + *len - 1], 0);
    EXPECT_EQ(image[i + *len - 2], ']');
  }
  EXPECT_GE(alerts, 30u);
  // A cursor asked at every byte from the top down answers alike.
  PrintableRunCursor runs;
  for (std::size_t i = image.size(); i-- > 0;) {
    const auto a = static_cast<std::uint32_t>(kRomBase + i);
    // ASSERT and not EXPECT, so the first difference ends the test and a broken cursor does not
    // print a message for each byte of the image.
    ASSERT_EQ(match_alert_string_at(kRomBase, image, a, runs),
              match_alert_string_at(kRomBase, image, a)) << i;
  }
  // One alert of this ROM is followed by NUL padding and then by code whose
  // bytes read as a second run that does not close with "]"; the rest match.
  EXPECT_EQ(matched, alerts - 1);

  const std::size_t wp =
      find_text(image, "[1][The disk in drive %c: is|physically write-protected.]");
  ASSERT_LT(wp, image.size());
  const auto len =
      match_alert_string_at(kRomBase, image, static_cast<std::uint32_t>(kRomBase + wp));
  ASSERT_TRUE(len.has_value());
  // The matched length minus one drops the NUL, and the comparison shows that the match covers the
  // button part as well as the message used for the search.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(image.data() + wp), *len - 1),
            "[1][The disk in drive %c: is|physically write-protected.][Cancel|Retry]");
}

}  // namespace
}  // namespace zuviz
