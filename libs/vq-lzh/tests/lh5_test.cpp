/*
 * Writes "-lh5-" style bit streams by hand and checks the decoder's output or error for each. Most
 * streams are chains of constant_block calls, where a symbol takes no bits of its own, so the
 * contents of a block can be read off its arguments. Literals and matches run through
 * decode_lh5_method, which picks the variant from the method text. The readers of code lengths and
 * the code builder are also driven directly, to reach limits that are awkward to hit through a
 * whole stream.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "lzh_fixtures.hpp"
#include "vq/lzh/lh5.hpp"

namespace vq::lzh {
namespace {

using testing::BitWriter;
using testing::Bytes;

// Width of both position table fields in "-lh5-"; the test of "-lh6-" and "-lh7-" passes 5
// instead.
constexpr unsigned kLh5Pbit = 4;

// A block whose three tables are constants, so that every symbol costs no
// bits: `count` times the literal/length symbol, positions all `position`.
void constant_block(BitWriter& w, std::uint32_t count, std::uint32_t symbol, std::uint32_t position = 0,
                    unsigned pbit = kLh5Pbit) {
  // The field order is fixed: symbol count, length-code table, literal table, position table. In
  // each table an entry count of 0 means that the next field is the one symbol it always gives.
  w.put(count, 16);
  w.put(0, 5).put(0, 5);  // length-code table: constant
  w.put(0, 9).put(symbol, 9);
  w.put(0, pbit).put(position, pbit);
}

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Lh5Decode, BlocksMatchesAndTheirLimits) {
  const auto stream = [](auto build) {
    BitWriter w;
    build(w);
    return w.bytes();
  };
  const Bytes two_literals_then_copy = stream([](BitWriter& w) {
    constant_block(w, 1, 'b');
    constant_block(w, 1, 'a');
    // Symbols from 256 up are matches of length symbol - 256 + 3, and position 1 means distance 2.
    // After "ba" this copies "babab", reading bytes that the same match has just written.
    constant_block(w, 1, 256 + 2, 1);  // length 5, distance 2
  });
  // A constant position symbol may lie above np - 1; with 16384 bytes of
  // output and one more before them, 15 reaches exactly the first byte.
  const auto far_copy = [&](std::uint32_t low_bits) {
    // Position 15 takes 14 further bits, so the distance is 16384 + low_bits + 1. The output holds
    // 1 + 16384 bytes by then: low bits of 0 reach the first byte, and 1 goes one too far.
    return stream([&](BitWriter& w) {
      constant_block(w, 1, 'b');
      constant_block(w, 16384, 'a');
      constant_block(w, 1, 256, 15);
      w.put(low_bits, 14);
    });
  };
  const auto literal_table = [](std::uint32_t entries) {
    BitWriter w;
    w.put(1, 16);
    // Length codes 0 to 2 stand for runs of zeros, so code 3 means length 3 - 2 = 1.
    w.put(0, 5).put(3, 5);  // every length code means length 1
    w.put(entries, 9);      // entries of length 1 (an over-full set is not checked)
    w.put(0, 4).put(0, 4);
    w.put(1, 1);  // code 1 of length 1: symbol 1
    return w.bytes();
  };
  // A count of 0 is an error once a symbol is needed, but a declared size of 0 must succeed
  // without looking at it.
  const Bytes zero_count = stream([](BitWriter& w) { w.put(0, 16); });

  const testing::DecodeCase cases[] = {
      {"size 0 reads nothing", zero_count, 0, std::string()},
      {"empty stream", {}, 1, LzhErrorKind::StreamEnded},
      {"block count 0", zero_count, 1, LzhErrorKind::StreamEnded},
      {"stream ends between blocks", stream([](BitWriter& w) { constant_block(w, 2, 'z'); }), 3,
       LzhErrorKind::StreamEnded},
      {"overlapping copy", two_literals_then_copy, 7, std::string("bababab")},
      {"stops inside a match", two_literals_then_copy, 4, std::string("baba")},
      {"distance above the output", stream([](BitWriter& w) {
         constant_block(w, 1, 'x');
         constant_block(w, 1, 256, 1);
       }), 4, LzhErrorKind::BackReference},
      {"distance equal to the output", far_copy(0), 16388, std::string("b") + std::string(16384, 'a') + "baa"},
      {"constant position one past the output", far_copy(1), 16388, LzhErrorKind::BackReference},
      {"literal count 510", literal_table(510), 1, std::string("\x01")},
      {"literal count 511", literal_table(511), 1, LzhErrorKind::BadHuffmanTable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::expect_outcome(decode_lh5_method(c.data, c.size, "-lh5-"), c.expected);
  }
}

TEST(Lh5Decode, MethodTexts) {
  BitWriter w;
  // Five-bit position fields suit both methods, so one stream serves for the two.
  constant_block(w, 1, 'q', 0, 5);
  for (const char* m : {"-lh6-", "-lh7-"}) {
    const auto got = decode_lh5_method(w.bytes(), 1, m);
    ASSERT_TRUE(got) << m;
    EXPECT_EQ(text_of(*got), "q");
  }
  // The text has to match in full: a missing or an extra dash is refused, and the error repeats
  // the text.
  for (const std::string m : {"-lh8-", "-lh5", "", "-lh5--"}) {
    const auto got = decode_lh5_method(w.bytes(), 1, m);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), LzhError::method_unsupported(m));
  }
}

TEST(Lh5Lengths, RunsExtensionsAndLimits) {
  {
    BitWriter w;
    w.put(5, 5);
    w.put(2, 3).put(0b11110, 5).put(1, 3);  // 2, 7 + 1, 1
    // With the last argument true, a 2-bit run of zeros follows the third length. The zero counts
    // as one of the 5 entries, so 4 is the last one read and the rest of the 19 stay 0.
    w.put(1, 2);                            // then one zero
    w.put(4, 3);
    const Bytes data = w.bytes();
    MsbBitInput in(data);
    const auto got = read_lh5_lengths(in, 19, 5, true);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->lengths.size(), 19u);
    EXPECT_EQ(std::vector<std::uint8_t>(got->lengths.begin(), got->lengths.begin() + 6),
              (std::vector<std::uint8_t>{2, 8, 1, 0, 4, 0}));
  }
  {
    BitWriter w;
    w.put(1, 4).put(7, 3).put(0x1FF, 9).put(0, 1);  // 7 + 9 = 16: the longest length
    const Bytes data = w.bytes();
    MsbBitInput in(data);
    const auto got = read_lh5_lengths(in, 14, 4, false);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->lengths[0], 16);
  }
  {
    BitWriter w;
    // 7 + 10 = 17 is above the longest length, 16.
    w.put(1, 4).put(7, 3).put(0x3FF, 10).put(0, 1);  // a thirteenth 1 bit
    const Bytes data = w.bytes();
    MsbBitInput in(data);
    const auto got = read_lh5_lengths(in, 14, 4, false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, LzhErrorKind::BadHuffmanTable);
  }
  {
    BitWriter w;
    w.put(15, 4);
    const Bytes data = w.bytes();
    MsbBitInput in(data);
    EXPECT_FALSE(read_lh5_lengths(in, 14, 4, false)) << "more entries than the table holds";
  }
  EXPECT_FALSE(build_lh5_code(std::vector<std::uint8_t>(19, 0))) << "no code at all";
  // The builder checks the limit of 16 itself, apart from the reader.
  EXPECT_FALSE(build_lh5_code(std::vector<std::uint8_t>{1, 17}));
}

}  // namespace
}  // namespace vq::lzh
