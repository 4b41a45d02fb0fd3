/*
 * Checks the DEFLATE decoder on streams built bit by bit in memory. BitWriter, stored_stream and
 * dynamic_a_block produce the bytes, inflate_cases pairs them with either the expected text or the
 * expected error, and one loop runs them through inflate. The cases that need a vector already
 * holding bytes call inflate_into directly. The Huffman table builder is tested on its own with
 * bare lists of code lengths, without any stream around them.
 */
#include "vq/zip/inflate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "zip_fixtures.hpp"

namespace vq::zip {
namespace {

using testing::BitWriter;
using testing::text_bytes;
using Bytes = std::vector<std::uint8_t>;

// The largest 64-bit value, so the output limit cannot be what stops a case that passes it.
constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

// A dynamic block header whose literal/length code gives 'A' one bit (code 0)
// and end-of-block two bits (code 10), leaving code 11 unused: an incomplete
// code, which the format allows. `hlit_raw` sets how many literal/length
// lengths follow (257 + hlit_raw); the one distance code has one bit.
BitWriter dynamic_a_block(unsigned hlit_raw) {
  BitWriter w;
  // HDIST 0 declares one distance length, and 14 declares 4 + 14 = 18 code-length lengths, which
  // must match the size of `cl` below. Symbol 15 comes last in the format's order and is left out,
  // so its length is zero.
  w.header(true, 2).bits(hlit_raw, 5).bits(0, 5).bits(14, 4);
  // Code-length code: symbols 0, 1, 2 and 18 with two bits each (codes 00,
  // 01, 10, 11), given in the format's order 16 17 18 0 8 7 9 6 10 5 11 4 12
  // 3 13 2 14 1.
  const unsigned cl[18] = {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
  // Each length takes three bits. In the format's order, index 2 is symbol 18, index 3 symbol 0,
  // index 15 symbol 2 and index 17 symbol 1.
  for (const unsigned l : cl) w.bits(l, 3);
  // Writes n zero lengths. Runs of 11 to 138 go out as symbol 18 with run - 11 in seven extra
  // bits, and a remainder below 11 as single zeros. For 190 that is a run of 138 (extra 127) and
  // one of 52 (extra 41); for 0 nothing is written.
  auto zeros = [&w](unsigned n) {
    while (n >= 11) {
      const unsigned run = n > 138 ? 138 : n;
      w.code(3, 2).bits(run - 11, 7);
      n -= run;
    }
    while (n-- > 0) w.code(0, 2);
  };
  // The lengths from here on must add up to exactly what the header declared: 65 + 1 + 190 + 1 =
  // 257, then hlit_raw, then one distance length. A wrong sum would shift all the bits that
  // follow.
  zeros(65);            // 0..64
  w.code(1, 2);         // 'A': length 1
  zeros(190);           // 66..255
  w.code(2, 2);         // end of block: length 2
  zeros(hlit_raw);      // 257.. up to the declared count
  w.code(1, 2);         // the one distance code: length 1
  // The block is returned open: the caller appends the data codes and the end-of-block code, then
  // calls finish().
  return w;
}

// One stream and its outcome. The alternative held by `expected` decides whether the decoder must
// succeed or fail.
struct InflateCase {
  const char* name;
  Bytes stream;
  std::uint64_t limit;
  std::variant<std::string, ZipErrorKind> expected;  // bytes, or the failure
  // When left empty, the text is not compared and the error kind alone is checked.
  std::string message = {};                           // display text of the failure, when it has details
};

std::vector<InflateCase> inflate_cases() {
  const Bytes hello = text_bytes("hello");
  // Fixed length symbols 257, 258 and 259 mean 3, 4 and 5 bytes, and distance symbols 0 and 1 mean
  // 1 and 2. So "ab" with 259 and distance symbol 1 gives "ab" + "ababa". The zero bits after a
  // bad code matter: distance symbol 30 with 16 bits behind it is a bad code, while 31 with
  // nothing behind it counts as truncated input.
  return {
      {"empty input", {}, kNoLimit, ZipErrorKind::DeflateTruncated, "truncated DEFLATE stream"},
      {"stored block", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'}, kNoLimit, std::string("hello")},
      {"stored NLEN not the complement",
       {0x01, 0x05, 0x00, 0xFB, 0xFF, 'h', 'e', 'l', 'l', 'o'},
       kNoLimit,
       ZipErrorKind::DeflateStoredLengthMismatch,
       "stored block LEN/NLEN mismatch"},
      {"stored data cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e'}, kNoLimit, ZipErrorKind::DeflateTruncated},
      {"stored LEN cut short", {0x01, 0x05}, kNoLimit, ZipErrorKind::DeflateTruncated},
      {"stored block over the limit",
       testing::stored_stream(hello),
       4,
       ZipErrorKind::OutputLimitExceeded,
       "decompressed output exceeded limit of 4 bytes"},
      {"stored block exactly the limit", testing::stored_stream(hello), 5, std::string("hello")},
      {"block type 3", BitWriter().header(true, 3).finish(), kNoLimit, ZipErrorKind::DeflateBadBlockType,
       "invalid DEFLATE block type"},
      {"fixed distance symbol 30",
       BitWriter().header(true, 1).fixed_lit('a').fixed_lit(257).fixed_dist(30).bits(0, 16).finish(),
       kNoLimit,
       ZipErrorKind::DeflateBadHuffmanCode,
       "malformed Huffman code"},
      {"fixed distance symbol 31 with the input ending inside it",
       BitWriter().header(true, 1).fixed_lit('a').fixed_lit(257).fixed_dist(31).finish(),
       kNoLimit,
       ZipErrorKind::DeflateTruncated},
      {"fixed length symbol 286",
       BitWriter().header(true, 1).fixed_lit(286).finish(),
       kNoLimit,
       ZipErrorKind::DeflateBadHuffmanCode},
      {"distance 1 after one literal",
       BitWriter().header(true, 1).fixed_lit('x').fixed_lit(258).fixed_dist(0).fixed_lit(256).finish(),
       kNoLimit,
       std::string("xxxxx")},
      {"overlapping copy of two bytes",
       BitWriter().header(true, 1).fixed_lit('a').fixed_lit('b').fixed_lit(259).fixed_dist(1).fixed_lit(256).finish(),
       kNoLimit,
       std::string("abababa")},
      {"length with extra bits and distance with extra bits",
       // length symbol 265 = 11 + 1 extra bit; distance symbol 4 = 5 + 1 extra bit
       BitWriter()
           .header(true, 1)
           .fixed_lit('1').fixed_lit('2').fixed_lit('3').fixed_lit('4').fixed_lit('5').fixed_lit('6')
           .fixed_lit(265).bits(1, 1)
           .fixed_dist(4).bits(1, 1)
           .fixed_lit(256)
           .finish(),
       kNoLimit,
       std::string("123456123456123456")},
      {"length 258 from symbol 285",
       BitWriter().header(true, 1).fixed_lit('z').fixed_lit(285).fixed_dist(0).fixed_lit(256).finish(),
       kNoLimit,
       std::string(259, 'z')},
      {"match exactly the limit",
       BitWriter().header(true, 1).fixed_lit('x').fixed_lit(258).fixed_dist(0).fixed_lit(256).finish(),
       5,
       std::string("xxxxx")},
      {"match one byte over the limit",
       BitWriter().header(true, 1).fixed_lit('x').fixed_lit(258).fixed_dist(0).fixed_lit(256).finish(),
       4,
       ZipErrorKind::OutputLimitExceeded,
       "decompressed output exceeded limit of 4 bytes"},
      {"literal over a zero limit",
       BitWriter().header(true, 1).fixed_lit('x').fixed_lit(256).finish(),
       0,
       ZipErrorKind::OutputLimitExceeded,
       "decompressed output exceeded limit of 0 bytes"},
      {"distance beyond the output",
       BitWriter().header(true, 1).fixed_lit('x').fixed_lit(257).fixed_dist(1).fixed_lit(256).finish(),
       kNoLimit,
       ZipErrorKind::DeflateBadDistance,
       "invalid back-reference distance"},
      {"match before any output",
       BitWriter().header(true, 1).fixed_lit(257).fixed_dist(0).fixed_lit(256).finish(),
       kNoLimit,
       ZipErrorKind::DeflateBadDistance},
      {"garbage after the final block", [&] {
         Bytes s = testing::stored_stream(hello);
         // The stored block carries the final flag, so decoding has to end before these bytes
         // instead of reading them as another block header.
         s.insert(s.end(), {0xDE, 0xAD, 0xBE, 0xEF});
         return s;
       }(), kNoLimit, std::string("hello")},
      {"input ends inside a fixed block",
       BitWriter().header(true, 1).fixed_lit('x').finish(),
       kNoLimit,
       ZipErrorKind::DeflateTruncated},
      {"stored block then fixed block",
       BitWriter().header(false, 0).bytes({0x02, 0x00, 0xFD, 0xFF, 'a', 'b'}).header(true, 1).fixed_lit('c')
           .fixed_lit(256).finish(),
       kNoLimit,
       std::string("abc")},
      {"fixed block then stored block, with bytes after it read ahead",
       BitWriter().header(false, 1).fixed_lit('a').fixed_lit(256).header(true, 0)
           .bytes({0x0A, 0x00, 0xF5, 0xFF, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'}).finish(),
       kNoLimit,
       std::string("abcdefghijk")},
      {"no final block", BitWriter().header(false, 0).bytes({0x00, 0x00, 0xFF, 0xFF}).finish(), kNoLimit,
       ZipErrorKind::DeflateTruncated},
      {"dynamic HDIST field 30",
       BitWriter().header(true, 2).bits(0, 5).bits(30, 5).bits(0, 4).bits(0, 32).finish(),
       kNoLimit,
       ZipErrorKind::DeflateBadHuffmanCode},
      {"dynamic over-subscribed code-length code",
       // symbols 16, 17 and 18 all with one bit
       BitWriter().header(true, 2).bits(0, 5).bits(0, 5).bits(0, 4).bits(1, 3).bits(1, 3).bits(1, 3).bits(0, 3)
           .bits(0, 32).finish(),
       kNoLimit,
       ZipErrorKind::DeflateBadHuffmanCode},
      {"dynamic repeat with no previous length",
       // code-length symbols 16 (code 0) and 18 (code 1); the first symbol is 16
       BitWriter().header(true, 2).bits(0, 5).bits(0, 5).bits(0, 4).bits(1, 3).bits(0, 3).bits(1, 3).bits(0, 3)
           .code(0, 1).bits(0, 32).finish(),
       kNoLimit,
       ZipErrorKind::DeflateBadHuffmanCode},
      {"dynamic zero run past the declared lengths",
       // 2 x 138 zeros against 257 + 1 lengths
       BitWriter().header(true, 2).bits(0, 5).bits(0, 5).bits(0, 4).bits(1, 3).bits(0, 3).bits(1, 3).bits(0, 3)
           .code(1, 1).bits(127, 7).code(1, 1).bits(127, 7).finish(),
       kNoLimit,
       ZipErrorKind::DeflateBadHuffmanCode},
      {"dynamic incomplete literal code", dynamic_a_block(0).code(0, 1).code(0, 1).code(2, 2).finish(), kNoLimit,
       std::string("AA")},
      {"dynamic with all 288 literal/length lengths",
       dynamic_a_block(31).code(0, 1).code(2, 2).finish(),
       kNoLimit,
       std::string("A")},
      {"dynamic unused code", dynamic_a_block(0).code(0, 1).code(3, 2).bits(0, 16).finish(), kNoLimit,
       ZipErrorKind::DeflateBadHuffmanCode},
  };
}

TEST(Inflate, Cases) {
  for (const auto& c : inflate_cases()) {
    // Names the case in any failure below, since all of them share the same assertions.
    SCOPED_TRACE(c.name);
    auto r = inflate(c.stream, c.limit);
    if (const auto* want = std::get_if<std::string>(&c.expected)) {
      // The streamed text is evaluated only if the assertion fails, so error() is not called on a
      // result that holds bytes.
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(std::string(r->begin(), r->end()), *want);
    } else {
      ASSERT_FALSE(r.has_value()) << "decoded " << r->size() << " bytes";
      EXPECT_EQ(r.error().kind, std::get<ZipErrorKind>(c.expected)) << r.error().message();
      if (!c.message.empty()) {
        EXPECT_EQ(r.error().message(), c.message);
      }
    }
  }
}

// The limit counts only what this call appends; back-references may reach
// into what the vector already held.
TEST(Inflate, IntoAVectorThatHoldsBytes) {
  // A match of three bytes at distance 2 with no literal before it. It can be decoded only because
  // the vector already holds two bytes.
  const Bytes match = BitWriter().header(true, 1).fixed_lit(257).fixed_dist(1).fixed_lit(256).finish();
  Bytes out = text_bytes("ab");
  // Appending "aba" uses the limit of 3 exactly. Were the two bytes already present counted, the
  // total of 5 would be refused.
  ASSERT_TRUE(inflate_into(match, out, 3).has_value());
  EXPECT_EQ(out, text_bytes("ababa"));

  // The first call grew the vector to five bytes, so it is reset before the second.
  out = text_bytes("ab");
  auto r = inflate_into(match, out, 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ZipError::output_limit(2));
}

// A failed call leaves what it appended before the failure.
TEST(Inflate, FailureKeepsTheBytesAppendedSoFar) {
  // Two literals against a limit of 1: 'c' fits and 'd' is refused, so the vector ends as "abc",
  // neither rolled back to "ab" nor grown to "abcd".
  const Bytes s = BitWriter().header(true, 1).fixed_lit('c').fixed_lit('d').fixed_lit(256).finish();
  Bytes out = text_bytes("ab");
  auto r = inflate_into(s, out, 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ZipError::output_limit(1));
  EXPECT_EQ(out, text_bytes("abc"));
}

// Codes are over-subscribed when the sum of 2^-length exceeds 1: three one-bit codes give 3/2, and
// four two-bit codes leave no room for a three-bit one. A sum below 1 is accepted, down to no
// codes at all.
TEST(HuffmanTable, Build) {
  struct Case {
    const char* name;
    Bytes lengths;
    bool ok;
    std::vector<std::uint16_t> symbols = {};  // in code order, when ok
  };
  // In {2, 1, 3, 3} symbol 1 has the shortest code and comes first, then 0, then 2 and 3, which
  // tie and keep symbol order. In {1, 0, 2} symbol 1 has no code and is missing from the list.
  const std::vector<Case> cases = {
      {"a length above 15", {16}, false},
      {"over-subscribed", {1, 1, 1}, false},
      {"over-subscribed at a longer length", {2, 2, 2, 2, 3}, false},
      {"empty", {}, true, {}},
      {"all zero", {0, 0, 0}, true, {}},
      {"incomplete", {1, 0, 2}, true, {0, 2}},
      {"sorted by length, then by symbol", {2, 1, 3, 3}, true, {1, 0, 2, 3}},
      {"15-bit codes", Bytes(2, 15), true, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = build_huffman_table(c.lengths);
    ASSERT_EQ(h.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(h.error().kind, ZipErrorKind::DeflateBadHuffmanCode);
      // A refused set of lengths has no table to look at.
      continue;
    }
    // Counting starts at length 1, because length 0 marks a symbol without a code. For {1, 0, 2}
    // the sum is 1 + 1 = 2.
    std::size_t coded = 0;
    for (std::size_t len = 1; len < h->counts.size(); ++len) coded += h->counts[len];
    ASSERT_EQ(coded, c.symbols.size());
    // Only the first `coded` entries are compared; whatever the table holds behind them is not
    // part of the expectation.
    EXPECT_EQ(std::vector<std::uint16_t>(h->symbols.begin(), h->symbols.begin() + static_cast<std::ptrdiff_t>(coded)),
              c.symbols);
  }
}

}  // namespace
}  // namespace vq::zip
