#include <gtest/gtest.h>

#include <sys/mman.h>

#include <string>
#include <vector>

#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/nrv.hpp"
#include "vq/pack/packers/stonecracker.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::hits_text;
using testing::meta_text;
using testing::text;

// Writes an NRV stream: a bit byte is placed where its first bit is needed,
// and data bytes go wherever the token needs them.
class NrvStream {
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
  void gamma(std::uint32_t g) {
    int top = 31;
    while (((g >> top) & 1) == 0) --top;
    for (int i = top - 1; i >= 0; --i) {
      bit((g >> i) & 1);
      bit(i > 0 ? 1 : 0);
    }
  }
  ByteVec out;

 private:
  std::size_t at_ = 0;
  unsigned used_ = 8;
};

ByteVec block(std::string_view magic, std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec b = testing::bytes(magic);
  b.resize(12);
  testing::put_be32(b, 4, unpacked);
  testing::put_be32(b, 8, static_cast<std::uint32_t>(stream.size() + 12));
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

TEST(NrvCodec, DecodesTheThreeLengthCodes) {
  struct Case {
    NrvCoder coder;
    std::string_view stream;
    std::uint64_t unpacked;
    std::string expect;
  };
  const Case cases[] = {
      {NrvCoder::n2b, "4C41", 5, "=4141414141"},          // repeat offset 1, length bits 11
      {NrvCoder::n2b, "34414201", 5, "=4142414241"},      // gamma 3 and offset byte 01: offset 2
      {NrvCoder::n2d, "4041", 5, "=4141414141"},          // 00 and gamma 2: length 4
      {NrvCoder::n2d, "32414201", 5, "=4142414241"},
      {NrvCoder::n2e, "4241", 5, "=4141414141"},          // 001: length 4
      {NrvCoder::n2e, "32414201", 5, "=4142414241"},
      {NrvCoder::n2b, "", 0, "="},
      {NrvCoder::n2b, "00", 2, "CorruptInput { offset: 1, detail: \"unexpected EOF in NRV bytestream\" }"},
      {NrvCoder::n2b, "", 2, "CorruptInput { offset: 0, detail: \"unexpected EOF in NRV bitstream\" }"},
      // One literal, then gamma 3 and offset byte 04: offset 5.
      {NrvCoder::n2b, "6041 04", 5, "CorruptInput { offset: 3, detail: \"invalid match offset 5 (out len 1)\" }"},
      {NrvCoder::n2d, "6041 04", 5, "CorruptInput { offset: 0, detail: \"invalid match offset 5 (out len 1)\" }"},
      // Five bytes made; the bit byte's last bits start a literal without its byte.
      {NrvCoder::n2b, "4C41", 9, "CorruptInput { offset: 2, detail: \"unexpected EOF in NRV bytestream\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_nrv(c.coder, from_hex(c.stream), c.unpacked, 100)), c.expect)
        << nrv_version_text(c.coder) << " " << c.stream;
  }
  EXPECT_EQ(text(depack_nrv(NrvCoder::n2b, from_hex("4C41"), 5, 4)), "OutputTooLarge { unpacked: 5, limit: 4 }");
}

// A gamma code of 32 significant bits is a value (here an offset far past
// the output); one more bit is damage.
TEST(NrvCodec, GammaCodesStopAt32Bits) {
  for (const int value_bits : {31, 32}) {
    SCOPED_TRACE(value_bits);
    NrvStream s;
    s.bit(0);
    s.byte(0x41);
    s.bit(1);
    for (int k = 0; k < value_bits; ++k) {
      s.bit(1);
      s.bit(k + 1 < value_bits ? 1 : 0);
    }
    s.byte(0);
    const auto out = depack_nrv(NrvCoder::n2b, s.out, 5, 100);
    ASSERT_FALSE(out);
    const auto* e = out.error().as<CorruptInput>();
    ASSERT_NE(e, nullptr) << out.error().debug();
    EXPECT_EQ(e->detail.starts_with("invalid match offset"), value_bits == 31) << e->detail;
    EXPECT_EQ(e->detail == "nrv gamma code overflow", value_bits == 32) << e->detail;
  }
}

// A match more than 3328 bytes back is one byte longer than its code.
TEST(NrvCodec, FarMatchesGainAByte) {
  for (const auto& [offset, g, low] : {std::tuple{3329u, 16u, 0u}, std::tuple{3328u, 15u, 255u}}) {
    NrvStream s;
    for (std::uint32_t i = 0; i < 3329; ++i) {
      s.bit(0);
      s.byte(static_cast<std::uint8_t>(i * 13));
    }
    s.bit(1);
    s.gamma(g);
    s.byte(static_cast<std::uint8_t>(low));
    s.bit(0);  // length bits 01: two bytes
    s.bit(1);
    const auto out = depack_nrv(NrvCoder::n2b, s.out, 3332, 4000);
    if (offset == 3329) {
      ASSERT_TRUE(out) << out.error().debug();
      EXPECT_EQ((*out)[3329], (*out)[0]);
      EXPECT_EQ((*out)[3331], (*out)[2]);
    } else {
      // Two bytes copied, one still wanted: the stream has no more tokens.
      ASSERT_FALSE(out);
      const auto* e = out.error().as<CorruptInput>();
      ASSERT_NE(e, nullptr) << out.error().debug();
      EXPECT_TRUE(e->detail.starts_with("unexpected EOF in NRV")) << e->detail;
    }
  }
}

TEST(NrvCodec, PacksTheDocumentedStreams) {
  const ByteVec abab = from_hex("4142414241424142");
  const ByteVec tens(10, 0x41);
  struct Case {
    NrvCoder coder;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      // Two literals, offset 2 as gamma 3 and byte 01, length 6.
      {NrvCoder::n2b, abab, "=3141420100"},
      {NrvCoder::n2d, abab, "=3041420180"},
      {NrvCoder::n2e, abab, "=3041420180"},
      {NrvCoder::n2b, {0x41}, "=0041"},
      {NrvCoder::n2e, {0x41}, "=0041"},
      // A literal and a match of 9 with the repeat code: the last offset starts at 1.
      {NrvCoder::n2b, tens, "=434100"},
      {NrvCoder::n2d, tens, "=434180"},
      {NrvCoder::n2e, tens, "=414180"},
      {NrvCoder::n2b, {}, "="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(pack_nrv(c.coder, c.input, 5)), c.expect) << nrv_version_text(c.coder) << " " << text(c.input);
  }
  EXPECT_EQ(text(pack_with_format("nrv", abab, {})), "=4E525642" "00000008" "00000011" "3141420100");
  EXPECT_EQ(text(pack_with_format("nrv@2d", {}, {})), "=4E525644" "00000000" "0000000C");
}

// Text with repeats near and beyond 3328 bytes back: every coder at every
// chain depth packs it to something its decoder reads back.
TEST(NrvCodec, RoundTripsAtEveryDepth) {
  ByteVec data;
  std::uint32_t x = 12345;
  for (int i = 0; i < 6000; ++i) {
    x = x * 1103515245u + 12345u;
    data.push_back(static_cast<std::uint8_t>('a' + (x >> 16) % 7));
  }
  const ByteVec chunk(data.begin() + 100, data.begin() + 400);
  data.insert(data.end(), chunk.begin(), chunk.end());  // about 5,700 bytes back
  data.insert(data.end(), 3, 0x7F);
  data.insert(data.end(), data.begin() + 2000, data.begin() + 2003);  // a far triple
  for (NrvCoder coder : {NrvCoder::n2b, NrvCoder::n2d, NrvCoder::n2e}) {
    for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{5}, std::uint8_t{9}}) {
      const auto packed = pack_nrv(coder, data, level);
      ASSERT_TRUE(packed);
      EXPECT_LT(packed->size(), data.size() * 3 / 4) << nrv_version_text(coder) << " " << int{level};
      EXPECT_TRUE(depack_nrv(coder, *packed, data.size(), data.size()) == data)
          << nrv_version_text(coder) << " " << int{level};
    }
    const std::string format = fmt::format("nrv@{}", nrv_version_text(coder));
    const auto r = testing::round_trip(format, data, data);
    EXPECT_EQ(r.error, "") << format;
    EXPECT_TRUE(r.same) << format;
  }
}

// A program of `len` bytes with the magic at the block offset of its coder.
ByteVec nrv_program(std::size_t len, std::size_t at, std::string_view magic, std::uint32_t unpacked,
                    const ByteVec& stream) {
  ByteVec p(at, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  const ByteVec b = block(magic, unpacked, stream);
  p.insert(p.end(), b.begin(), b.end());
  p.resize(std::max(len, p.size()), 0);
  return p;
}

ByteVec first_bytes(ByteVec v, std::size_t n) {
  v.resize(n);
  return v;
}

TEST(NrvVersions, DetectIdentifyDepack) {
  const ByteVec abab = from_hex("34414201");
  struct Case {
    std::string_view name;
    std::string_view format;
    ByteVec input;
    std::string hits;
    std::string identify;
    std::string depack;
  };
  const Case cases[] = {
      {"2b block", "nrv", block("NRVB", 5, abab), "nrv@2b 0 0", "2b packed 16 unpacked 5 header 12", "=4142414241"},
      // The coder of the block's magic reads it, whichever version was
      // named: the 2b coder would read this 2d stream as other bytes.
      {"NRVD as 2b", "nrv@2b", block("NRVD", 5, from_hex("4041")), "nrv@2d 0 0", "2b packed 14 unpacked 5 header 12",
       "=4141414141"},
      {"NRVD as 2d", "nrv@nrv2d", block("NRVD", 5, from_hex("4041")), "nrv@2d 0 0", "2d packed 14 unpacked 5 header 12",
       "=4141414141"},
      {"10-byte NRVE", "nrv@2e", from_hex("4E525645 00000005 0000"), "nrv@2b 0 0", "HeaderTooShort { need: 12, got: 10 }",
       "HeaderTooShort { need: 12, got: 10 }"},
      {"three bytes", "nrv", from_hex("4E5256"), "", "HeaderTooShort { need: 12, got: 3 }",
       "HeaderTooShort { need: 12, got: 3 }"},
      {"other magic", "nrv", from_hex("4E525641 00000005 00000010"), "", "MagicMismatch { offset: 0 }",
       "MagicMismatch { offset: 0 }"},
      // A program is decoded by the coder of its own magic.
      {"2d program", "nrv@2b", nrv_program(0, 396, "NRVD", 5, from_hex("4041")), "nrv@2d 0 0",
       "2d packed 14 unpacked 5 header 408 prg", "=4141414141"},
      {"2e program", "nrv", nrv_program(0, 406, "NRVE", 5, from_hex("4241")), "nrv@2e 0 0",
       "2e packed 14 unpacked 5 header 418 prg", "=4141414141"},
      // 405 bytes with "NRVB" at 394: no program, and no block at 0.
      {"405-byte program", "nrv", first_bytes(nrv_program(0, 394, "NRVB", 5, abab), 405),
       "", "MagicMismatch { offset: 0 }", "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hits_text(detect_nrv(c.input)), c.hits) << c.name;
    EXPECT_EQ(meta_text(identify_with_format(c.format, c.input)), c.identify) << c.name;
    EXPECT_EQ(text(unpack_with_format(c.input, c.format, UnpackSettings{})), c.depack) << c.name;
  }
  EXPECT_EQ(text(unpack_with_format(block("NRVB", 5, abab), "nrv", UnpackSettings{4, {}, false})),
            "OutputTooLarge { unpacked: 5, limit: 4 }");
  EXPECT_EQ(text(pack_with_format("nrv", abab, PackSettings{std::nullopt, NoOptions{}, true})),
            "InvalidOptions { id: \"2b\", detail: \"optimal parsing is not supported for this codec / mode\" }");
}

// Between a repeat and its source stand twenty pairs that match two bytes
// only: 8 chain entries (level 1) stop short of the source, 128 (level 9)
// reach it. The level of the family's options is the encoder's.
TEST(NrvCodec, LevelReachesTheEncoder) {
  ByteVec data = testing::bytes("ABCDEFGHIJKLMNOPQRST");
  for (int k = 0; k < 20; ++k) {
    data.push_back('A');
    data.push_back('B');
    data.push_back(static_cast<std::uint8_t>('a' + k));
  }
  data.insert(data.end(), data.begin(), data.begin() + 20);
  for (NrvCoder coder : {NrvCoder::n2b, NrvCoder::n2d, NrvCoder::n2e}) {
    const std::string format = fmt::format("nrv@{}", nrv_version_text(coder));
    std::vector<std::string> streams;
    for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{9}}) {
      SCOPED_TRACE(fmt::format("{} level {}", format, int{level}));
      const auto stream = pack_nrv(coder, data, level);
      ASSERT_TRUE(stream);
      const auto block = pack_with_format(format, data, PackSettings{std::nullopt, NrvOptions{.level = level}, false});
      ASSERT_TRUE(block) << block.error().debug();
      EXPECT_EQ(text(ByteVec(block->begin() + 12, block->end())), text(*stream));
      EXPECT_TRUE(unpack_with_format(*block, format, UnpackSettings{}) == data);
      streams.push_back(text(*stream));
    }
    EXPECT_NE(streams[0], streams[1]) << format;
  }
  // Another family's options: level 5, as `pack_nrv` at 5.
  EXPECT_EQ(text(pack_with_format("nrv", data, PackSettings{std::nullopt, RncOptions{}, false})),
            text(pack_nrv_block(NrvCoder::n2b, data, 5)));
}

// Each coder at levels 1, 5 and 9 on the corpus text, zeros, random
// bytes, one byte and nothing: the block reads back through the family.
TEST(NrvCodec, RoundTripsOnTheCorpusText) {
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"test_C1.raw", corpus_text},
      {"zeros", ByteVec(70000, 0)},
      {"random", testing::random_bytes(20000, 256, 7)},
      {"one byte", ByteVec{0x41}},
      {"empty", {}},
  };
  for (const auto& in : inputs) {
    for (NrvCoder coder : {NrvCoder::n2b, NrvCoder::n2d, NrvCoder::n2e}) {
      for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{5}, std::uint8_t{9}}) {
        const std::string format = fmt::format("nrv@{}", nrv_version_text(coder));
        const auto r = testing::round_trip(format, in.input, in.input,
                                           PackSettings{std::nullopt, NrvOptions{.level = level}, false});
        EXPECT_EQ(r.error, "") << in.name << " " << format << " " << int{level};
        EXPECT_TRUE(r.same) << in.name << " " << format << " " << int{level};
      }
    }
  }
}

// The program of each coder around a loader-sized block of the test's: the
// block at 394, 396 or 406 behind the footprint at 390, 392 or 402, found
// by detect and identify and unpacked to the input, on every program of
// the emulator tests.
TEST(NrvProgram, LayoutAndRoundTrips) {
  const std::vector<testing::CorpusProgram> corpus = testing::hatari_test_programs();
  if (corpus.empty()) {
    if (vq::testing::in_ci()) FAIL() << "no programs in the corpus's hatari-tests";
    GTEST_SKIP() << "no programs in the corpus's hatari-tests";
  }
  const struct {
    NrvCoder coder;
    std::size_t loader;
  } forms[] = {{NrvCoder::n2b, 394}, {NrvCoder::n2d, 396}, {NrvCoder::n2e, 406}};
  std::size_t programs = 0;
  for (const testing::CorpusProgram& p : corpus) {
    ++programs;
    for (const auto& f : forms) {
      const std::string name = fmt::format("{} {}", p.name, nrv_version_text(f.coder));
      const auto built = build_nrv_prg(testing::loader_sized_block(f.loader), p.bytes, f.coder, 5);
      ASSERT_TRUE(built) << name << ": " << text(built);
      const auto block = pack_nrv_block(f.coder, p.bytes, 5);
      ASSERT_TRUE(block);
      const auto footprint = prg_load_footprint(p.bytes);
      ASSERT_TRUE(footprint);
      const ByteSpan program(*built);
      const std::size_t even = block->size() + block->size() % 2;
      EXPECT_EQ(program.size(), f.loader + even + 4) << name;
      EXPECT_EQ(text(ByteVec(program.begin() + static_cast<std::ptrdiff_t>(f.loader),
                             program.begin() + static_cast<std::ptrdiff_t>(f.loader + block->size()))),
                text(*block))
          << name;
      EXPECT_EQ(testing::be32_at(program, 2), f.loader - 28) << name;
      EXPECT_EQ(testing::be32_at(program, 6), even) << name;
      EXPECT_EQ(testing::be32_at(program, f.loader - 4), *footprint) << name;
      EXPECT_EQ(nrv_prg_magic_at(program), (NrvPrgBlock{f.coder, f.loader})) << name;
      EXPECT_EQ(meta_text(identify_with_format("nrv", program)),
                fmt::format("{} packed {} unpacked {} header {} prg", nrv_version_text(f.coder),
                            program.size() - f.loader, p.bytes.size(), f.loader + 12))
          << name;
      for (const std::optional<std::string_view> format :
           {std::optional<std::string_view>("nrv"), std::optional<std::string_view>()}) {
        auto out = unpack_with_format(program, format, UnpackSettings{});
        EXPECT_TRUE(out && *out == p.bytes) << name << ": " << text(out).substr(0, 200);
      }
    }
  }
  EXPECT_EQ(programs, 18u);
  EXPECT_EQ(text(build_nrv_prg(testing::loader_sized_block(394), minimal_prg(64), NrvCoder::n2d, 5)),
            PackError(PackFailed{"internal: nrv 2d loader is not 396 bytes"}).debug());
}

// The program form through the version: the family's options or another
// family's prg mode pick it; it is built around the stored loader; a file that
// is no program is refused; optimal parsing is refused before anything else.
TEST(NrvProgram, PackSettings) {
  const ByteVec program = minimal_prg(200);
  const ByteVec data = testing::bytes("no program at all, only some text; some text");
  const std::string not_program =
      PackError(InvalidOptions{"nrv", "PRG pack requires a GEMDOS executable input"}).debug();
  for (NrvCoder coder : {NrvCoder::n2b, NrvCoder::n2d, NrvCoder::n2e}) {
    const std::string format = fmt::format("nrv@{}", nrv_version_text(coder));
    const auto loader = nrv_prg_stub(coder);
    ASSERT_TRUE(loader) << loader.error().debug();
    const std::string expected = text(build_nrv_prg(*loader, program, coder, 3));
    const PackSettings own{std::nullopt, NrvOptions{.mode = PackMode::prg, .level = 3}, false};
    EXPECT_EQ(text(pack_with_format(format, program, own)), expected) << format;
    const std::string at_5 = text(build_nrv_prg(*loader, program, coder, 5));
    EXPECT_EQ(text(pack_with_format(format, program, PackSettings{std::nullopt, RncOptions{PackMode::prg}, false})),
              at_5)
        << format;
    EXPECT_EQ(text(pack_with_format(format, data, own)), not_program) << format;
    EXPECT_EQ(text(pack_with_format(format, ByteVec(program.begin(), program.begin() + 27), own)), not_program)
        << format;
  }
}

// The block's two length words are 32-bit: a program of 4 GiB is refused
// with the data form's text, before the footprint or the loader is asked.
TEST(NrvProgram, InputBeyondTheLengthWords) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  auto* bytes = static_cast<std::uint8_t*>(region);
  bytes[0] = 0x60;
  bytes[1] = 0x1A;
  const ByteSpan huge(bytes, len);
  const std::string refused = PackError(PackFailed{"input is longer than the header's 32-bit length words"}).debug();
  EXPECT_EQ(text(build_nrv_prg(testing::loader_sized_block(394), huge, NrvCoder::n2b, 5)), refused);
  EXPECT_EQ(text(pack_nrv_block(NrvCoder::n2e, huge, 5)), refused);
  ::munmap(region, len);
}

ByteVec upx_container(std::uint32_t unpacked, std::uint32_t packed) {
  ByteVec c = from_hex("55505821 010E 0209");
  c.resize(32);
  testing::put_be32(c, 8, unpacked);
  testing::put_be32(c, 12, packed);
  c.resize(32 + packed, 0xAA);
  return c;
}

TEST(UpxVersions, DetectIdentifyAndRefusals) {
  const ByteVec c = upx_container(100, 4);
  EXPECT_EQ(hits_text(detect_upx(c)), "upx@1_0 0 0");
  EXPECT_EQ(hits_text(detect_upx(from_hex("55505821"))), "upx@1_0 0 0");
  EXPECT_EQ(hits_text(detect_upx(from_hex("555058"))), "");
  EXPECT_EQ(meta_text(identify_with_format("upx", c)), "1_0 packed 4 unpacked 100 header 32");
  EXPECT_EQ(identify_with_format("upx", c)->packer_metadata, PackerMetadata(UpxMetadata{100, 4, 0x0209}));
  EXPECT_EQ(meta_text(identify_with_format("upx@tos", from_hex("55505821 00"))), "HeaderTooShort { need: 32, got: 5 }");
  const PackerVersion* v = lookup_packer_version("upx")->version;
  EXPECT_EQ(text(v->depack_limited(c, 99)), "OutputTooLarge { unpacked: 100, limit: 99 }");
  EXPECT_EQ(text(v->depack(c)), "PackFailed { detail: \"internal: depack_upx_nrv2b is not available yet\" }");
  EXPECT_EQ(text(pack_with_format("upx", c, PackSettings{std::nullopt, UpxOptions{.mode = PackMode::prg}, false})),
            "PackNotSupported { id: \"upx@1_0\" }");
}

ByteVec sc_header(std::string_view magic, std::uint32_t unpacked, std::uint32_t total, std::size_t len) {
  ByteVec h = testing::bytes(magic);
  h.resize(std::max<std::size_t>(len, 16), 0);
  testing::put_be32(h, 4, unpacked);
  testing::put_be32(h, 8, total);
  testing::put_be32(h, 12, 0x1234);
  return h;
}

TEST(StonecrackerVersions, DetectAndIdentify) {
  ByteVec prg(478, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  const ByteVec inner = sc_header("S300", 50, 20, 20);
  prg.insert(prg.end(), inner.begin(), inner.end());
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string hits;
    std::string identify;  // under 4_04
  };
  const Case cases[] = {
      {"S404", sc_header("S404", 50, 20, 20), "stonecracker@4_04 0 0", "4_04 packed 4 unpacked 50 header 16"},
      {"S403", sc_header("S403", 50, 16, 16), "stonecracker@4_04 0 0", "4_03 packed 0 unpacked 50 header 16"},
      {"S401", sc_header("S401", 50, 16, 16), "stonecracker@4_04 0 0", "4_01 packed 0 unpacked 50 header 16"},
      {"S300", sc_header("S300", 50, 16, 16), "stonecracker@3_00 0 0", "3_00 packed 0 unpacked 50 header 16"},
      {"S299", sc_header("S299", 50, 16, 16), "stonecracker@3_00 0 0", "2_99 packed 0 unpacked 50 header 16"},
      {"S402", sc_header("S402", 50, 16, 16), "", "MagicMismatch { offset: 0 }"},
      {"total past the input", sc_header("S404", 50, 21, 20), "stonecracker@4_04 0 0",
       "CorruptInput { offset: 8, detail: \"StoneCracker total length outside the input\" }"},
      {"total under 16", sc_header("S404", 50, 15, 20), "stonecracker@4_04 0 0",
       "CorruptInput { offset: 8, detail: \"StoneCracker total length outside the input\" }"},
      {"short", from_hex("53343034 0000"), "stonecracker@4_04 0 0", "HeaderTooShort { need: 16, got: 6 }"},
      {"program", prg, "stonecracker@3_00 0 0", "3_00 packed 4 unpacked 50 header 494 prg"},
      {"493-byte program", ByteVec(prg.begin(), prg.begin() + 493), "", "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hits_text(detect_stonecracker(c.input)), c.hits) << c.name;
    EXPECT_EQ(meta_text(identify_with_format("stonecracker@4_04", c.input)), c.identify) << c.name;
  }
  EXPECT_EQ(identify_with_format("stonecracker", cases[0].input)->packer_metadata,
            PackerMetadata(StoneCrackerMetadata{50, 0x1234}));
}

TEST(StonecrackerVersions, FormatByteAndLimits) {
  const ByteVec data = testing::bytes("some data");
  struct Case {
    std::string_view format;
    PackSettings settings;
    std::string expect;
  };
  const Case cases[] = {
      {"stonecracker@3_00", {}, "pack_stonecracker (S300)"},
      {"stonecracker@4_04", {}, "pack_stonecracker (S404)"},
      {"stonecracker@3_00", PackSettings{std::nullopt, StonecrackerOptions{}, false}, "pack_stonecracker (S404)"},
      {"stonecracker@4_04", PackSettings{std::nullopt, StonecrackerOptions{.version = StonecrackerTarget::s299}, false},
       "pack_stonecracker (S300)"},
      {"stonecracker@4_04", PackSettings{std::nullopt, StonecrackerOptions{.mode = PackMode::prg}, false},
       "pack_stonecracker_prg (S404)"},
      {"stonecracker@3_00", PackSettings{std::nullopt, NoOptions{}, true}, "pack_stonecracker_optimal (S300)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(pack_with_format(c.format, data, c.settings)),
              fmt::format("PackFailed {{ detail: \"internal: {} is not available yet\" }}", c.expect))
        << c.format << " " << c.expect;
  }
  const ByteVec big = sc_header("S404", 1000, 16, 16);
  EXPECT_EQ(text(unpack_with_format(big, "stonecracker", UnpackSettings{999, {}, false})),
            "OutputTooLarge { unpacked: 1000, limit: 999 }");
}

}  // namespace
}  // namespace vq::pack
