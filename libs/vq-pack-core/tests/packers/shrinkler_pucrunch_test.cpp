#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/registry.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

std::string sp_outcome(const PackResult<ByteVec>& r) {
  if (!r) return r.error().debug();
  return std::string(r->begin(), r->end());
}

// Writes the decisions a Shrinkler decoder is to make: the same model, the
// interval's low end kept as a bit string so that carries reach every bit
// already written. The code is the low end itself, which lies inside the
// final interval.
class ShrinklerTestCoder {
 public:
  ShrinklerTestCoder() { probability_.fill(0x8000); }

  void decide(std::uint32_t context, unsigned bit) {
    while ((size_ & 0x8000u) == 0) {
      size_ <<= 1;
      low_.push_back(0);
    }
    std::uint16_t& p = probability_[context % 1536];
    const std::uint32_t threshold = (size_ * p) >> 16;
    p = static_cast<std::uint16_t>(p - (p >> 4));
    if (bit != 0) {
      size_ = threshold;
      p = static_cast<std::uint16_t>(p + 0x0FFF);
    } else {
      add_to_low(threshold);
      size_ -= threshold;
    }
  }
  void literal(std::uint8_t byte) {
    std::uint32_t node = 1;
    for (int k = 7; k >= 0; --k) {
      const unsigned b = (byte >> k) & 1u;
      decide(node, b);
      node = node * 2 + b;
    }
  }
  void number(std::uint32_t base, std::uint64_t n) {
    int k = 63;
    while (((n >> k) & 1u) == 0) --k;
    for (int u = 1; u < k; ++u) decide(base + 2 * u, 1);
    decide(base + 2 * k, 0);
    for (int j = k - 1; j >= 0; --j) decide(base + 2 * j + 1, (n >> j) & 1u);
  }
  ByteVec bytes() const {
    ByteVec out((low_.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < low_.size(); ++i) out[i / 8] |= static_cast<std::uint8_t>(low_[i] << (7 - i % 8));
    return out;
  }

 private:
  void add_to_low(std::uint32_t v) {
    std::uint32_t carry = 0;
    for (std::size_t i = low_.size(); i-- > 0;) {
      const std::uint32_t sum = low_[i] + (v & 1u) + carry;
      low_[i] = static_cast<std::uint8_t>(sum & 1u);
      carry = sum >> 1;
      v >>= 1;
      if (v == 0 && carry == 0) break;
    }
  }
  std::array<std::uint16_t, 1536> probability_{};
  std::uint32_t size_ = 1;
  std::vector<std::uint8_t> low_;
};

// The tokens of a stream, written through the model in decoding order.
struct ShrinklerTokens {
  ShrinklerTestCoder coder;
  std::size_t made = 0;
  bool after_literal = false;
  void literal(char c) {
    if (made > 0) coder.decide(made % 2 == 1 ? 256 : 0, 0);
    coder.literal(static_cast<std::uint8_t>(c));
    ++made;
    after_literal = true;
  }
  void match(std::uint64_t offset, std::uint64_t length, bool repeat = false) {
    coder.decide(made % 2 == 1 ? 256 : 0, 1);
    if (after_literal) coder.decide(1535, repeat ? 1 : 0);
    if (!repeat) coder.number(768, offset + 2);
    coder.number(1024, length);
    made += length;
    after_literal = false;
  }
  ByteVec end() {
    coder.decide(made % 2 == 1 ? 256 : 0, 1);
    if (after_literal) coder.decide(1535, 0);
    coder.number(768, 2);
    return coder.bytes();
  }
};

ByteVec shrinkler_container(std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec c{'S', 'H', '0', '1', 0, 0, 0, 0, 0, 0, 0, 0};
  testing::put_be32(c, 4, unpacked);
  testing::put_be32(c, 8, static_cast<std::uint32_t>(stream.size()));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

TEST(ShrinklerDecoder, Streams) {
  ShrinklerTokens one;
  one.literal('A');
  const ByteVec one_literal = one.end();

  // Literals, a match, a repeated offset after a literal, a match after a
  // match (no flag), and literals whose kind contexts alternate by parity.
  ShrinklerTokens mixed;
  for (const char c : std::string("abc")) mixed.literal(c);
  mixed.match(3, 7);         // abcabcabca
  mixed.literal('x');        // ...x
  mixed.match(3, 4, true);   // offset 3 again: cax c
  mixed.match(11, 2);        // after a match: its own offset
  for (const char c : std::string("yz")) mixed.literal(c);
  const ByteVec mixed_stream = mixed.end();
  std::string mixed_text = "abcabcabcax";
  for (int k = 0; k < 4; ++k) mixed_text.push_back(mixed_text[mixed_text.size() - 3]);
  for (int k = 0; k < 2; ++k) mixed_text.push_back(mixed_text[mixed_text.size() - 11]);
  mixed_text += "yz";

  ShrinklerTokens first_repeat;
  first_repeat.literal('A');
  first_repeat.match(0, 2, true);

  const struct {
    const char* name;
    ByteVec input;
    std::string outcome;
  } cases[] = {
      {"empty container", shrinkler_container(0, {}), ""},
      {"one literal", shrinkler_container(1, one_literal), "A"},
      {"bare stream", one_literal, "A"},
      {"tokens of every kind", shrinkler_container(static_cast<std::uint32_t>(mixed_text.size()), mixed_stream),
       mixed_text},
      // Bytes behind the end marker are not read.
      {"bytes after the end", [&] {
         ByteVec s = mixed_stream;
         s.insert(s.end(), 100, 0xA5);
         return shrinkler_container(static_cast<std::uint32_t>(mixed_text.size()), s);
       }(),
       mixed_text},
      // The decoder has read every byte the coder wrote when it meets the
      // length.
      {"a repeated offset before any offset", first_repeat.coder.bytes(),
       "CorruptInput { offset: " + std::to_string(first_repeat.coder.bytes().size()) +
           ", detail: \"invalid match offset 0 with dst len 1\" }"},
      {"packed length past the bytes present", [&] {
         ByteVec c = shrinkler_container(1, one_literal);
         c.pop_back();
         return c;
       }(),
       "CorruptInput { offset: " + std::to_string(one_literal.size() - 1) +
           ", detail: \"truncated Shrinkler container: header claims a " + std::to_string(one_literal.size()) +
           "-byte payload, " + std::to_string(one_literal.size() - 1) + " present\" }"},
      {"container header cut", ByteVec{'S', 'h', 'r', 'i', 0, 0, 0}, "HeaderTooShort { need: 12, got: 7 }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sp_outcome(depack_shrinkler(c.input, 1000)), c.outcome);
  }
}

TEST(ShrinklerDecoder, LimitsAndDamage) {
  ShrinklerTokens t;
  for (const char c : std::string("abcd")) t.literal(c);
  t.match(4, 8);
  const ByteVec stream = t.end();
  EXPECT_EQ(sp_outcome(depack_shrinkler(stream, 12)), "abcdabcdabcd");
  EXPECT_EQ(sp_outcome(depack_shrinkler(stream, 11)), "OutputTooLarge { unpacked: 12, limit: 11 }");
  EXPECT_EQ(sp_outcome(depack_shrinkler(stream, 3)), "OutputTooLarge { unpacked: 4, limit: 3 }");
  EXPECT_EQ(sp_outcome(depack_shrinkler(stream, 0)), "OutputTooLarge { unpacked: 1, limit: 0 }");

  // A length of 32 significant bits (31 below its leading one) is still a
  // number, here far past the limit; one more unary step is damage.
  for (const int bits : {31, 32}) {
    SCOPED_TRACE(bits);
    ShrinklerTestCoder c;
    c.literal('A');
    c.decide(256, 1);
    c.decide(1535, 0);
    c.number(768, 3);
    for (int u = 1; u < bits; ++u) c.decide(1024 + 2 * u, 1);
    c.decide(1024 + 2 * bits, 0);
    for (int j = bits - 1; j >= 0; --j) c.decide(1024 + 2 * j + 1, 0);
    const auto out = depack_shrinkler(c.bytes(), 1000);
    ASSERT_FALSE(out);
    const std::string text = out.error().debug();
    EXPECT_EQ(text.find("shrinkler gamma code overflow") != std::string::npos, bits == 32) << text;
    EXPECT_EQ(text.find("OutputTooLarge") != std::string::npos, bits == 31) << text;
  }

  // A stream cut short after a match goes on over zero bytes, where every
  // decision is 1: the next number's unary run never ends, and the 32-bit
  // bound on numbers stops it long before the zero bytes run out.
  ShrinklerTokens cut_short;
  cut_short.literal('a');
  cut_short.match(1, 5);
  const ByteVec cut = cut_short.coder.bytes();
  const auto ended = depack_shrinkler(cut, 1000);
  ASSERT_FALSE(ended);
  EXPECT_NE(ended.error().debug().find("shrinkler gamma code overflow"), std::string::npos) << ended.error().debug();

  // A header declaring 4 GiB is refused on every path before anything is
  // reserved.
  const ByteVec huge = shrinkler_container(0xFFFFFFFF, stream);
  const auto version = lookup_packer_version("shrinkler");
  ASSERT_TRUE(version);
  const PackerVersion& v = *version->version;
  EXPECT_EQ(v.depack(huge).error(), PackError(pack_errors::OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}));
  EXPECT_EQ(v.depack_limited(huge, 1000).error(), PackError(pack_errors::OutputTooLarge{0xFFFFFFFF, 1000}));
  EXPECT_EQ(v.depack_detected(huge, UnpackSettings{}).error(),
            PackError(pack_errors::OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}));
  EXPECT_EQ(v.depack_explicit(huge, UnpackSettings{.max_output = 1000}).error(),
            PackError(pack_errors::OutputTooLarge{0xFFFFFFFF, 1000}));
}

// Past its end a stream reads as zero bytes, 64 of them; the 65th request
// fails, naming the count and the stream's length.
TEST(ShrinklerDecoder, ZeroBytesPastTheEnd) {
  const ByteVec stream{0x00};
  ShrinklerDecoder d(stream);
  std::string failure;
  std::uint32_t decisions = 0;
  // Fresh contexts keep each decision at even odds: about one bit each.
  for (std::uint32_t c = 0; c < ShrinklerDecoder::kContexts && failure.empty(); ++c, ++decisions) {
    const auto bit = decode_shrinkler_bit(d, c);
    if (!bit) {
      failure = bit.error().debug();
    } else {
      EXPECT_EQ(*bit, 1u) << "a zero value decides 1 at context " << c;
    }
  }
  EXPECT_EQ(failure,
            "CorruptInput { offset: 1, detail: \"Shrinkler stream read 65 bits past the end of its 1-byte input "
            "without reaching an end marker: the stream is truncated or corrupt\" }");
  // 520 bits (the stream's 8 and 64 zero bytes): 15 for the first decision
  // and one for each later one make 506 decisions; the 507th fails.
  EXPECT_EQ(decisions, 1u + (8u * 65u - 15u) + 1u);
}

// PUcrunch streams: bit bytes and literal bytes in the order the decoder
// needs them.
class PucrunchTestStream {
 public:
  void bit(unsigned b) {
    if (used_ == 8) {
      at_ = out.size();
      out.push_back(0);
      used_ = 0;
    }
    out[at_] = static_cast<std::uint8_t>(out[at_] | (b << (7 - used_)));
    ++used_;
  }
  void byte(std::uint8_t v) { out.push_back(v); }
  void gamma(std::uint32_t v) {
    int z = 31;
    while (((v >> z) & 1u) == 0) --z;
    for (int k = 0; k < z; ++k) bit(0);
    bit(1);
    for (int k = z - 1; k >= 0; --k) bit((v >> k) & 1u);
  }
  ByteVec out;

 private:
  std::size_t at_ = 0;
  unsigned used_ = 8;
};

ByteVec pucrunch_container(std::uint32_t unpacked, const ByteVec& stream, std::uint8_t run_byte, bool rle) {
  ByteVec c{'P', 'U', 'C', '!', 0, 0, 0, 0, 0, 0, 0, 0, run_byte, static_cast<std::uint8_t>(rle ? 1 : 0), 0, 0};
  testing::put_be32(c, 4, unpacked);
  testing::put_be32(c, 8, static_cast<std::uint32_t>(stream.size()));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

TEST(PucrunchDecoder, Streams) {
  // 'A', then a match of length 2 at offset 1: the flag and two gammas of
  // 1, three bits in all.
  PucrunchTestStream aaa;
  aaa.bit(0);
  aaa.byte('A');
  aaa.bit(1);
  aaa.gamma(1);
  aaa.gamma(1);
  ASSERT_EQ(aaa.out.size(), 2u);

  // The run byte '*' followed by a gamma: with RLE on a run, off a literal.
  PucrunchTestStream run;
  run.bit(0);
  run.byte('*');
  run.gamma(5);
  run.bit(0);
  run.byte('b');

  PucrunchTestStream far;
  far.bit(0);
  far.byte('A');
  far.bit(1);
  far.gamma(1);
  far.gamma(2);

  PucrunchTestStream deep;
  deep.bit(0);
  deep.byte('A');
  deep.bit(1);
  for (int k = 0; k < 31; ++k) deep.bit(0);
  deep.bit(1);

  const struct {
    const char* name;
    ByteVec container;
    std::string outcome;
  } cases[] = {
      {"unpacked 0 reads nothing", pucrunch_container(0, {0xFF}, 0, false), ""},
      {"length 2 at offset 1", pucrunch_container(3, aaa.out, 0, false), "AAA"},
      {"the match is cut at the length", pucrunch_container(2, aaa.out, 0, false), "AA"},
      {"run byte with RLE on", pucrunch_container(6, run.out, '*', true), "*****b"},
      {"the run is cut at the length", pucrunch_container(3, run.out, '*', true), "***"},
      // With RLE off, '*' is a literal, and the gamma's first zero is read
      // as the flag of another literal.
      {"run byte with RLE off", pucrunch_container(2, run.out, '*', false), "*b"},
      {"offset past the output", pucrunch_container(3, far.out, 0, false),
       "CorruptInput { offset: 2, detail: \"invalid match offset 2 (out len 1)\" }"},
      {"31 leading zeros", pucrunch_container(3, deep.out, 0, false),
       "CorruptInput { offset: 6, detail: \"elias gamma overflow\" }"},
      {"bytes run out", pucrunch_container(4, aaa.out, 0, false),
       "CorruptInput { offset: 2, detail: \"unexpected EOF in bytestream\" }"},
      {"bits run out", pucrunch_container(2, {0x80}, 0, false),
       "CorruptInput { offset: 1, detail: \"unexpected EOF in bitstream\" }"},
      {"packed length past the bytes present", [&] {
         ByteVec c = pucrunch_container(3, aaa.out, 0, false);
         c.pop_back();
         return c;
       }(),
       "CorruptInput { offset: 17, detail: \"input truncated (need 18 bytes, got 17)\" }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sp_outcome(depack_pucrunch(c.container)), c.outcome);
  }
}

TEST(PucrunchDecoder, ProgramsAndLimits) {
  PucrunchTestStream aaa;
  aaa.bit(0);
  aaa.byte('A');
  aaa.bit(1);
  aaa.gamma(1);
  aaa.gamma(1);
  const ByteVec container = pucrunch_container(3, aaa.out, 0x42, false);
  ByteVec program(28 + 12, 0);
  program[0] = 0x60;
  program[1] = 0x1A;
  testing::put_be32(program, 2, 12);
  testing::put_be32(program, 6, static_cast<std::uint32_t>(container.size()));
  program.insert(program.end(), container.begin(), container.end());
  program.insert(program.end(), 4, 0);

  const auto m = identify_pucrunch_prg(program);
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_TRUE(m->is_program);
  EXPECT_EQ(m->packed_len, container.size());
  EXPECT_EQ(m->unpacked_len, 3u);
  EXPECT_EQ(m->header_len, 12u + 44u);
  EXPECT_EQ(m->packer_metadata, PackerMetadata(PucrunchMetadata{3, static_cast<std::uint32_t>(aaa.out.size()), 0x42}));
  EXPECT_EQ(identify_pucrunch_prg(container).error(), PackError(pack_errors::PackFailed{"not a PUcrunch PRG executable"}));

  const auto version = lookup_packer_version("pucrunch@puc");
  ASSERT_TRUE(version);
  const PackerVersion& v = *version->version;
  EXPECT_EQ(sp_outcome(v.depack_detected(program, UnpackSettings{})), "AAA");
  EXPECT_EQ(sp_outcome(v.depack(program)), "AAA");

  const ByteVec huge = pucrunch_container(0xFFFFFFFF, aaa.out, 0, false);
  EXPECT_EQ(v.depack(huge).error(), PackError(pack_errors::OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}));
  EXPECT_EQ(v.depack_limited(huge, 1000).error(), PackError(pack_errors::OutputTooLarge{0xFFFFFFFF, 1000}));
  EXPECT_EQ(v.depack_detected(huge, UnpackSettings{}).error(),
            PackError(pack_errors::OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}));
  EXPECT_EQ(v.depack_explicit(huge, UnpackSettings{.max_output = 1000}).error(),
            PackError(pack_errors::OutputTooLarge{0xFFFFFFFF, 1000}));
  EXPECT_EQ(depack_pucrunch(huge).error(), PackError(pack_errors::OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}));
}

}  // namespace
}  // namespace vq::pack
