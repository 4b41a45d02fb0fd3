// The Compress codec and its packed programs: the encoder's exact bytes on
// small inputs, the decoder's three call forms on streams laid out code by
// code here, round trips, and the real tool both ways (ncompress writes
// streams that must decode byte for byte; it and gzip must read ours).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/compress.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/version_blocks.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::text;

// A stream written code by code: each code with its own width, least
// significant bit first; `align` pads to the end of the group of eight
// codes of `width` bits that the last code belongs to.
struct ZCodes {
  ByteVec bytes;
  std::uint64_t bits = 0;
  std::uint64_t group_start = 0;  // in bits

  explicit ZCodes(std::uint8_t flags) : bytes{0x1F, 0x9D, flags}, bits(24), group_start(24) {}
  ZCodes& put(std::uint32_t code, unsigned width) {
    for (unsigned i = 0; i < width; ++i, ++bits) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((code >> i) & 1u) bytes.back() |= static_cast<std::uint8_t>(1u << (bits % 8));
    }
    return *this;
  }
  ZCodes& align(unsigned width) {
    const std::uint64_t group = 8 * std::uint64_t{width};
    const std::uint64_t used = (bits - group_start) % group;
    if (used != 0) {
      const std::uint64_t pad = group - used;
      bits += pad;
      bytes.resize((bits + 7) / 8, 0);
    }
    group_start = bits;
    return *this;
  }
};

ByteVec z_random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  ByteVec out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

ByteVec z_unpack(ByteSpan stream) {
  auto out = depack_compress(stream, std::nullopt, false);
  EXPECT_TRUE(out) << out.error().debug();
  return out ? *out : ByteVec{};
}

TEST(CompressEncode, SmallInputsAndTheWidthOption) {
  struct Case {
    const char* name;
    ByteVec input;
    std::uint8_t max_bits;
    const char* expected;
  };
  const Case cases[] = {
      {"empty", {}, 16, "=1F9D90"},
      {"one byte: a 9-bit code and the flushed byte", {0x61}, 16, "=1F9D906100"},
      {"option 0 is 9", {0x61}, 0, "=1F9D896100"},
      {"option 9", {0x61}, 9, "=1F9D896100"},
      {"option 20 is 16", {0x61}, 20, "=1F9D906100"},
      {"option 12", {}, 12, "=1F9D8C"},
      // a, b, then the entry 257 ("ab"): 61, 62 and 101 in three 9-bit codes.
      {"a repeated pair", testing::bytes("abab"), 16, "=1F9D9061C40404"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_compress(c.input, c.max_bits)), c.expected) << c.name;
}

// The bytes 0..255 and 0 again make 257 codes with no entry used: the
// first 256 are 9 bits wide, the one written once the next free code has
// passed 511 is 10 bits wide, and nothing is padded because the 256 codes
// fill 32 groups exactly.
TEST(CompressEncode, WidthGrowsAfterTheTableReaches512) {
  ByteVec input(256);
  for (unsigned i = 0; i < 256; ++i) input[i] = static_cast<std::uint8_t>(i);
  input.push_back(0);
  ZCodes expected(0x90);
  for (unsigned i = 0; i < 256; ++i) expected.put(i, 9);
  expected.put(0, 10);
  const auto packed = pack_compress(input, 16);
  ASSERT_TRUE(packed);
  EXPECT_EQ(text(packed), text(expected.bytes));
  EXPECT_EQ(z_unpack(*packed), input);

  // With max_bits 9 the width stays: the table is full at 512 codes.
  ZCodes narrow(0x89);
  for (unsigned i = 0; i < 256; ++i) narrow.put(i, 9);
  narrow.put(0, 9);
  EXPECT_EQ(text(pack_compress(input, 9)), text(narrow.bytes));
}

TEST(CompressDecode, WidthTableAndClearRules) {
  std::string letters;
  for (unsigned i = 0; i < 300; ++i) letters += static_cast<char>('a' + i % 26);
  // 256 codes of single letters: the decoder makes the entries 257 to 511
  // (entry 255 + k after the k-th code), so the code after them is 10 bits.
  ZCodes wide(0x90);
  for (unsigned i = 0; i < 256; ++i) wide.put(static_cast<std::uint8_t>(letters[i]), 9);
  wide.put(257, 10);  // "ab", entry 257
  EXPECT_EQ(text(depack_compress(wide.bytes, std::nullopt, false)),
            text(testing::bytes(letters.substr(0, 256) + "ab")));

  // max_bits 9: 300 codes stay 9 bits; entry 511 (made after the 256th
  // code) is the table's last, so the codes after it add nothing.
  ZCodes narrow(0x89);
  for (unsigned i = 0; i < 300; ++i) narrow.put(static_cast<std::uint8_t>(letters[i]), 9);
  narrow.put(511, 9);  // letters[254] letters[255]
  EXPECT_EQ(text(depack_compress(narrow.bytes, std::nullopt, false)),
            text(testing::bytes(letters + letters.substr(254, 2))));
  // A code that the table has not got yet is refused.
  ZCodes beyond(0x8A);
  for (unsigned i = 0; i < 10; ++i) beyond.put(static_cast<std::uint8_t>(letters[i]), 9);
  beyond.put(267, 9);  // the next free code is 266
  EXPECT_EQ(text(depack_compress(beyond.bytes, std::nullopt, false)),
            "CorruptInput { offset: 13, detail: \"corrupt LZW code exceeds table\" }");

  // A clear code ends its group: the next code starts a fresh 9-bit group
  // and stands for itself; the table starts again at 257.
  ZCodes cleared(0x90);
  cleared.put('x', 9).put('y', 9).put(257, 9).put(256, 9).align(9);
  cleared.put('p', 9).put('q', 9).put(257, 9);
  EXPECT_EQ(text(depack_compress(cleared.bytes, std::nullopt, false)), text(testing::bytes("xyxypqpq")));
  // Without block mode 256 is an entry like any other.
  ZCodes plain(0x10);
  plain.put('x', 9).put('y', 9).put(256, 9);
  EXPECT_EQ(text(depack_compress(plain.bytes, std::nullopt, false)), text(testing::bytes("xyxy")));
  // The code not in the table yet: the previous string and its first byte.
  ZCodes repeat(0x90);
  repeat.put('z', 9).put(257, 9);
  EXPECT_EQ(text(depack_compress(repeat.bytes, std::nullopt, false)), text(testing::bytes("zzz")));
}

TEST(CompressDecode, EdgesAndFailures) {
  struct Case {
    const char* name;
    ByteVec stream;
    std::optional<std::uint64_t> expected;
    bool strict;
    const char* result;
  };
  ZCodes one(0x90);
  one.put('a', 9);
  ZCodes two(0x90);
  two.put('a', 9).put('b', 9);
  ByteVec two_and_ones = two.bytes;
  two_and_ones.back() |= 0xFC;  // 6 trailing bits, all set: no third code
  ZCodes cleared(0x90);
  cleared.put(256, 9).put('a', 9);
  ZCodes clear_then_wide(0x90);
  clear_then_wide.put('a', 9).put(256, 9).align(9).put(300, 9);
  ZCodes wide_first(0x10);
  wide_first.put(256, 9);
  const Case cases[] = {
      {"two bytes", from_hex("1F9D"), std::nullopt, false, "HeaderTooShort { need: 3, got: 2 }"},
      {"wrong magic", from_hex("1F9E90"), std::nullopt, false, "MagicMismatch { offset: 0 }"},
      {"max_bits 8", from_hex("1F9D88 6100"), std::nullopt, false,
       "CorruptInput { offset: 2, detail: \"invalid max_bits in header (must be 9..16)\" }"},
      {"max_bits 17", from_hex("1F9D91 6100"), std::nullopt, false,
       "CorruptInput { offset: 2, detail: \"invalid max_bits in header (must be 9..16)\" }"},
      {"header alone", from_hex("1F9D90"), std::nullopt, false, "="},
      {"one code byte", from_hex("1F9D90 61"), std::nullopt, false, "="},
      {"trailing bits short of a code", two_and_ones, std::nullopt, false, "=6162"},
      {"leading clear", cleared.bytes, std::nullopt, false, "="},
      {"leading clear, strict", cleared.bytes, 1, true,
       "CorruptInput { offset: 2, detail: \"stream ended before the declared output length\" }"},
      {"first code 256 without block mode", wide_first.bytes, std::nullopt, false,
       "CorruptInput { offset: 2, detail: \"initial LZW code out of bounds\" }"},
      {"a code of 256 or more after a clear", clear_then_wide.bytes, std::nullopt, false,
       "CorruptInput { offset: 11, detail: \"initial LZW code out of bounds\" }"},
      {"limit 0", one.bytes, 0, false, "OutputTooLarge { unpacked: 1, limit: 0 }"},
      {"length 0, strict", one.bytes, 0, true, "="},
      {"limit reached exactly", two.bytes, 2, false, "=6162"},
      {"one byte past the limit", two.bytes, 1, false, "OutputTooLarge { unpacked: 2, limit: 1 }"},
      {"strict stops at the length", two.bytes, 1, true, "=61"},
      {"strict and short", two.bytes, 3, true,
       "CorruptInput { offset: 3, detail: \"stream ended before the declared output length\" }"},
      {"strict, empty stream", from_hex("1F9D90"), 1, true,
       "CorruptInput { offset: 0, detail: \"stream ended before the declared output length\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_compress(c.stream, c.expected, c.strict)), c.result) << c.name;
  }
}

// A string stopped by the limit in the middle: strict keeps what fits,
// the limit form refuses the whole stream.
TEST(CompressDecode, LimitInsideAString) {
  ZCodes s(0x90);
  s.put('a', 9).put('b', 9).put(257, 9);  // "ab" "ab": 4 bytes
  EXPECT_EQ(text(depack_compress(s.bytes, 3, true)), "=616261");
  EXPECT_EQ(text(depack_compress(s.bytes, 3, false)), "OutputTooLarge { unpacked: 4, limit: 3 }");
  EXPECT_EQ(text(depack_compress(s.bytes, 4, false)), "=61626162");
}

TEST(CompressCodec, RoundTrips) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"zeros", ByteVec(200000, 0)},
      {"random", z_random(70000, 7)},
      {"test_C1.raw", corpus},
  };
  for (const auto& [name, input] : inputs) {
    for (const std::uint8_t bits : {std::uint8_t{9}, std::uint8_t{10}, std::uint8_t{12}, std::uint8_t{13}, std::uint8_t{16}}) {
      const auto packed = pack_compress(input, bits);
      ASSERT_TRUE(packed) << name;
      EXPECT_TRUE(z_unpack(*packed) == input) << name << " -b" << int{bits};
    }
  }
}

// The version's depack without a limit decodes to the default limit and
// no further: a stream of zeros that expands past 64 MiB is refused.
TEST(CompressCodec, DefaultLimitWithoutALength) {
  const ByteVec zeros(kDefaultDepackLimit + 1, 0);
  const auto packed = pack_compress(zeros, 16);
  ASSERT_TRUE(packed);
  EXPECT_LT(packed->size(), 100000u);
  const PackerVersion* v = lookup_packer_version("compress")->version;
  EXPECT_EQ(text(v->depack(*packed)), "OutputTooLarge { unpacked: 67108865, limit: 67108864 }");

  // Through the depack entry no length is declared: the stream decodes
  // bounded by the limit in force and fails only when it really passes it.
  const auto small = pack_compress(ByteVec(5000, 0x55), 16);
  ASSERT_TRUE(small);
  const auto unpack = [&](std::uint64_t limit) {
    UnpackSettings settings;
    settings.max_output = limit;
    return depack_entry(*small, settings, *v);
  };
  EXPECT_EQ(unpack(5000).value_or(ByteVec{}), ByteVec(5000, 0x55));
  EXPECT_EQ(text(unpack(4999)), "OutputTooLarge { unpacked: 5000, limit: 4999 }");

  // The chain that --unpack runs finds the stream and unpacks it whole.
  const auto chain = unpack_recursive(*small, UnpackSettings{}, ChainLimits{});
  ASSERT_TRUE(chain) << chain.error().debug();
  EXPECT_EQ(chain->data, ByteVec(5000, 0x55));
  ASSERT_EQ(chain->layers.size(), 1u);
  EXPECT_EQ(chain->layers[0].family, "compress");
}

// ncompress at every width from 10 bits writes streams that decode byte
// for byte (its 9-bit streams past a full table it cannot read back
// itself); it and gzip read ours back at every width.
TEST(CompressOracle, RealToolBothWays) {
  VQ_REQUIRE_TOOL("compress");
  VQ_REQUIRE_TOOL("gzip");
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  ::vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  using ::vq::testing::shell_quote;
  const auto raw = dir / "in.raw";
  const ByteVec head(corpus.begin(), corpus.begin() + 200);
  const auto head_path = dir / "head.raw";
  ASSERT_TRUE(::vq::testing::write_file(raw, corpus));
  ASSERT_TRUE(::vq::testing::write_file(head_path, head));
  int decoded = 0;
  for (int bits = 10; bits <= 16; ++bits) {
    const auto z = ::vq::testing::shell_output(fmt::format("compress -c -b{} < {}", bits, shell_quote(raw.string())));
    ASSERT_TRUE(z) << bits;
    EXPECT_TRUE(z_unpack(*z) == corpus) << "-b" << bits;
    ++decoded;
  }
  EXPECT_EQ(decoded, 7);
  int read_back = 0;
  for (int bits = 9; bits <= 16; ++bits) {
    // At 9 bits both tools widen the codes once the table is full, so only
    // a stream that never fills it is theirs to read.
    const ByteVec& input = bits == 9 ? head : corpus;
    const auto packed = pack_compress(input, static_cast<std::uint8_t>(bits));
    ASSERT_TRUE(packed);
    const auto zpath = dir / fmt::format("ours{}.Z", bits);
    ASSERT_TRUE(::vq::testing::write_file(zpath, *packed));
    for (const char* tool : {"compress -dc", "gzip -dc"}) {
      const auto back = ::vq::testing::shell_output(fmt::format("{} < {}", tool, shell_quote(zpath.string())));
      ASSERT_TRUE(back) << tool << " -b" << bits;
      EXPECT_TRUE(*back == input) << tool << " -b" << bits << ": " << back->size() << " bytes";
    }
    ++read_back;
  }
  EXPECT_EQ(read_back, 8);
}

// A small program to pack: header, text, data, no symbols, a relocation.
ByteVec z_program(std::uint32_t text_len, std::uint32_t bss) {
  ByteVec p(28 + text_len + 4, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  testing::put_be32(p, 2, text_len);
  testing::put_be32(p, 10, bss);
  for (std::size_t i = 28; i < 28 + text_len; ++i) p[i] = static_cast<std::uint8_t>(i * 7);
  testing::put_be32(p, 28 + text_len, 0);
  return p;
}

TEST(CompressProgram, PackedProgramLayout) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const auto stub = compress_prg_stub();
  ASSERT_TRUE(stub);
  ASSERT_EQ(stub->size(), 684u);
  const auto packed = pack_compress_prg(minimal, CompressOptions{PackMode::prg, 12});
  ASSERT_TRUE(packed) << packed.error().debug();
  const auto h = parse_prg_header(*packed);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->text_len, 656u);
  const auto stream = pack_compress(minimal, 12);
  ASSERT_TRUE(stream);
  EXPECT_EQ(h->data_len, (stream->size() + 1) / 2 * 2);
  const auto in = parse_prg_header(minimal);
  ASSERT_TRUE(in);
  EXPECT_EQ(h->bss_len, (in->bss_len + 1) / 2 * 2 + 1024);
  EXPECT_EQ(*bytes_read_be_u32(*packed, 680), minimal.size());
  EXPECT_TRUE(std::equal(stub->begin() + 28, stub->begin() + 680, packed->begin() + 28));
  EXPECT_TRUE(std::equal(stream->begin(), stream->end(), packed->begin() + 684));

  EXPECT_TRUE(is_compress_prg(*packed));
  EXPECT_EQ(testing::meta_text(identify_compress_prg(*packed, "2_6_1")),
            fmt::format("2_6_1 packed {} unpacked {} header 687 prg", h->data_len - 3, minimal.size()));
  EXPECT_EQ(depack_compress_prg(*packed).value_or(ByteVec{}), minimal);
  const PackerVersion* v = lookup_packer_version("compress")->version;
  EXPECT_EQ(v->depack(*packed).value_or(ByteVec{}), minimal);
  const auto again = v->pack(minimal, PackSettings{std::nullopt, CompressOptions{PackMode::prg, 12}, false});
  EXPECT_EQ(again.value_or(ByteVec{}), *packed);
}

TEST(CompressProgram, RecognitionAndFailures) {
  const auto stream = pack_compress(z_program(40, 0), 16);
  ASSERT_TRUE(stream);
  // A program of the older 640-byte loader is recognised as well.
  const auto built = [&](std::uint32_t text_len, std::uint32_t declared) {
    ByteVec p(28 + text_len, 0);
    p[0] = 0x60;
    p[1] = 0x1A;
    testing::put_be32(p, 2, text_len);
    testing::put_be32(p, 6, static_cast<std::uint32_t>(stream->size()));
    testing::put_be32(p, 24 + text_len, declared);
    p.insert(p.end(), stream->begin(), stream->end());
    p.resize(p.size() + 4, 0);
    return p;
  };
  const ByteVec input = z_program(40, 0);
  for (std::uint32_t text_len : {640u, 656u}) {
    const ByteVec p = built(text_len, static_cast<std::uint32_t>(input.size()));
    EXPECT_TRUE(is_compress_prg(p)) << text_len;
    EXPECT_EQ(depack_compress_prg(p).value_or(ByteVec{}), input) << text_len;
  }
  EXPECT_FALSE(is_compress_prg(built(648, 72)));

  struct Case {
    const char* name;
    PackResult<ByteVec> result;
    const char* expected;
  };
  const PackerVersion* v = lookup_packer_version("compress")->version;
  UnpackSettings settings;
  const Case cases[] = {
      {"declared 0xFFFFFFFF", depack_compress_prg(built(656, 0xFFFFFFFF)),
       "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
      {"declared 0xFFFFFFFF, the entry", depack_entry(built(656, 0xFFFFFFFF), settings, *v),
       "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
      {"declared above the given limit", depack_compress_prg(built(656, 73), 72),
       "OutputTooLarge { unpacked: 73, limit: 72 }"},
      {"declared less", depack_compress_prg(built(656, 10)), "=601A0000002800000000"},
      {"not a packed program", depack_compress_prg(input), "UnknownFormat"},
      {"too short for a header", depack_compress_prg(from_hex("601A")), "UnknownFormat"},
      {"pack a non-program", pack_compress_prg(*stream, CompressOptions{PackMode::prg, 16}),
       "InvalidOptions { id: \"compress\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.result), c.expected) << c.name;
  EXPECT_EQ(identify_compress_prg(input, "2_6_1").error(), PackError(UnknownFormat{}));
  // The stream runs to the file's end (the relocation word's zeros too).
  EXPECT_EQ(text(depack_compress_prg(built(656, 200))),
            fmt::format("CorruptInput {{ offset: {}, detail: \"stream ended before the declared output length\" }}",
                        stream->size() + 1));

  // The relocation gate and the builder's 32-bit checks pass through.
  ByteVec unterminated = z_program(40, 0);
  testing::put_be32(unterminated, 68, 8);
  unterminated.insert(unterminated.end(), {2, 2, 2});
  const auto refused = pack_compress_prg(unterminated, CompressOptions{PackMode::prg, 16});
  EXPECT_EQ(text(refused),
            "PackFailed { detail: \"PRG self-extractor requires a 0x00-terminated relocation table\" }");
}

}  // namespace
}  // namespace vq::pack
