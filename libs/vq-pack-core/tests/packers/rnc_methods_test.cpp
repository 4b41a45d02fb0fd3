#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "packers/rnc/decoders.hpp"
#include "vq/pack/packers/rnc.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::text;

// Writes a method 1 stream as the decoder reads it: 16-bit little-endian
// words filled from bit 0, the first word starting with the two skipped
// bits, and raw bytes placed right after the word being filled.
class RncM1StreamWriter {
 public:
  RncM1StreamWriter() { bits(0, 2); }
  RncM1StreamWriter& bits(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (used_ == 16 || !open_) {
        word_at_ = out_.size();
        out_.insert(out_.end(), {0, 0});
        used_ = 0;
        open_ = true;
      }
      if ((value >> i) & 1u) out_[word_at_ + used_ / 8] |= static_cast<std::uint8_t>(1u << (used_ % 8));
      ++used_;
    }
    return *this;
  }
  // A code as the table's canonical assignment gives it, first bit first.
  RncM1StreamWriter& code(std::string_view first_bit_first) {
    for (char c : first_bit_first) bits(c == '1' ? 1 : 0, 1);
    return *this;
  }
  RncM1StreamWriter& table(std::initializer_list<unsigned> lengths) {
    bits(static_cast<std::uint32_t>(lengths.size()), 5);
    for (unsigned l : lengths) bits(l, 4);
    return *this;
  }
  RncM1StreamWriter& raw(std::initializer_list<std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes);
    return *this;
  }
  ByteVec done() const { return out_; }

 private:
  ByteVec out_;
  std::size_t word_at_ = 0;
  unsigned used_ = 0;
  bool open_ = false;
};

// Writes a method 2 stream: bits from the top of each bit byte, the first
// one starting with the two skipped bits, and uncoded bytes appended where
// they come; a new bit byte is opened only when a bit needs it.
class RncM2StreamWriter {
 public:
  RncM2StreamWriter() { bits(0, 2); }
  RncM2StreamWriter& bits(std::uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (used_ == 8 || !open_) {
        byte_at_ = out_.size();
        out_.push_back(0);
        used_ = 0;
        open_ = true;
      }
      if ((value >> i) & 1u) out_[byte_at_] |= static_cast<std::uint8_t>(0x80u >> used_);
      ++used_;
    }
    return *this;
  }
  RncM2StreamWriter& code(std::string_view first_bit_first) {
    for (char c : first_bit_first) bits(c == '1' ? 1 : 0, 1);
    return *this;
  }
  RncM2StreamWriter& byte(std::uint8_t b) {
    out_.push_back(b);
    return *this;
  }
  RncM2StreamWriter& literal(std::uint8_t b) { return bits(0, 1).byte(b); }
  // The distance code's prefix for the high part, then the low byte.
  RncM2StreamWriter& distance(std::uint32_t d) {
    const std::uint32_t h = (d - 1) >> 8;
    if (h == 0) {
      code("0");
    } else if (h == 1) {
      code("110");
    } else if (h < 4) {
      code("100").bits(h - 2, 1);
    } else if (h < 8) {
      code("1").bits((h - 4) >> 1, 1).code("1").bits((h - 4) & 1, 1).code("1");
    } else {
      code("1").bits((h - 8) >> 2, 1).code("1").bits(((h - 8) >> 1) & 1, 1).code("0").bits((h - 8) & 1, 1);
    }
    return byte(static_cast<std::uint8_t>(d - 1));
  }
  ByteVec done() const { return out_; }

 private:
  ByteVec out_;
  std::size_t byte_at_ = 0;
  unsigned used_ = 0;
  bool open_ = false;
};

std::string m1_text(const ByteVec& payload, std::uint32_t unpacked) {
  return text(depack_rnc_m1(payload, static_cast<std::uint32_t>(payload.size()), unpacked));
}

std::string m2_text(const ByteVec& payload, std::uint32_t unpacked) {
  return text(depack_rnc_m2(payload, static_cast<std::uint32_t>(payload.size()), unpacked));
}

TEST(RncMethod1, HandMadeStreams) {
  using W = RncM1StreamWriter;
  struct Case {
    std::string_view name;
    ByteVec payload;
    std::uint32_t unpacked;
    std::string expect;
  };
  const Case cases[] = {
      {"one raw byte", from_hex("08 08 00 02 00 00 41"), 1, "=41"},
      {"nothing to make", {}, 0, "="},
      {"one byte of payload", {0}, 1,
       R"(CorruptInput { offset: 0, detail: "RNC1 input too short for initial bit buffer" })"},
      // The written form of the first case is the Part's own bytes.
      {"the writer's one raw byte",
       W().table({0, 1}).table({}).table({}).bits(1, 16).code("0").raw({0x41}).done(), 1, "=41"},
      // Symbol 0 codes 0 raw bytes, symbol 1 one; the match tables hold
      // only symbol 0 (number 0: distance 1) and symbol 2 (2 or 3, here 3
      // with its extra bit: length 5).
      {"length 5 at distance 1",
       W().table({1, 1}).table({1}).table({0, 0, 1}).bits(2, 16).code("1").raw({0x41}).code("0").code("0").bits(1, 1)
           .code("0").done(),
       6, "=414141414141"},
      // Empty match tables give distance 1 and length 2 and take no bits:
      // the raw count's code that follows is read where it stands.
      {"empty tables take no bits",
       W().table({1, 1}).table({}).table({}).bits(2, 16).code("1").raw({0x41}).code("0").done(), 3, "=414141"},
      {"empty raw-count table and one item", W().table({}).table({}).table({}).bits(1, 16).done(), 1,
       R"(CorruptInput { offset: 6, detail: "RNC1 chunk produced 0 bytes while output is incomplete" })"},
      {"item count 0", W().table({1, 1}).table({}).table({}).bits(0, 16).done(), 1,
       R"(CorruptInput { offset: 6, detail: "RNC1 chunk produced 0 bytes while output is incomplete" })"},
      // Three 1-bit lengths: symbol 2 gets the code 0 of symbol 0 again.
      // The first entry in index order decodes it (no raw bytes); symbol 2
      // would take an extra bit and two or three raw bytes.
      {"overlapping codes",
       W().table({1, 1, 1}).table({}).table({}).bits(2, 16).code("1").raw({0x41}).code("0").done(), 3, "=414141"},
      // 48 bits fill three words exactly before the raw byte: it is the
      // byte right after the third word, and the next chunk's bits come
      // after it.
      {"raw byte after a full word",
       W().table({0, 3}).table({0}).table({}).bits(1, 16).code("000").raw({0x41}).table({0, 1}).table({}).table({})
           .bits(1, 16).code("0").raw({0x42}).done(),
       2, "=4142"},
      // The distance code 10 starts in the last bit of a word and ends in
      // the word after the raw byte: its look-ahead is that word, not the
      // raw byte.
      {"a code across the word after raw bytes",
       W().table({1, 2, 2}).table({2, 1, 0, 0}).table({}).bits(2, 16).code("10").raw({0x41}).code("10").code("0")
           .done(),
       3, "=414141"},
      {"two chunks", W().table({0, 1}).table({}).table({}).bits(1, 16).code("0").raw({0x41}).table({0, 1}).table({})
                         .table({}).bits(1, 16).code("0").raw({0x42}).done(),
       2, "=4142"},
      {"17 table entries", W().bits(17, 5).done(), 1,
       R"(CorruptInput { offset: 2, detail: "RNC1 Huffman table exceeds 16 entries" })"},
      {"no code matches", W().table({0, 1}).table({}).table({}).bits(1, 16).code("1").done(), 1,
       R"(CorruptInput { offset: 6, detail: "Invalid RNC1 Huffman prefix code" })"},
      {"a match before any byte",
       W().table({1, 1}).table({}).table({}).bits(2, 16).code("0").done(), 2,
       R"(CorruptInput { offset: 6, detail: "RNC1 lookback offset 1 exceeds output length 0" })"},
      {"raw bytes past the payload", W().table({0, 1}).table({}).table({}).bits(1, 16).code("0").done(), 1,
       R"(CorruptInput { offset: 6, detail: "Unexpected EOF reading raw bytes in RNC1" })"},
      {"a match past the declared length",
       W().table({1, 1}).table({}).table({}).bits(2, 16).code("1").raw({0x41}).code("0").done(), 2,
       "OutputTooLarge { unpacked: 3, limit: 2 }"},
      {"raw bytes past the declared length",
       W().table({0, 0, 1}).table({}).table({}).bits(1, 16).code("0").bits(1, 1).raw({1, 2, 3}).done(), 2,
       "OutputTooLarge { unpacked: 3, limit: 2 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(m1_text(c.payload, c.unpacked), c.expect) << c.name;
}

TEST(RncMethod1, CanonicalCodes) {
  // Lengths 2, 1, 3, 3: symbol 1 gets 0, symbol 0 10, symbols 2 and 3 110
  // and 111, each stored bit-reversed.
  ByteVec payload = RncM1StreamWriter().table({2, 1, 3, 3}).done();
  auto r = rnc_m1_reader_start(payload);
  ASSERT_TRUE(r);
  auto t = read_rnc_m1_huffman_table(*r);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->count, 4);
  const std::uint16_t codes[] = {0b01, 0b0, 0b011, 0b111};
  const std::uint16_t masks[] = {3, 1, 7, 7};
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(t->entries[s].code, codes[s]) << s;
    EXPECT_EQ(t->entries[s].mask, masks[s]) << s;
  }
  EXPECT_EQ(t->entries[4].length, 0);
  // Symbol 15 covers 16384 to 32767: 14 bits after its code.
  ByteVec wide = RncM1StreamWriter().table({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}).code("0")
                     .bits(0x3FFF, 14).done();
  auto w = rnc_m1_reader_start(wide);
  ASSERT_TRUE(w);
  auto wt = read_rnc_m1_huffman_table(*w);
  ASSERT_TRUE(wt);
  EXPECT_EQ(decode_rnc_m1_symbol(*w, *wt).value_or(0), 32767u);
}

TEST(RncMethod2, HandMadeStreams) {
  using W = RncM2StreamWriter;
  struct Case {
    std::string_view name;
    ByteVec payload;
    std::uint32_t unpacked;
    std::string expect;
  };
  const Case cases[] = {
      {"one literal", from_hex("00 41"), 1, "=41"},
      {"literal and a match of 2", from_hex("18 41 00"), 3, "=414141"},
      {"a literal past the payload", from_hex("18 41 00"), 4,
       R"(CorruptInput { offset: 3, detail: "Unexpected EOF reading byte in RNC2" })"},
      {"nothing to make", {}, 0, "="},
      {"empty payload", {}, 1, R"(CorruptInput { offset: 0, detail: "Empty RNC2 input stream" })"},
      {"the writer's literal and match", W().literal(0x41).code("110").byte(0).done(), 3, "=414141"},
      // A chunk's end mark is no end: the next token is read from the
      // bits left in the same bit byte.
      {"end of a chunk", W().literal(0x41).code("1111").byte(0).code("1").literal(0x42).done(), 2, "=4142"},
      {"end of the stream before the declared length",
       W().literal(0x41).code("1111").byte(0).code("0").literal(0x42).done(), 2,
       R"(CorruptInput { offset: 3, detail: "RNC2 stream ended before the declared length" })"},
      // The declared length is reached: the end mark after it is not read.
      {"end mark after the declared length", W().literal(0x41).code("1111").byte(0).code("0").done(), 1, "=41"},
      {"a bit past the payload", W().literal(1).literal(2).literal(3).literal(4).literal(5).literal(6).done(), 7,
       R"(CorruptInput { offset: 7, detail: "Unexpected EOF reading bit in RNC2" })"},
      {"a match before any byte", W().code("110").byte(0).done(), 2,
       R"(CorruptInput { offset: 2, detail: "RNC2 lookback offset 1 exceeds output length 0" })"},
      {"a match further back than the output", W().literal(1).code("110").byte(1).done(), 3,
       R"(CorruptInput { offset: 3, detail: "RNC2 lookback offset 2 exceeds output length 1" })"},
      {"a match past the declared length", W().literal(1).code("1110").distance(1).done(), 3,
       "OutputTooLarge { unpacked: 4, limit: 3 }"},
      {"a literal run past the declared length", W().code("10111").bits(0, 4).done(), 11,
       "OutputTooLarge { unpacked: 12, limit: 11 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(m2_text(c.payload, c.unpacked), c.expect) << c.name;
}

// Every match length code and every distance code, against the bytes the
// copies must give.
TEST(RncMethod2, LengthAndDistanceCodes) {
  RncM2StreamWriter w;
  ByteVec expect;
  // 4096 bytes of literal runs: 56 runs of 72 and one of 64 (n = 13).
  const auto run = [&](std::uint32_t n) {
    w.code("10111").bits(n, 4);
    for (std::uint32_t i = 0; i < 12 + 4 * n; ++i) {
      const auto b = static_cast<std::uint8_t>((expect.size() * 7 + expect.size() / 251) % 256);
      w.byte(b);
      expect.push_back(b);
    }
  };
  for (int i = 0; i < 56; ++i) run(15);
  run(13);
  ASSERT_EQ(expect.size(), 4096u);
  run(0);  // a run of 12
  const auto copy = [&](std::uint32_t distance, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) expect.push_back(expect[expect.size() - distance]);
  };
  // Distances with every high part, at the bottom and top of each.
  for (std::uint32_t h = 0; h < 16; ++h) {
    for (std::uint32_t d : {h * 256 + 1, h * 256 + 256}) {
      w.code("1110").distance(d);
      copy(d, 3);
    }
  }
  // Lengths: 4 and 5, then 6, 7 and 8, then 9 and 263, and 2 at 256 back.
  for (std::uint32_t x : {0u, 1u}) {
    w.code("10").bits(x, 1).code("0").distance(5);
    copy(5, 4 + x);
  }
  for (std::uint32_t xy : {0u, 1u, 2u}) {
    w.code("10").bits(xy >> 1, 1).code("1").bits(xy & 1, 1).distance(3000);
    copy(3000, 6 + xy);
  }
  for (std::uint32_t z : {1u, 255u}) {
    w.code("1111").byte(static_cast<std::uint8_t>(z)).distance(4096);
    copy(4096, z + 8);
  }
  // A distance shorter than the length repeats the last bytes.
  w.code("1111").byte(100).distance(3);
  copy(3, 108);
  w.code("110").byte(255);
  copy(256, 2);
  const ByteVec payload = w.code("1111").byte(0).code("0").done();
  auto out = depack_rnc_m2(payload, static_cast<std::uint32_t>(payload.size()),
                           static_cast<std::uint32_t>(expect.size()));
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_TRUE(*out == expect) << out->size() << " of " << expect.size();
}

// Both CRCs stored as 0: the flow compares neither, although the output's
// CRC is not 0; a stored unpacked CRC that differs is refused.
TEST(RncMethod2, StoredCrcsOfTheFlow) {
  ByteVec stream = {'R', 'N', 'C', 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x00, 0x41};
  EXPECT_EQ(text(depack_rnc(stream)), "=41");
  stream[12] = 0x12;
  EXPECT_EQ(text(depack_rnc(stream)),
            R"(CorruptInput { offset: 12, detail: "RNC unpacked CRC mismatch: expected 0x1200, computed 0x30c0" })");
}

}  // namespace
}  // namespace vq::pack
