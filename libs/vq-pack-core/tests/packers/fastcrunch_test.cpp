// Fast Cruncher: the decoder's codes, early stop and failures, the
// encoder's run byte, token classes and chain caps (held against a plain
// backward scan), exact containers and round trips.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <optional>
#include <string>
#include <vector>

#include "packers/fastcrunch/fastcrunch_codec.hpp"
#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/packers/header_frames.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

namespace vq::pack {
namespace {

using fastcrunch::Token;
using fastcrunch::TokenKind;
using testing::from_hex;
using testing::text;

// A header declaring `declared` bytes with run byte `run`, then the bits
// written as '0' and '1' (anything else is skipped), the last word filled
// with zero bits. The fields the decoder does not read hold 0xEE.
ByteVec fc_stream(std::uint32_t declared, std::string_view bits, std::uint8_t run = 0x07,
                  std::string_view magic = "FST2") {
  ByteVec s(magic.begin(), magic.end());
  s.resize(16, 0xEE);
  testing::put_be32(s, 6, declared);
  s[14] = run;
  int used = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (used % 16 == 0) s.insert(s.end(), {0, 0});
    const int in_word = used % 16;
    s[s.size() - 2 + static_cast<std::size_t>(in_word / 8)] |=
        static_cast<std::uint8_t>((c - '0') << (7 - in_word % 8));
    ++used;
  }
  return s;
}

// A hexadecimal text `n` times over.
std::string fc_hex_times(std::string_view hex, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += hex;
  return s;
}

ByteVec fc_with(ByteVec v, std::initializer_list<std::uint8_t> tail) {
  v.insert(v.end(), tail);
  return v;
}

// The four literals A B C D.
constexpr std::string_view kAbcd = "0 01000001 0 01000010 0 01000011 0 01000100 ";

TEST(FastcrunchDecode, Codes) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expected;
  };
  const std::string abcd(kAbcd);
  const Case cases[] = {
      {"declared 0, header alone", fc_stream(0, ""), std::nullopt, "="},
      {"declared 0, stream not read", fc_stream(0, "10 00 00000001"), 0, "="},
      {"FST2 literal", fc_stream(1, "0 01000001"), std::nullopt, "=41"},
      {"FC2! reads alike", fc_stream(1, "0 01000001", 0x07, "FC2!"), std::nullopt, "=41"},
      {"second literal code", fc_stream(2, "11111 01000001 0 01000010"), std::nullopt, "=4142"},
      {"match length 2 at distance 1", fc_stream(6, abcd + "10 00 00000000"), std::nullopt, "=414243444444"},
      {"long match of 18 at distance 4", fc_stream(22, abcd + "110 1111 000000000011"), std::nullopt,
       "=41424344414243444142434441424344414243444142"},
      {"match of 5 at distance 2", fc_stream(7, "0 01000001 0 01000010 10 11 00000001"), std::nullopt,
       "=41424142414241"},
      {"arbitrary match of 7 at distance 3",
       fc_stream(10, "0 01000001 0 01000010 0 01000011 11110 00000010 0000000000010"), std::nullopt,
       "=41424341424341424341"},
      {"run of 2 repeats the header's byte", fc_stream(2, "1110 000000"), std::nullopt, "=0707"},
      {"run of 65", fc_stream(65, "1110 111111", 0xA5), std::nullopt, "=" + fc_hex_times("A5", 65)},
      // Each token stops at the declared length; what follows is not read.
      {"arbitrary match of 260 past the end", fc_stream(10, "0 01000001 11110 11111111 0000000000000 1111"),
       std::nullopt, "=41414141414141414141"},
      {"long match past the end", fc_stream(5, abcd + "110 1111 000000000011 1111111"), std::nullopt, "=4142434441"},
      {"run past the end", fc_stream(3, "0 01000001 1110 111111 1111"), std::nullopt, "=410707"},
      {"stream after the end", fc_with(fc_stream(1, "0 01000001"), {0xFF, 0xFF, 0xFF}), std::nullopt, "=41"},
      {"distance equal to the output", fc_stream(4, "0 01000001 0 01000010 10 00 00000001"), std::nullopt, "=41424142"},
      {"limit equal to the declared length", fc_stream(4, abcd), 4, "=41424344"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_fastcrunch(c.input, c.limit)), c.expected) << c.name;
}

TEST(FastcrunchDecode, Failures) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expected;
  };
  const std::string abcd(kAbcd);
  const Case cases[] = {
      {"15 bytes", from_hex("46535432 0002 00000001 00000002 41"), std::nullopt,
       "HeaderTooShort { need: 16, got: 15 }"},
      {"empty", {}, std::nullopt, "HeaderTooShort { need: 16, got: 0 }"},
      {"other magic", fc_stream(1, "0 01000001", 0x07, "FST3"), std::nullopt, "MagicMismatch { offset: 0 }"},
      {"lower-case magic", fc_stream(1, "0 01000001", 0x07, "fc2!"), std::nullopt, "MagicMismatch { offset: 0 }"},
      {"first token a match", fc_stream(2, "10 00 00000000"), std::nullopt,
       "CorruptInput { offset: 2, detail: \"match offset exceeds output buffer\" }"},
      {"distance one past the output", fc_stream(4, "0 01000001 0 01000010 10 00 00000010"), std::nullopt,
       "CorruptInput { offset: 4, detail: \"match offset exceeds output buffer\" }"},
      {"first token a long match", fc_stream(3, "110 0000 000000000000"), std::nullopt,
       "CorruptInput { offset: 4, detail: \"long match offset exceeds output buffer\" }"},
      {"long match before the start", fc_stream(10, abcd + "110 0000 000000000100"), std::nullopt,
       "CorruptInput { offset: 8, detail: \"long match offset exceeds output buffer\" }"},
      {"arbitrary match before the start", fc_stream(10, "0 01000001 11110 00000000 0000000000001"), std::nullopt,
       "CorruptInput { offset: 6, detail: \"arbitrary match offset exceeds output buffer\" }"},
      {"header alone", fc_stream(1, ""), std::nullopt,
       "CorruptInput { offset: 0, detail: \"truncated input bitstream\" }"},
      // The zero bits that fill the word start a literal that needs a
      // second word; the odd byte after it is never read.
      {"odd byte after the last word", fc_with(fc_stream(2, "0 01000001"), {0x20}), std::nullopt,
       "CorruptInput { offset: 2, detail: \"truncated input bitstream\" }"},
      // Three words hold the literals A to E and the first bits of a token.
      {"stream ends inside a match's fields", fc_stream(9, abcd + "0 01000101 10 1"), std::nullopt,
       "CorruptInput { offset: 6, detail: \"truncated input bitstream\" }"},
      {"stream ends inside a code", fc_stream(9, abcd + "0 01000101 111"), std::nullopt,
       "CorruptInput { offset: 6, detail: \"truncated input bitstream\" }"},
      // A limit below the declared length is refused, not cut.
      {"limit below the declared length", fc_stream(4, abcd), 2, "OutputTooLarge { unpacked: 4, limit: 2 }"},
      {"4 GiB declared, no limit", fc_stream(0xFFFFFFFF, abcd), std::nullopt,
       "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_fastcrunch(c.input, c.limit)), c.expected) << c.name;
  EXPECT_EQ(text(depack_fastcrunch_unbounded(fc_stream(0xFFFFFFFF, ""))),
            "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(depack_fastcrunch_unbounded(fc_stream(4, kAbcd))), "=41424344");
}

// The fields at 4 (the format word), 10 (the stream length) and 15 are not
// read.
TEST(FastcrunchDecode, UnreadHeaderFields) {
  const ByteVec base = fc_stream(7, std::string(kAbcd) + "1110 000000 0 01000101");
  ASSERT_EQ(text(depack_fastcrunch(base, std::nullopt)), "=41424344070745");
  for (std::size_t at : {4u, 5u, 10u, 11u, 12u, 13u, 15u}) {
    for (int v : {0x00, 0xFF}) {
      ByteVec changed = base;
      changed[at] = static_cast<std::uint8_t>(v);
      EXPECT_EQ(text(depack_fastcrunch(changed, std::nullopt)), "=41424344070745") << at << " " << v;
    }
  }
}

TEST(FastcrunchDecode, ThroughTheVersion) {
  const ByteVec in = fc_stream(6, std::string(kAbcd) + "10 00 00000000");
  const PackerVersion* v = lookup_packer_version("fastcrunch")->version;
  EXPECT_EQ(text(v->depack(in)), "=414243444444");
  EXPECT_EQ(text(v->depack_limited(in, 6)), "=414243444444");
  EXPECT_EQ(text(v->depack_limited(in, 5)), "OutputTooLarge { unpacked: 6, limit: 5 }");
  EXPECT_EQ(text(v->depack(fc_stream(0xFFFFFFFF, ""))), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(unpack_with_format(in, "fastcrunch", UnpackSettings{})), "=414243444444");
  EXPECT_EQ(text(unpack_with_format(in, std::nullopt, UnpackSettings{})), "=414243444444");
  EXPECT_EQ(text(v->pack(testing::bytes("A"), PackSettings{})),
            "=46535432000200000001000000024100"
            "2080");
}

// The run byte is the most frequent byte, the lowest of equally frequent
// ones; the header carries it.
TEST(FastcrunchEncode, RunByte) {
  struct Case {
    std::string_view input;
    std::uint8_t run;
  };
  for (const Case& c : {Case{"", 0x00}, Case{"A", 0x41}, Case{"AB", 0x41}, Case{"BA", 0x41}, Case{"BAB", 0x42},
                        Case{"zzyyx", 0x79}, Case{"\xFF", 0xFF}}) {
    const ByteVec in = testing::bytes(c.input);
    EXPECT_EQ(fastcrunch::run_byte(in), c.run) << c.input;
    if (in.empty()) continue;
    const auto packed = pack_fastcrunch(in);
    ASSERT_TRUE(packed) << c.input;
    EXPECT_EQ((*packed)[14], c.run) << c.input;
  }
}

TEST(FastcrunchEncode, Containers) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string packed;
  };
  const Case cases[] = {
      {"empty", {}, "=46535432000000000000000000000000"},
      {"one byte", from_hex("41"), "=465354320002000000010000000241002080"},
      // Two literals: 0 01000001 0 01000010, filled to two words.
      {"two bytes", from_hex("4142"),
       "=46535432000200000002000000044100"
       "20908000"},
      // A run of 65, then a run of 35: 1110 111111 1110 100001, filled.
      {"100 run bytes", ByteVec(100, 0x41),
       "=46535432000200000064000000044100"
       "EFFA1000"},
      // A literal, then the four run bytes as a run: 0 10000000 1110 000010.
      {"literal and run", from_hex("8041414141"),
       "=46535432000200000005000000044100"
       "40704000"},
      // Two literals, then a match of 4 at distance 2:
      // 0 01000001 0 01000010 10 10 00000001.
      {"literals and match", testing::bytes("ABABAB"),
       "=46535432000200000006000000044100"
       "2090A804"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_fastcrunch(c.input)), c.packed) << c.name;
}

// Bytes 0 to 253 with no byte pair twice (the greedy de Bruijn walk that
// prefers the largest unused successor).
ByteVec fc_distinct_pairs(std::size_t n) {
  std::vector<bool> used(254 * 254, false);
  ByteVec v{0};
  while (v.size() < n) {
    bool placed = false;
    for (int s = 253; s >= 0; --s) {
      if (used[v.back() * 254u + static_cast<unsigned>(s)]) continue;
      used[v.back() * 254u + static_cast<unsigned>(s)] = true;
      v.push_back(static_cast<std::uint8_t>(s));
      placed = true;
      break;
    }
    if (!placed) break;
  }
  return v;
}

// `length` bytes of the start repeated `distance` bytes on, fenced by the
// bytes 254 before and 255 after, which occur nowhere else: the only match
// at `distance` is the repeat, exactly `length` long.
ByteVec fc_repeat(std::uint32_t length, std::uint32_t distance) {
  ByteVec v = fc_distinct_pairs(distance + length + 20);
  v[distance - 1] = 254;
  std::copy(v.begin(), v.begin() + length, v.begin() + distance);
  v[distance + length] = 255;
  return v;
}

// The token that starts at `at`, if one does.
std::optional<Token> fc_token_at(const std::vector<Token>& tokens, std::size_t at) {
  std::size_t p = 0;
  for (const Token& t : tokens) {
    if (p == at) return t;
    if (p > at) break;
    p += t.length;
  }
  return std::nullopt;
}

std::vector<Token> fc_parse(ByteSpan in) { return fastcrunch::greedy_parse(in, fastcrunch::run_byte(in)); }

TEST(FastcrunchEncode, Runs) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::vector<Token> tokens;
  };
  const auto run = [](std::uint32_t n) { return Token{TokenKind::run, n, 0}; };
  const Token literal{};
  const Case cases[] = {
      {"100 run bytes", ByteVec(100, 0), {run(65), run(35)}},
      {"66 run bytes: the last alone", ByteVec(66, 0), {run(65), literal}},
      {"67 run bytes: two left match", ByteVec(67, 0), {run(65), Token{TokenKind::match, 2, 1}}},
      {"three at the end", testing::bytes("BAAA"), {literal, run(3)}},
      // Two run bytes are no run: literals, then a match over them.
      {"two run bytes", testing::bytes("AABAAB"), {literal, literal, literal, Token{TokenKind::match, 3, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(fc_parse(c.input), c.tokens) << c.name;
}

// Each repeat takes the first class whose limits it fits, or none.
TEST(FastcrunchEncode, MatchClasses) {
  struct Case {
    std::uint32_t length;
    std::uint32_t distance;
    Token token;
  };
  const Token none{};
  const Case cases[] = {
      {2, 256, {TokenKind::match, 2, 256}},
      {5, 256, {TokenKind::match, 5, 256}},
      {2, 257, none},
      {2, 300, none},
      {3, 300, {TokenKind::long_match, 3, 300}},
      {4, 300, {TokenKind::long_match, 4, 300}},
      {5, 300, {TokenKind::long_match, 5, 300}},
      {6, 100, {TokenKind::long_match, 6, 100}},
      {18, 4096, {TokenKind::long_match, 18, 4096}},
      {18, 4097, {TokenKind::arbitrary_match, 18, 4097}},
      {19, 100, {TokenKind::arbitrary_match, 19, 100}},
      {4, 5000, none},
      {5, 5000, {TokenKind::arbitrary_match, 5, 5000}},
      {5, 8192, {TokenKind::arbitrary_match, 5, 8192}},
      {5, 8193, none},
      {260, 300, {TokenKind::arbitrary_match, 260, 300}},
      {261, 300, {TokenKind::arbitrary_match, 260, 300}},
  };
  for (const Case& c : cases) {
    const ByteVec in = fc_repeat(c.length, c.distance);
    ASSERT_EQ(in.size(), c.distance + c.length + 20u);
    const auto tokens = fc_parse(in);
    EXPECT_EQ(fc_token_at(tokens, c.distance), std::optional<Token>(c.token)) << c.length << " at " << c.distance;
    const auto packed = pack_fastcrunch(in);
    ASSERT_TRUE(packed);
    EXPECT_EQ(depack_fastcrunch(*packed, std::nullopt).value_or(ByteVec{}), in) << c.length << " at " << c.distance;
  }
}

// A search tries 64 candidates: a long match behind 63 short ones is found,
// behind 64 it is not.
TEST(FastcrunchEncode, CandidateCap) {
  struct Case {
    std::size_t blocks;
    Token token;
  };
  for (const Case& c : {Case{63, {TokenKind::long_match, 12, 201}}, Case{64, {TokenKind::match, 2, 3}}}) {
    // 1 2 3..12, then blocks 1 2 j of a byte j each their own, then 1 2 3..12.
    ByteVec in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (std::size_t i = 0; i < c.blocks; ++i) in.insert(in.end(), {1, 2, static_cast<std::uint8_t>(100 + i)});
    const std::size_t last = in.size();
    in.insert(in.end(), in.begin(), in.begin() + 12);
    EXPECT_EQ(fc_token_at(fc_parse(in), last), std::optional<Token>(c.token)) << c.blocks;
  }
}

// The parse as the encoder's rule states it, with no chains: the
// candidates are all earlier positions that start with the same byte pair,
// nearest first, at most 64 of them and none more than 8192 back.
std::vector<Token> fc_reference_parse(ByteSpan in) {
  std::vector<Token> tokens;
  const std::uint8_t run = fastcrunch::run_byte(in);
  const std::size_t n = in.size();
  std::size_t l = 0;
  while (l < n) {
    if (in[l] == run && l + 1 < n) {
      std::size_t c = 1;
      while (l + c < n && c <= 64 && in[l + c] == run) ++c;
      if (c > 2) {
        tokens.push_back(Token{TokenKind::run, static_cast<std::uint32_t>(c), 0});
        l += c;
        continue;
      }
    }
    Token best{};
    std::uint32_t best_len = 0;
    if (l + 2 <= n) {
      std::size_t tried = 0;
      for (std::size_t q = l; q-- > 0 && tried < 64;) {
        if (l - q > 8192) break;
        if (in[q] != in[l] || in[q + 1] != in[l + 1]) continue;
        ++tried;
        std::uint32_t i = 0;
        while (i < std::min<std::size_t>(n - l, 260) && in[q + i] == in[l + i]) ++i;
        const auto d = static_cast<std::uint32_t>(l - q);
        TokenKind kind = TokenKind::literal;
        if (i >= 2 && i <= 5 && d <= 256) {
          kind = TokenKind::match;
        } else if (i >= 3 && i <= 18 && d <= 4096) {
          kind = TokenKind::long_match;
        } else if (i >= 5) {
          kind = TokenKind::arbitrary_match;
        }
        if (kind != TokenKind::literal && i > best_len) {
          best = Token{kind, i, d};
          best_len = i;
        }
      }
    }
    tokens.push_back(best);
    l += best.length;
  }
  return tokens;
}

// The chains give the tokens of the plain scan: inputs with many equally
// long candidates, long periods, runs, and repeats at the window's edge.
TEST(FastcrunchEncode, ChainsMatchThePlainScan) {
  struct Case {
    std::string name;
    ByteVec input;
  };
  std::vector<Case> cases;
  for (unsigned alphabet : {2u, 3u, 6u, 40u}) {
    cases.push_back({"alphabet " + std::to_string(alphabet), testing::random_bytes(6000, alphabet, alphabet)});
  }
  ByteVec periodic(9000);
  for (std::size_t i = 0; i < periodic.size(); ++i) {
    periodic[i] = static_cast<std::uint8_t>("fast crunch "[i % 12] + i / 2500);
  }
  cases.push_back({"text-like", periodic});
  ByteVec runs;
  for (std::size_t i = 0; runs.size() < 6000; ++i)
    runs.insert(runs.end(), 1 + i * 37 % 150, static_cast<std::uint8_t>(i % 3));
  cases.push_back({"runs", runs});
  // Blocks repeated 8192 and 8193 bytes on.
  ByteVec far = testing::random_bytes(8400, 250, 9);
  far.insert(far.end(), far.begin() + 208, far.begin() + 500);
  far.insert(far.end(), far.begin() + 499, far.begin() + 799);
  cases.push_back({"repeats at the window's edge", far});
  cases.push_back({"mutated copies", testing::mutated_copies(9000)});
  for (const Case& c : cases) EXPECT_TRUE(fc_parse(c.input) == fc_reference_parse(c.input)) << c.name;
}

TEST(FastcrunchEncode, RoundTrips) {
  struct Case {
    std::string name;
    ByteVec input;
  };
  std::vector<Case> cases = {{"empty", {}},
                             {"one byte", from_hex("7F")},
                             {"zeros", ByteVec(100000, 0)},
                             {"random", testing::random_bytes(100000, 256, 3)},
                             {"two letters", testing::random_bytes(50000, 2, 4)},
                             {"distinct pairs", fc_distinct_pairs(20000)}};
  std::size_t found = 0;
  for (std::string_view name : {"packed/test_C1.raw", "packed/test_neo.raw"}) {
    auto file = vq::testing::read_file(vq::testing::corpus_dir() / name);
    if (!file) continue;
    ++found;
    cases.push_back({std::string(name), std::move(*file)});
  }
  for (const Case& c : cases) {
    const auto packed = pack_fastcrunch(c.input);
    ASSERT_TRUE(packed) << c.name;
    const auto out = depack_fastcrunch(*packed, std::nullopt);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == c.input) << c.name;
    // The text is about half matches: an encoder that finds too few of
    // them still round-trips.
    if (c.name == "packed/test_C1.raw") {
      EXPECT_LT(packed->size(), c.input.size() * 3 / 5);
    }
    // Through the registry as well.
    const auto r = testing::round_trip("fastcrunch", c.input, c.input);
    EXPECT_TRUE(r.error.empty() && r.same && r.packed == *packed) << c.name << ": " << r.error;
  }
  if (!vq::testing::in_ci() && found == 0) GTEST_SKIP() << "corpus texts missing";
  EXPECT_EQ(found, 2u);
}

// The input length goes into a 32-bit field: one byte more is refused
// before anything is read.
TEST(FastcrunchEncode, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_fastcrunch(huge)),
            "PackFailed { detail: \"Fast Cruncher input exceeds its 32-bit length field\" }");
  ::munmap(region, len);
}

}  // namespace
}  // namespace vq::pack
