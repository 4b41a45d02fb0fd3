// aPLib: the header rule of its depack, the stream decoder's tokens, its
// failures and bounds, and the declared length that three header families
// hold to the limit before anything is reserved.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/header_frames.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::from_hex;
using testing::text;

// Writes a stream token by token: tag bits go into the current tag byte,
// and a new tag byte is placed where the decoder will look for it, at the
// point its first bit is needed.
class AplibStreamWriter {
 public:
  explicit AplibStreamWriter(std::uint8_t first) : out_{first} {}

  AplibStreamWriter& literal(std::uint8_t b) {
    bit(0);
    out_.push_back(b);
    return *this;
  }
  // 1 0, gamma v, then (unless v is 2 right after a literal) the offset's
  // low byte, then gamma n.
  AplibStreamWriter& gamma_match(std::uint64_t v, std::optional<std::uint8_t> low, std::uint64_t n) {
    bit(1);
    bit(0);
    gamma(v);
    if (low) out_.push_back(*low);
    gamma(n);
    return *this;
  }
  AplibStreamWriter& short_match(std::uint8_t b) {
    bit(1);
    bit(1);
    bit(0);
    out_.push_back(b);
    return *this;
  }
  AplibStreamWriter& single(unsigned o) {
    for (unsigned b : {1u, 1u, 1u, o >> 3 & 1, o >> 2 & 1, o >> 1 & 1, o & 1}) bit(b);
    return *this;
  }
  AplibStreamWriter& raw_bits(std::initializer_list<unsigned> bits) {
    for (unsigned b : bits) bit(b);
    return *this;
  }
  ByteVec end() {
    short_match(0);
    return out_;
  }
  ByteVec bytes() const { return out_; }

 private:
  void bit(unsigned b) {
    if (left_ == 0) {
      tag_at_ = out_.size();
      out_.push_back(0);
      left_ = 8;
    }
    --left_;
    out_[tag_at_] = static_cast<std::uint8_t>(out_[tag_at_] | b << left_);
  }
  // The bits below the leading 1, each followed by a go-on bit.
  void gamma(std::uint64_t v) {
    int top = 63;
    while ((v >> top & 1) == 0) --top;
    for (int i = top - 1; i >= 0; --i) {
      bit(static_cast<unsigned>(v >> i & 1));
      bit(i > 0 ? 1 : 0);
    }
  }

  ByteVec out_;
  std::size_t tag_at_ = 0;
  unsigned left_ = 0;
};

// An "AP01" (or "AP32") header declaring `declared` bytes, then the stream.
ByteVec aplib_container(std::uint32_t declared, const ByteVec& stream, std::string_view magic = "AP01") {
  ByteVec c(magic.begin(), magic.end());
  c.resize(12, 0);
  testing::put_be32(c, 4, declared);
  testing::put_be32(c, 8, static_cast<std::uint32_t>(stream.size()));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

TEST(AplibDecode, Tokens) {
  struct Case {
    std::string_view name;
    ByteVec stream;
    std::string expected;
  };
  const Case cases[] = {
      {"end right after the first byte", from_hex("41 C0 00"), "=41"},
      {"literals", AplibStreamWriter(0x41).literal(0x42).literal(0x43).end(), "=414243"},
      // Offset 2 below 128: gamma n = 2 copies 4 bytes, overlapping.
      {"gamma match, near offset", AplibStreamWriter(0x41).literal(0x42).gamma_match(3, 0x02, 2).end(),
       "=414241424142"},
      {"gamma match, hand-written", from_hex("41 51 42 02 80 00"), "=414241424142"},
      // Right after a literal, v = 2 copies from the last offset again.
      {"last offset reused",
       AplibStreamWriter(0x41).literal(0x42).short_match(0x04).literal(0x43).gamma_match(2, {}, 3).end(),
       "=4142414243424342"},
      // Right after a match v = 2 is an offset of its own: high part 0.
      {"v = 2 after a match", AplibStreamWriter(0x41).literal(0x42).short_match(0x04).gamma_match(2, 0x01, 2).end(),
       "=4142414242424242"},
      {"short match, length 2", AplibStreamWriter(0x41).literal(0x42).short_match(0x04).end(), "=41424142"},
      {"short match, length 3", AplibStreamWriter(0x41).literal(0x42).short_match(0x05).end(), "=4142414241"},
      {"single byte, zero at position 1", AplibStreamWriter(0x41).single(0).end(), "=4100"},
      {"single byte, zero hand-written", from_hex("41 E1 80 00"), "=4100"},
      {"single byte, 2 back", AplibStreamWriter(0x41).literal(0x42).single(2).end(), "=414241"},
      {"bytes after the end are ignored", from_hex("41 C0 00 FF FF"), "=41"},
      {"empty stream", {}, "="},
      {"one byte", from_hex("41"), "CorruptInput { offset: 1, detail: \"unexpected end of bitstream\" }"},
      {"literal byte missing", AplibStreamWriter(0x41).raw_bits({0}).bytes(),
       "CorruptInput { offset: 2, detail: \"unexpected EOF reading literal byte\" }"},
      {"short match byte missing", AplibStreamWriter(0x41).raw_bits({1, 1, 0}).bytes(),
       "CorruptInput { offset: 2, detail: \"unexpected EOF reading short match token\" }"},
      {"offset low byte missing", AplibStreamWriter(0x41).raw_bits({1, 0, 1, 0}).bytes(),
       "CorruptInput { offset: 2, detail: \"unexpected EOF reading offset low byte\" }"},
      {"gamma cut", AplibStreamWriter(0x41).raw_bits({1, 0, 1, 1, 1, 1, 1, 1}).bytes(),
       "CorruptInput { offset: 2, detail: \"unexpected end of bitstream\" }"},
      {"last offset 0 before any match", AplibStreamWriter(0x41).gamma_match(2, {}, 2).end(),
       "CorruptInput { offset: 2, detail: \"invalid match offset 0 with dst len 1\" }"},
      {"offset beyond the output", AplibStreamWriter(0x41).gamma_match(3, 0x05, 2).end(),
       "CorruptInput { offset: 3, detail: \"invalid match offset 5 with dst len 1\" }"},
      // The byte 1 is offset 0, not the end.
      {"short match of offset 0", AplibStreamWriter(0x41).short_match(0x01).end(),
       "CorruptInput { offset: 3, detail: \"invalid match offset 0 with dst len 1\" }"},
      {"single byte beyond the output", AplibStreamWriter(0x41).single(2).end(),
       "CorruptInput { offset: 2, detail: \"single byte offset 2 exceeds buffer len 1\" }"},
      // 32 significant bits are the most a gamma may carry.
      {"gamma of 32 bits", AplibStreamWriter(0x41).gamma_match(0xFFFFFFFF, 0x00, 2).end(),
       "CorruptInput { offset: 11, detail: \"invalid match offset 1099511626752 with dst len 1\" }"},
      {"gamma of 33 bits", AplibStreamWriter(0x41).gamma_match(0x1FFFFFFFF, 0x00, 2).end(),
       "CorruptInput { offset: 9, detail: \"aPLib gamma code overflow\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_aplib_stream(c.stream, std::nullopt)), c.expected) << c.name;
}

// Lengths grow by one from offset 1280, one more from 32000, and by two
// below 128.
TEST(AplibDecode, LengthAdjustments) {
  struct Case {
    std::uint64_t offset;
    std::uint64_t copied;
  };
  const Case cases[] = {{1, 4}, {127, 4}, {128, 2}, {1279, 2}, {1280, 3}, {31999, 3}, {32000, 4}, {65535, 4}};
  AplibStreamWriter literals(0);
  for (std::uint64_t i = 1; i < 65536; ++i) literals.literal(static_cast<std::uint8_t>(i * 7 + i / 256));
  for (const Case& c : cases) {
    // After a literal the gamma value is the offset's high part plus 3;
    // the length's gamma is 2.
    const ByteVec stream =
        AplibStreamWriter(literals).gamma_match((c.offset >> 8) + 3, static_cast<std::uint8_t>(c.offset), 2).end();
    const auto out = depack_aplib_stream(stream, std::nullopt);
    ASSERT_TRUE(out) << c.offset << ": " << out.error().debug();
    ASSERT_EQ(out->size(), 65536 + c.copied) << c.offset;
    for (std::uint64_t i = 0; i < c.copied; ++i) {
      EXPECT_EQ((*out)[65536 + i], (*out)[65536 + i - c.offset]) << c.offset << " " << i;
    }
  }
}

TEST(AplibDecode, Bounds) {
  const ByteVec three = AplibStreamWriter(0x41).literal(0x42).literal(0x43).end();
  // Four bytes, then a match of two million more.
  const ByteVec long_match = AplibStreamWriter(0x41).short_match(0x03).gamma_match(2, 0x01, 2000000).end();
  struct Case {
    std::string_view name;
    PackResult<ByteVec> result;
    std::string expected;
  };
  const Case cases[] = {
      {"expected length reached", depack_aplib_stream(three, 3), "=414243"},
      {"stream ends short of the expected length", depack_aplib_stream(three, 4), "=414243"},
      {"stream passes the expected length", depack_aplib_stream(three, 2), "OutputTooLarge { unpacked: 3, limit: 2 }"},
      {"expected 0", depack_aplib_stream(three, 0), "OutputTooLarge { unpacked: 1, limit: 0 }"},
      {"expected above the limit", depack_aplib_stream(three, 5, 4), "OutputTooLarge { unpacked: 5, limit: 4 }"},
      {"no expected length, limit passed", depack_aplib_stream(three, std::nullopt, 2),
       "OutputTooLarge { unpacked: 3, limit: 2 }"},
      {"no expected length, limit met", depack_aplib_stream(three, std::nullopt, 3), "=414243"},
      {"a long match passes the limit", depack_aplib_stream(long_match, std::nullopt, 1000),
       "OutputTooLarge { unpacked: 1001, limit: 1000 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.result), c.expected) << c.name;
}

TEST(AplibDecode, Header) {
  const ByteVec three = AplibStreamWriter(0x41).literal(0x42).literal(0x43).end();
  struct Case {
    std::string_view name;
    ByteVec input;
    std::uint64_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"AP01", aplib_container(3, three), kDefaultDepackLimit, "=414243"},
      {"AP32 reads alike", aplib_container(3, three, "AP32"), kDefaultDepackLimit, "=414243"},
      {"stream longer than declared", aplib_container(2, three), kDefaultDepackLimit,
       "OutputTooLarge { unpacked: 3, limit: 2 }"},
      {"stream shorter than declared", aplib_container(4, three), kDefaultDepackLimit,
       "CorruptInput { offset: 5, detail: \"aPLib stream ended before the declared length\" }"},
      {"header alone, declared 0", aplib_container(0, {}), kDefaultDepackLimit, "="},
      {"header alone, declared 1", aplib_container(1, {}), kDefaultDepackLimit,
       "CorruptInput { offset: 0, detail: \"aPLib stream ended before the declared length\" }"},
      {"declared above the limit", aplib_container(3, three), 2, "OutputTooLarge { unpacked: 3, limit: 2 }"},
      {"declared equal to the limit", aplib_container(3, three), 3, "=414243"},
      // Stream positions count from the stream, not the header.
      {"error inside a headered stream", aplib_container(5, from_hex("41")), kDefaultDepackLimit,
       "CorruptInput { offset: 1, detail: \"unexpected end of bitstream\" }"},
      {"magic and 7 bytes", from_hex("41503031 00000003 000000"), kDefaultDepackLimit,
       "HeaderTooShort { need: 12, got: 11 }"},
      {"empty input", {}, kDefaultDepackLimit, "="},
      // Too short to hold a magic: a bare stream, whose tag bits ask for
      // an offset byte that is not there.
      {"three bytes AP0", from_hex("415030"), kDefaultDepackLimit,
       "CorruptInput { offset: 3, detail: \"unexpected EOF reading offset low byte\" }"},
      {"bare stream", three, kDefaultDepackLimit, "=414243"},
      {"bare stream over the limit", three, 2, "OutputTooLarge { unpacked: 3, limit: 2 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_aplib(c.input, c.limit)), c.expected) << c.name;
  EXPECT_EQ(text(depack_aplib(aplib_container(3, three))), "=414243");
}

std::string aplib_copy_text(const PackResult<void>& r) { return r ? "ok" : r.error().debug(); }

TEST(AplibDecode, CopyMatch) {
  auto made = decoder_output_new(0, 6);
  ASSERT_TRUE(made);
  DecoderOutput out = std::move(*made);
  ASSERT_TRUE(decoder_output_push(out, 0x41));
  ASSERT_TRUE(decoder_output_push(out, 0x42));
  EXPECT_EQ(aplib_copy_text(aplib_copy_match(out, 3, 1, 9)),
            "CorruptInput { offset: 9, detail: \"invalid match offset 3 with dst len 2\" }");
  EXPECT_EQ(aplib_copy_text(aplib_copy_match(out, 0, 1, 9)),
            "CorruptInput { offset: 9, detail: \"invalid match offset 0 with dst len 2\" }");
  ASSERT_TRUE(aplib_copy_match(out, 2, 3, 9));
  EXPECT_EQ(text(ByteVec(out.bytes().begin(), out.bytes().end())), "=4142414241");
  // The limit stops the copy at the first byte beyond it.
  EXPECT_EQ(aplib_copy_text(aplib_copy_match(out, 1, 2, 9)),
            "OutputTooLarge { unpacked: 7, limit: 6 }");
  EXPECT_EQ(out.size(), 6u);
}

// The version reads the data container and a packed program's data
// segment, holding each to the caller's limit.
TEST(AplibDecode, ThroughTheVersion) {
  const ByteVec container = aplib_container(3, AplibStreamWriter(0x41).literal(0x42).literal(0x43).end());
  ByteVec program(28 + 510, 0);
  program[0] = 0x60;
  program[1] = 0x1A;
  testing::put_be32(program, 2, 510);
  testing::put_be32(program, 6, static_cast<std::uint32_t>(container.size()));
  program.insert(program.end(), container.begin(), container.end());
  const PackerVersion* v = lookup_packer_version("aplib")->version;
  for (const ByteVec& in : {container, program}) {
    EXPECT_EQ(text(v->depack(in)), "=414243");
    EXPECT_EQ(text(v->depack_limited(in, 2)), "OutputTooLarge { unpacked: 3, limit: 2 }");
    EXPECT_EQ(text(unpack_with_format(in, "aplib", UnpackSettings{})), "=414243");
  }
  EXPECT_EQ(text(unpack_with_format(container, std::nullopt, UnpackSettings{})), "=414243");
}

// A header that declares 4 GiB is refused by each decoder before it
// reserves anything, with the default limit or the one given.
TEST(HeaderCodecLimits, DeclaredFourGigabytes) {
  const ByteVec abspack = from_hex("41425350 FFFFFFFF 00000002 FF41");
  const ByteVec bbc = from_hex("42424321 FFFFFFFF 00000002 2080");
  const ByteVec aplib = from_hex("41503031 FFFFFFFF 00000003 41C000");
  struct Case {
    std::string_view name;
    PackResult<ByteVec> result;
    std::string expected;
  };
  const Case cases[] = {
      {"abspack", depack_abspack(abspack), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
      {"abspack, limit given", depack_abspack(abspack, 100), "OutputTooLarge { unpacked: 4294967295, limit: 100 }"},
      {"bbc", depack_bbc(bbc), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
      {"bbc, limit given", depack_bbc(bbc, 100), "OutputTooLarge { unpacked: 4294967295, limit: 100 }"},
      {"aplib", depack_aplib(aplib), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
      {"aplib, limit given", depack_aplib(aplib, 100), "OutputTooLarge { unpacked: 4294967295, limit: 100 }"},
      {"aplib stream", depack_aplib_stream(ByteSpan(aplib).subspan(12), 0xFFFFFFFF),
       "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.result), c.expected) << c.name;
  // The version's unlimited depack is held to the default limit too.
  const std::pair<std::string_view, ByteVec> versions[] = {{"abspack", abspack}, {"bbc", bbc}, {"aplib", aplib}};
  for (const auto& [family, input] : versions) {
    EXPECT_EQ(text(lookup_packer_version(family)->version->depack(input)),
              "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }")
        << family;
  }
}

}  // namespace
}  // namespace vq::pack
