// BBC Packer: the recogniser and probe of its header, the decoder's codes
// and failures, the greedy packer's choices (held against a plain scan of
// every offset) and round trips.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "packers/nearest_match.hpp"
#include "vq/pack/packers/header_frames.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::from_hex;
using testing::text;

// A header declaring `declared` bytes, then the bits written as '0' and
// '1' (anything else is skipped), the last byte filled with zero bits.
ByteVec bbc_stream(std::uint32_t declared, std::string_view bits, std::string_view magic = "BBC!") {
  ByteVec s(magic.begin(), magic.end());
  s.resize(12, 0xEE);  // the stream length is never read
  testing::put_be32(s, 4, declared);
  int used = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (used % 8 == 0) s.push_back(0);
    s.back() = static_cast<std::uint8_t>(s.back() | (c - '0') << (7 - used % 8));
    ++used;
  }
  return s;
}

// The packer's parse: the shared nearest-longest search with the family's
// window and longest match.
std::vector<NearestMatch> bbc_parse(ByteSpan in) { return nearest_greedy_parse(in, kBbcWindow, kBbcMaxMatch); }

// The greedy parse as the packer's rule states it: offsets 1, 2, ... up to
// the window, the first strictly longer match kept, stopping at the longest
// possible one.
std::vector<NearestMatch> bbc_reference_parse(ByteSpan in) {
  std::vector<NearestMatch> tokens;
  std::size_t p = 0;
  while (p < in.size()) {
    const std::size_t r = in.size() - p;
    NearestMatch best{1, 0};
    if (p > 0 && r >= 2) {
      const std::size_t max_len = std::min<std::size_t>(r, kBbcMaxMatch);
      const std::size_t window = std::min<std::size_t>(p, kBbcWindow);
      std::size_t len_best = 0;
      std::size_t off_best = 0;
      for (std::size_t d = 1; d <= window; ++d) {
        std::size_t l = 0;
        while (l < max_len && in[p - d + l] == in[p + l]) ++l;
        if (l > len_best) {
          len_best = l;
          off_best = d;
          if (l == max_len) break;
        }
      }
      if (len_best >= 2) best = NearestMatch{static_cast<std::uint32_t>(len_best), static_cast<std::uint32_t>(off_best)};
    }
    tokens.push_back(best);
    p += best.length;
  }
  return tokens;
}

// Bytes 0 to alphabet - 1, at random.
TEST(BbcHeader, RecogniserAndProbe) {
  struct Case {
    std::string_view name;
    ByteVec input;
    bool recognised;
    std::string probe;
  };
  const Case cases[] = {
      {"BBC! alone", from_hex("42424321"), true,
       "CorruptInput { offset: 0, detail: \"BBC stream too short for header\" }"},
      {"BBC2 header", from_hex("42424332 00001000 00000400"), true,
       "1_0 packed 1024 unpacked 4096 header 12"},
      {"BBC1", from_hex("42424331 00001000 00000400"), false,
       "CorruptInput { offset: 0, detail: \"Missing BBC magic signature in header\" }"},
      {"BBCX", from_hex("42424358 00000000 00000000"), false,
       "CorruptInput { offset: 0, detail: \"Missing BBC magic signature in header\" }"},
      {"three bytes", from_hex("424243"), false,
       "CorruptInput { offset: 0, detail: \"BBC stream too short for header\" }"},
      {"11 bytes", from_hex("42424321 00001000 000004"), true,
       "CorruptInput { offset: 0, detail: \"BBC stream too short for header\" }"},
      // The probe does not hold the lengths to the input.
      {"lengths beyond the input", from_hex("42424321 FFFFFFFF FFFFFFFF"), true,
       "1_0 packed 4294967295 unpacked 4294967295 header 12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(identify_bbc(c.input), c.recognised) << c.name;
    EXPECT_EQ(testing::meta_text(probe_bbc(c.input)), c.probe) << c.name;
  }
  const auto m = probe_bbc(from_hex("42424332 00001000 00000400"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->family, "bbc");
  EXPECT_EQ(m->codec, "bbc");
  EXPECT_EQ(m->input_len, 12u);
  EXPECT_FALSE(m->is_program);
}

TEST(BbcDecode, Codes) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expected;
  };
  const Case cases[] = {
      {"declared 0, anything after", bbc_stream(0, "1111 1111"), std::nullopt, "="},
      {"declared 0, header alone", bbc_stream(0, ""), 0, "="},
      {"literal", bbc_stream(1, "0 01000001"), std::nullopt, "=41"},
      {"BBC2 reads alike", bbc_stream(1, "0 01000001", "BBC2"), std::nullopt, "=41"},
      {"length 2, short offset 1", bbc_stream(3, "0 01000001  1 0 0 0000000"), std::nullopt, "=414141"},
      {"length 3", bbc_stream(4, "0 01000001  1 10 0 0000000"), std::nullopt, "=41414141"},
      {"length 7", bbc_stream(8, "0 01000001  1 110 11 0 0000000"), std::nullopt, "=4141414141414141"},
      {"length 9 from 111 and 1", bbc_stream(10, "0 01000001  1 111 00000001 0 0000000"), std::nullopt,
       "=41414141414141414141"},
      {"long offset code for offset 2", bbc_stream(4, "0 01000001 0 01000010  1 0 1 0000000000001"), std::nullopt,
       "=41424142"},
      {"short offset 2 repeats a pair", bbc_stream(6, "0 01000001 0 01000010  1 110 00 0 0000001"), std::nullopt,
       "=414241424142"},
      // A match past U is cut there; nothing more is read.
      {"match cut at U", bbc_stream(3, "0 01000001  1 111 11111111 0 0000000"), std::nullopt, "=414141"},
      {"limit equal to U", bbc_stream(3, "0 01000001  1 0 0 0000000"), 3, "=414141"},
      {"limit below U", bbc_stream(3, "0 01000001  1 0 0 0000000"), 2, "OutputTooLarge { unpacked: 3, limit: 2 }"},
      {"offset beyond the output", bbc_stream(5, "0 01000001  1 0 0 0000001"), std::nullopt,
       "CorruptInput { offset: 3, detail: \"BBC match offset exceeds output window\" }"},
      {"first token a match", bbc_stream(2, "1 0 0 0000000"), std::nullopt,
       "CorruptInput { offset: 2, detail: \"BBC match offset exceeds output window\" }"},
      // The zero bits that fill the last byte start a literal that the
      // stream cannot finish.
      {"stream ends inside a literal", bbc_stream(2, "0 01000001"), std::nullopt,
       "CorruptInput { offset: 2, detail: \"Unexpected end of BBC compressed stream\" }"},
      {"stream ends inside a length code", bbc_stream(9, "0 01000001 1 111 000"), std::nullopt,
       "CorruptInput { offset: 2, detail: \"Unexpected end of BBC compressed stream\" }"},
      {"header alone, U = 1", bbc_stream(1, ""), std::nullopt,
       "CorruptInput { offset: 0, detail: \"Unexpected end of BBC compressed stream\" }"},
      {"11 bytes", from_hex("42424321 00000001 000000"), std::nullopt,
       "CorruptInput { offset: 0, detail: \"BBC stream too short for header\" }"},
      {"other magic", bbc_stream(1, "0 01000001", "BBC1"), std::nullopt,
       "CorruptInput { offset: 0, detail: \"Invalid BBC magic signature\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_bbc(c.input, c.limit)), c.expected) << c.name;
}

TEST(BbcEncode, ChosenTokens) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string packed;
  };
  const Case cases[] = {
      {"empty", {}, "=424243210000000000000000"},
      {"one byte", from_hex("41"), "=4242432100000001000000022080"},
      // A literal, then one match of 263 at offset 1; one byte more is a
      // lone last byte, a literal.
      {"264 equal bytes", ByteVec(264, 0x41), "=42424321000001080000000420FFF800"},
      {"265 equal bytes", ByteVec(265, 0x41), "=42424321000001090000000520FFF80104"},
      {"ten equal bytes: length 9", ByteVec(10, 0x41), "=424243210000000A0000000420F80800"},
      // At 6 "AB" lies 3 and 6 bytes back, each 2 long: the nearer wins.
      {"equal lengths", testing::bytes("ABXABYABZ"), "=42424321000000090000000920908B101166022D00"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_bbc(c.input)), c.packed) << c.name;
  EXPECT_EQ(bbc_parse(testing::bytes("ABXABYABZ")),
            (std::vector<NearestMatch>{{1, 0}, {1, 0}, {1, 0}, {2, 3}, {1, 0}, {2, 3}, {1, 0}}));
}

// Offsets 128 and 129 are the last short and the first long code; 8192 is
// the farthest the window reaches.
TEST(BbcEncode, OffsetCodes) {
  // The bytes 1 to n, no pair twice, then the pair 1 2 again: n literals
  // and one match.
  const auto distinct_then_pair = [](std::size_t n) {
    ByteVec in(n + 2);
    for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<std::uint8_t>(i + 1);
    in[n] = 1;
    in[n + 1] = 2;
    return in;
  };
  struct Exact {
    std::size_t distance;
    std::string tail;  // the last four bytes packed
  };
  // ... 0 10000000 | 1 0 0 1111111 (offset 128), pad: ...FE 80 9F C0
  // ... 0 10000001 | 1 0 1 0000010000000 (offset 129), pad: ...40 D0 40 00
  for (const Exact& c : {Exact{128, "=FE809FC0"}, Exact{129, "=40D04000"}}) {
    const ByteVec in = distinct_then_pair(c.distance);
    EXPECT_EQ(bbc_parse(in).back(), (NearestMatch{2, static_cast<std::uint32_t>(c.distance)})) << c.distance;
    const auto packed = pack_bbc(in);
    ASSERT_TRUE(packed) << c.distance;
    EXPECT_EQ(text(ByteVec(packed->end() - 4, packed->end())), c.tail) << c.distance;
    EXPECT_EQ(depack_bbc(*packed).value_or(ByteVec{}), in) << c.distance;
  }
  struct Far {
    std::size_t distance;
    NearestMatch last;
  };
  // A pair at 0 that nothing else holds, then that pair again: only a
  // match from 0 can start on it.
  for (const Far& c : {Far{8192, {2, 8192}}, Far{8193, {1, 0}}}) {
    std::mt19937 rng(7);
    ByteVec in(c.distance + 2);
    for (auto& b : in) b = static_cast<std::uint8_t>(2 + rng() % 250);
    in[0] = in[c.distance] = 0;
    in[1] = in[c.distance + 1] = 1;
    const auto tokens = bbc_parse(in);
    EXPECT_EQ(tokens, bbc_reference_parse(in)) << c.distance;
    EXPECT_EQ(tokens.back(), c.last) << c.distance;
    const auto packed = pack_bbc(in);
    ASSERT_TRUE(packed) << c.distance;
    EXPECT_EQ(depack_bbc(*packed).value_or(ByteVec{}), in) << c.distance;
  }
}

// The indexed search picks the tokens of the plain scan: inputs with many
// equally long candidates, long periods, runs and the window's edge.
TEST(BbcEncode, IndexedSearchMatchesThePlainScan) {
  struct Case {
    std::string name;
    ByteVec input;
  };
  std::vector<Case> cases;
  for (unsigned alphabet : {2u, 3u, 5u, 40u}) {
    cases.push_back({"alphabet " + std::to_string(alphabet), testing::random_bytes(12000, alphabet, alphabet)});
  }
  ByteVec periodic(11000);
  for (std::size_t i = 0; i < periodic.size(); ++i) {
    periodic[i] = static_cast<std::uint8_t>("bbc packs "[i % 10] + i / 3000);
  }
  cases.push_back({"text-like", periodic});
  ByteVec runs;
  for (std::size_t i = 0; runs.size() < 9000; ++i) {
    runs.insert(runs.end(), 1 + i * 37 % 300, static_cast<std::uint8_t>(i % 3));
  }
  cases.push_back({"runs", runs});
  // Blocks repeated 8192 and 8193 bytes on.
  ByteVec far = testing::random_bytes(8392, 250, 9);
  far.insert(far.end(), far.begin() + 200, far.begin() + 500);
  far.insert(far.end(), far.begin() + 499, far.begin() + 799);
  cases.push_back({"repeat at the window's edge", far});
  cases.push_back({"zeros", ByteVec(1000, 0)});
  cases.push_back({"mutated copies", testing::mutated_copies(12000)});
  for (const Case& c : cases) EXPECT_TRUE(bbc_parse(c.input) == bbc_reference_parse(c.input)) << c.name;
}

TEST(BbcEncode, RoundTrips) {
  struct Case {
    std::string name;
    ByteVec input;
  };
  std::vector<Case> cases = {{"empty", {}},
                             {"one byte", from_hex("7F")},
                             {"zeros", ByteVec(100000, 0)},
                             {"random", testing::random_bytes(100000, 256, 3)},
                             {"two letters", testing::random_bytes(50000, 2, 4)}};
  std::size_t found = 0;
  for (std::string_view name : {"packed/test_C1.raw", "packed/test_neo.raw"}) {
    auto file = vq::testing::read_file(vq::testing::corpus_dir() / name);
    if (!file) continue;
    ++found;
    cases.push_back({std::string(name), std::move(*file)});
  }
  for (const Case& c : cases) {
    const auto packed = pack_bbc(c.input);
    ASSERT_TRUE(packed) << c.name;
    const auto out = depack_bbc(*packed);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == c.input) << c.name;
    // Through the registry as well.
    const auto r = testing::round_trip("bbc", c.input, c.input);
    EXPECT_TRUE(r.error.empty() && r.same && r.packed == *packed) << c.name << ": " << r.error;
  }
  if (!vq::testing::in_ci() && found == 0) GTEST_SKIP() << "corpus texts missing";
  EXPECT_EQ(found, 2u);
}

// The input length goes into a 32-bit field: one byte more is refused
// before anything is read.
TEST(BbcEncode, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_bbc(huge)), "PackFailed { detail: \"BBC input exceeds its 32-bit length field\" }");
  ::munmap(region, len);
}

TEST(BbcDecode, ThroughTheVersion) {
  const ByteVec in = bbc_stream(3, "0 01000001  1 0 0 0000000");
  const PackerVersion* v = lookup_packer_version("bbc")->version;
  EXPECT_EQ(text(v->depack(in)), "=414141");
  EXPECT_EQ(text(v->depack_limited(in, 2)), "OutputTooLarge { unpacked: 3, limit: 2 }");
  EXPECT_EQ(text(unpack_with_format(in, "bbc", UnpackSettings{})), "=414141");
  EXPECT_EQ(text(unpack_with_format(in, std::nullopt, UnpackSettings{})), "=414141");
  EXPECT_EQ(text(v->pack(testing::bytes("A"), PackSettings{})), "=4242432100000001000000022080");
}

}  // namespace
}  // namespace vq::pack
