// Blax Packer: the version's operations (its header probe, its depack
// entries' limit gate and the checks of its pack settings), the decoder's
// codes and failures, the greedy packer's choices (held against a plain scan
// of every distance) and round trips.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <random>
#include <string>
#include <vector>

#include "packers/nearest_match.hpp"
#include "vq/pack/packers/blax.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::meta_text;
using testing::put_be32;

ByteVec blax_header(std::uint32_t unpacked, std::uint32_t packed, std::size_t len = 12) {
  ByteVec h(len, 0);
  std::copy_n("BLAX", 4, h.begin());
  put_be32(h, 4, unpacked);
  put_be32(h, 8, packed);
  return h;
}

const PackerVersion& blax_version() {
  const auto resolved = lookup_packer_version("blax@blax");
  EXPECT_TRUE(resolved);
  return *resolved->version;
}

TEST(BlaxTest, TheProbeReadsTheHeaderAndReportsABadOneAsCorrupt) {
  ByteVec wrong_tag = blax_header(1, 1);
  wrong_tag[3] = 'Y';
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string identify;
  };
  const std::vector<Case> cases = {
      {"12 bytes, zero lengths", blax_header(0, 0), "1_0 packed 0 unpacked 0 header 12"},
      {"lengths big-endian", blax_header(0x01020304, 0x0A0B0C0D, 20),
       "1_0 packed 168496141 unpacked 16909060 header 12"},
      {"11 bytes", {'B', 'L', 'A', 'X', 0, 0, 0, 0, 0, 0, 0},
       PackError(CorruptInput{0, "Blax stream too short for header"}).debug()},
      {"empty", {}, PackError(CorruptInput{0, "Blax stream too short for header"}).debug()},
      {"wrong tag", wrong_tag, PackError(CorruptInput{0, "Missing Blax magic signature in header"}).debug()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(meta_text(identify_blax(c.input)), c.identify) << c.name;
    EXPECT_EQ(meta_text(blax_version().identify(c.input)), c.identify) << c.name;
  }
  const auto m = identify_blax(blax_header(7, 3, 15));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->family, "blax");
  EXPECT_EQ(m->codec, "blax");
  EXPECT_EQ(m->input_len, 15u);
  EXPECT_FALSE(m->is_program);
  EXPECT_EQ(m->packer_metadata, PackerMetadata{});
}

TEST(BlaxTest, VersionAnswers) {
  const PackerVersion& v = blax_version();
  EXPECT_EQ(v.version_id(), "1_0");
  EXPECT_EQ(std::vector<std::string_view>(v.aliases().begin(), v.aliases().end()),
            (std::vector<std::string_view>{"1.0", "1", "blax"}));
}

TEST(BlaxTest, TheEntriesRefuseADeclaredLengthAboveTheLimitBeforeDecoding) {
  const PackerVersion& v = blax_version();
  struct Case {
    std::optional<std::uint64_t> limit;
    std::uint32_t unpacked;
    PackError error;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 0xFFFFFFFF, OutputTooLarge{0xFFFFFFFF, 0x4000000}},
      {std::nullopt, 0x4000001, OutputTooLarge{0x4000001, 0x4000000}},
      {100, 101, OutputTooLarge{101, 100}},
  };
  for (const Case& c : cases) {
    const UnpackSettings s{c.limit, PackOptions{}, false};
    const ByteVec input = blax_header(c.unpacked, 4, 16);
    EXPECT_EQ(v.depack_explicit(input, s).error(), c.error) << c.unpacked;
    EXPECT_EQ(v.depack_detected(input, s).error(), c.error) << c.unpacked;
  }
  // The probe's own error comes first, whatever the limit.
  EXPECT_EQ(v.depack_explicit(ByteVec{'B', 'L'}, UnpackSettings{0, PackOptions{}, false}).error(),
            PackError(CorruptInput{0, "Blax stream too short for header"}));
}

TEST(BlaxTest, PackSettingsAreCheckedBeforePacking) {
  const PackerVersion& v = blax_version();
  const auto settings = [](std::uint64_t limit, bool optimal) { return PackSettings{limit, PackOptions{}, optimal}; };
  struct Case {
    std::size_t len;
    std::uint64_t limit;
    bool optimal;
    std::optional<PackError> refusal;  // none: the settings reach the packer
  };
  const std::vector<Case> cases = {
      {50, 100, false, std::nullopt},
      {50, 99, false, OutputTooLarge{100, 99}},
      {51, 101, false, OutputTooLarge{102, 101}},
      {51, 102, false, std::nullopt},
      {0, 100, false, std::nullopt},
      {50, 99, true, InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}},
      {50, 100, true, InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}},
  };
  for (const Case& c : cases) {
    const auto r = v.pack_with_settings(ByteVec(c.len, 0x41), settings(c.limit, c.optimal));
    if (c.refusal) {
      EXPECT_EQ(r.error(), *c.refusal) << c.len << " " << c.limit;
    } else {
      EXPECT_TRUE(r || (!r.error().is<OutputTooLarge>() && !r.error().is<InvalidOptions>()))
          << c.len << " " << c.limit << ": " << r.error().debug();
    }
  }
}

using testing::text;

// A header declaring `declared` bytes, then the bits written as '0' and
// '1' (anything else is skipped), the last byte filled with zero bits. The
// packed-length field holds the stream's length unless `packed` is given.
ByteVec blax_stream(std::uint32_t declared, std::string_view bits, std::optional<std::uint32_t> packed = {}) {
  ByteVec s = blax_header(declared, 0);
  int used = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (used % 8 == 0) s.push_back(0);
    s.back() = static_cast<std::uint8_t>(s.back() | (c - '0') << (7 - used % 8));
    ++used;
  }
  put_be32(s, 8, packed.value_or(static_cast<std::uint32_t>(s.size() - 12)));
  return s;
}

std::string blax_repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The bits of a literal byte.
std::string blax_literal_bits(std::uint8_t b) {
  std::string bits = "0";
  for (int i = 7; i >= 0; --i) bits += static_cast<char>('0' + (b >> i & 1));
  return bits;
}

TEST(BlaxDecode, Codes) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  const std::string a = "0 01000001 ";
  ByteVec wrong_magic = blax_stream(1, a);
  wrong_magic[3] = 'Y';
  ByteVec eleven = blax_header(1, 0);
  eleven.pop_back();
  const Case cases[] = {
      {"declared 0, header alone", blax_header(0, 0), "="},
      {"declared 0, anything after", blax_stream(0, "1111 1111"), "="},
      {"literal", blax_stream(1, a), "=41"},
      {"length 2, distance 1", blax_stream(3, a + "1 0 0 00000000"), "=414141"},
      {"length 3", blax_stream(4, a + "1 10 0 0 00000000"), "=" + blax_repeat("41", 4)},
      {"length 4", blax_stream(5, a + "1 10 1 0 00000000"), "=" + blax_repeat("41", 5)},
      {"length 5", blax_stream(6, a + "1 110 00 0 00000000"), "=" + blax_repeat("41", 6)},
      {"length 8", blax_stream(9, a + "1 110 11 0 00000000"), "=" + blax_repeat("41", 9)},
      {"length 9", blax_stream(10, a + "1 111 00000000 0 00000000"), "=" + blax_repeat("41", 10)},
      {"length 264", blax_stream(265, a + "1 111 11111111 0 00000000"), "=" + blax_repeat("41", 265)},
      {"distance 2 repeats a pair", blax_stream(6, a + "0 01000010  1 110 00 0 00000001"), "=414241424142"},
      {"wide distance code for distance 2", blax_stream(4, a + "0 01000010  1 0 1 000000000001"), "=41424142"},
      // A copy past U is cut there; the rest of the stream is not read.
      {"copy cut at U", blax_stream(3, a + "1 111 11111111 0 00000000  1 1 1 1"), "=414141"},
      // The packed-length field is not a bound: the stream runs to the end.
      {"packed length shorter than the stream", blax_stream(3, a + "1 0 0 00000000", 1), "=414141"},
      {"packed length longer than the stream", blax_stream(3, a + "1 0 0 00000000", 0xFFFFFFFF), "=414141"},
      {"copy first", blax_stream(2, "1 0 0 00000000"),
       "CorruptInput { offset: 2, detail: \"Blax match offset exceeds output window\" }"},
      {"distance beyond the output", blax_stream(5, a + "1 0 0 00000001"),
       "CorruptInput { offset: 3, detail: \"Blax match offset exceeds output window\" }"},
      {"wide distance beyond the output", blax_stream(5, a + "1 0 1 000000000001"),
       "CorruptInput { offset: 3, detail: \"Blax match offset exceeds output window\" }"},
      // The zero bits that fill the last byte start a literal that the
      // stream cannot finish.
      {"stream ends inside a literal", blax_stream(2, a),
       "CorruptInput { offset: 2, detail: \"Unexpected end of Blax compressed stream\" }"},
      {"stream ends inside a length code", blax_stream(11, a + "1 111 000"),
       "CorruptInput { offset: 2, detail: \"Unexpected end of Blax compressed stream\" }"},
      {"stream ends inside a wide distance", blax_stream(4, a + "1 0 1 0000"),
       "CorruptInput { offset: 2, detail: \"Unexpected end of Blax compressed stream\" }"},
      {"no stream", blax_header(1, 0), "CorruptInput { offset: 0, detail: \"Unexpected end of Blax compressed stream\" }"},
      {"11 bytes", eleven, "CorruptInput { offset: 0, detail: \"Blax stream too short for header\" }"},
      {"wrong magic", wrong_magic, "CorruptInput { offset: 0, detail: \"Invalid Blax magic signature\" }"},
      // Nothing of a hostile declared length is reserved.
      {"declared 0xFFFFFFFF", blax_stream(0xFFFFFFFF, a), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
      {"declared one past the default limit", blax_stream(0x4000001, a),
       "OutputTooLarge { unpacked: 67108865, limit: 67108864 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_blax(c.input)), c.expected) << c.name;
}

TEST(BlaxDecode, TheTwoDistanceFormsMeetAt256) {
  // 257 literals 00 01 .. FF 00, then one copy of 2: 256 back reads 01 02,
  // 257 back (wide form) 00 01, 4096 back the bytes at 0 of a longer run.
  std::string literals;
  for (int i = 0; i < 257; ++i) literals += blax_literal_bits(static_cast<std::uint8_t>(i));
  struct Case {
    std::string_view name;
    std::string copy;
    std::string tail;
  };
  const Case cases[] = {
      {"256, short form", "1 0 0 11111111", "0102"},
      {"256, wide form", "1 0 1 000011111111", "0102"},
      {"257, wide form", "1 0 1 000100000000", "0001"},
  };
  for (const Case& c : cases) {
    const auto out = depack_blax(blax_stream(259, literals + c.copy));
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_EQ(text(ByteVec(out->end() - 2, out->end())), "=" + c.tail) << c.name;
  }
  std::string run;
  for (int i = 0; i < 4096; ++i) run += blax_literal_bits(static_cast<std::uint8_t>(i * 7 + i / 256));
  const auto far = depack_blax(blax_stream(4098, run + "1 0 1 111111111111"));
  ASSERT_TRUE(far) << far.error().debug();
  EXPECT_EQ(text(ByteVec(far->end() - 2, far->end())), text(ByteVec(far->begin(), far->begin() + 2)));
}

// The packer's parse: the shared nearest-longest search with the family's
// window and longest match.
std::vector<NearestMatch> blax_parse(ByteSpan in) { return nearest_greedy_parse(in, kBlaxWindow, kBlaxMaxMatch); }

// The greedy parse as the packer's rule states it: distances 1, 2, ... up
// to the window, the first strictly longer match kept, stopping at the
// longest possible one.
std::vector<NearestMatch> blax_reference_parse(ByteSpan in) {
  std::vector<NearestMatch> tokens;
  std::size_t p = 0;
  while (p < in.size()) {
    NearestMatch best{1, 0};
    if (p > 0 && in.size() - p >= 2) {
      const std::size_t max_len = std::min<std::size_t>(in.size() - p, 264);
      std::size_t len_best = 0;
      std::size_t d_best = 0;
      for (std::size_t d = 1; d <= std::min<std::size_t>(p, 4096); ++d) {
        std::size_t k = 0;
        while (k < max_len && in[p - d + k] == in[p + k]) ++k;
        if (k > len_best) {
          len_best = k;
          d_best = d;
          if (k == max_len) break;
        }
      }
      if (len_best >= 2) best = NearestMatch{static_cast<std::uint32_t>(len_best), static_cast<std::uint32_t>(d_best)};
    }
    tokens.push_back(best);
    p += best.length;
  }
  return tokens;
}

TEST(BlaxEncode, SmallInputsByteForByte) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  const Case cases[] = {
      {"empty: the header alone", {}, "=424C41580000000000000000"},
      // 0 01000001, then seven zero bits.
      {"one byte: a 2-byte stream", testing::bytes("A"), "=424C415800000001000000022080"},
      // A literal, then 1 111 00000000 0 00000000: length 9 at distance 1.
      {"10 equal bytes", ByteVec(10, 'A'), "=424C41580000000A0000000420F80000"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_blax(c.input)), c.expected) << c.name;
  EXPECT_EQ(blax_parse(ByteVec(10, 'A')), (std::vector<NearestMatch>{{1, 0}, {9, 1}}));
}

TEST(BlaxEncode, TheDistanceCodesMeetAt256) {
  // Bytes 00 to FF (no pair repeats among them), then 00 01 02 again 256
  // bytes on, or 257 bytes on behind one more FF: 256 literals, or 257,
  // then one copy of 3 in the short or the wide distance form.
  std::string literals;
  ByteVec in;
  for (int i = 0; i < 256; ++i) {
    literals += blax_literal_bits(static_cast<std::uint8_t>(i));
    in.push_back(static_cast<std::uint8_t>(i));
  }
  ByteVec near = in;
  near.insert(near.end(), {0, 1, 2});
  ByteVec far = in;
  far.insert(far.end(), {0xFF, 0, 1, 2});
  EXPECT_EQ(text(pack_blax(near)), text(blax_stream(259, literals + "1 10 0  0 11111111")));
  EXPECT_EQ(text(pack_blax(far)), text(blax_stream(260, literals + blax_literal_bits(0xFF) + "1 10 0  1 000100000000")));
}

TEST(BlaxEncode, TheWindowEndsAt4096) {
  // A run of random bytes, then its first 20 bytes again from `gap` bytes
  // on: 4096 back is in the window, 4097 back is not.
  for (const std::size_t gap : {4096u, 4097u}) {
    ByteVec in = testing::random_bytes(gap, 256, 5);
    in.insert(in.end(), in.begin(), in.begin() + 20);
    // The token that covers the first byte of the repeat.
    std::size_t p = 0;
    std::optional<NearestMatch> covering;
    for (const NearestMatch& t : blax_parse(in)) {
      EXPECT_LE(t.distance, 4096u) << gap;
      if (p <= gap && gap < p + t.length) covering = t;
      p += t.length;
    }
    ASSERT_TRUE(covering) << gap;
    if (gap == 4096) {
      EXPECT_EQ(covering->distance, 4096u);
      EXPECT_GE(covering->length, 19u);
    } else {
      EXPECT_LT(covering->length, 5u);
    }
    EXPECT_EQ(depack_blax(pack_blax(in).value_or(ByteVec{})).value_or(ByteVec{}), in) << gap;
  }
}

TEST(BlaxEncode, IndexedSearchMatchesThePlainScan) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  ByteVec periodic;
  for (int i = 0; i < 3000; ++i) periodic.push_back(static_cast<std::uint8_t>("abcab"[i % 5]));
  // 300 equal bytes: copies reach 264 and stop there.
  ByteVec long_runs(300, 0x55);
  long_runs.insert(long_runs.end(), 9000, 0);
  const std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"two values", testing::random_bytes(9000, 2, 1)},
      {"four values", testing::random_bytes(12000, 4, 2)},
      {"all values", testing::random_bytes(9000, 256, 3)},
      {"periodic", periodic},
      {"long runs", long_runs},
      {"text", ByteVec(corpus.begin(), corpus.begin() + std::min<std::size_t>(corpus.size(), 12000))},
  };
  for (const auto& [name, in] : inputs) EXPECT_TRUE(blax_parse(in) == blax_reference_parse(in)) << name;
}

TEST(BlaxEncode, RoundTrips) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"two bytes", {0x42, 0x42}},
      {"zeros", ByteVec(1 << 20, 0)},
      {"random", testing::random_bytes(100000, 256, 9)},
      {"test_C1.raw", corpus},
  };
  for (const auto& [name, in] : inputs) {
    const auto packed = pack_blax(in);
    ASSERT_TRUE(packed) << name;
    EXPECT_EQ(identify_blax(*packed).value().packed_len, packed->size() - 12) << name;
    const auto back = depack_blax(*packed);
    ASSERT_TRUE(back) << name << ": " << back.error().debug();
    EXPECT_TRUE(*back == in) << name;
    const testing::RoundTrip r = testing::round_trip("blax", in, in);
    EXPECT_EQ(r.error, "") << name;
    EXPECT_TRUE(r.same) << name;
  }
  // The text packs well; zeros to almost nothing.
  EXPECT_LT(pack_blax(corpus).value().size(), corpus.size() * 3 / 4);
  EXPECT_LT(pack_blax(ByteVec(1 << 20, 0)).value().size(), 40000u);
}

TEST(BlaxDecode, ThroughTheVersion) {
  const ByteVec in = blax_stream(3, "0 01000001  1 0 0 00000000");
  const PackerVersion& v = blax_version();
  EXPECT_EQ(text(v.depack(in)), "=414141");
  EXPECT_EQ(text(v.depack_limited(in, 2)), "=414141");  // the limit is the entries' to apply
  EXPECT_EQ(text(v.depack_explicit(in, UnpackSettings{})), "=414141");
  EXPECT_EQ(text(v.depack_explicit(in, UnpackSettings{.max_output = 2})), "OutputTooLarge { unpacked: 3, limit: 2 }");
  EXPECT_EQ(text(unpack_with_format(in, "blax", UnpackSettings{})), "=414141");
  EXPECT_EQ(text(v.pack(testing::bytes("A"), PackSettings{})), "=424C415800000001000000022080");
}

TEST(BlaxContainer, RecogniserAndDetect) {
  struct Case {
    std::string_view name;
    ByteVec input;
    bool recognised;
  };
  ByteVec late = testing::bytes("xBLAX");
  const Case cases[] = {
      {"the magic alone", testing::bytes("BLAX"), true},
      {"a header", blax_header(1, 1), true},
      {"three bytes", testing::bytes("BLA"), false},
      {"lower case", testing::bytes("blax"), false},
      {"the magic later", late, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_blax_container(c.input), c.recognised) << c.name;
    EXPECT_EQ(testing::hits_text(detect_blax(c.input)), c.recognised ? "blax@1_0 0 0" : "") << c.name;
  }
  // Found without a named format, and decoded.
  EXPECT_EQ(text(unpack_with_format(blax_stream(3, "0 01000001  1 0 0 00000000"), std::nullopt, UnpackSettings{})),
            "=414141");
}

// An input the 32-bit length field cannot hold is refused before anything
// is read.
TEST(BlaxEncode, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_blax(huge)), "PackFailed { detail: \"Blax input exceeds its 32-bit length field\" }");
  ::munmap(region, len);
}

}  // namespace
}  // namespace vq::pack
