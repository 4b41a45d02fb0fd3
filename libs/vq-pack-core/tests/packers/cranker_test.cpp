// Cranker: the container and its LZO1X token stream, the decoder's failures
// and bounds, the encoder's writers and match finder (against the plain
// chain walk), liblzo2 judging both directions, the packed program and its
// loader (its stored text is its source assembled; programs packed around
// it run under Hatari as their originals do), and the version unit behind
// the registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#if defined(VQ_HAVE_LZO2)
#include <lzo/lzo1x.h>
#endif

#include "packers/match_chains.hpp"
#include "vq/pack/packers/cranker.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace cranker_tests {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::from_hex;
using testing::text;

// A success reads as "=" and the output in hex, as in "=616263", and a failure as the error's
// debug text, so one expected string per case covers both outcomes.
std::string err(const PackResult<ByteVec>& r) { return r ? text(r) : r.error().debug(); }
std::string same(const ByteVec& v) { return text(PackResult<ByteVec>(v)); }

// The caller must leave four bytes from `at`, as nothing is checked here. Each of the upper bytes
// is widened to 32 bits before its shift, so a byte of 0x80 or more never shifts into the sign of
// an int.
std::uint32_t be32(ByteSpan b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Builds the 12-byte header by hand: magic at 0, unpacked length at 4, stream length at 8. The
// unpacked length is whatever the caller claims, so a test can declare more or less than the
// stream gives; the stream length is taken from the stream itself.
ByteVec cranker_container(std::string_view magic, std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec c = bytes(magic);
  c.resize(12);
  testing::put_be32(c, 4, unpacked);
  testing::put_be32(c, 8, static_cast<std::uint32_t>(stream.size()));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Positions count from the start of the token stream, behind the 12-byte header: a stream of 14 61
// 62 63 that lacks its end marker fails at 4, not at 16.
std::string corrupt_at(std::uint64_t at, std::string_view what) {
  return PackError(CorruptInput{at, std::string(what)}).debug();
}

#if defined(VQ_HAVE_LZO2)
// With the library present the requirement is an empty statement. The do-while form keeps it
// usable with a semicolon in either build.
#define VQ_REQUIRE_LZO2() \
  do {                    \
  } while (0)

// liblzo2's own compressors, whose raw stream goes behind a "CRNK" header.
ByteVec lzo_compress(const ByteVec& input, bool best) {
  // The library must be initialised before its other calls; doing it in each helper leaves the
  // tests free to run in any order or alone.
  EXPECT_EQ(lzo_init(), LZO_E_OK);
  // Input that does not compress grows: this is LZO's worst-case output size, a sixteenth of the
  // input and 67 bytes more. The compressor takes no output limit, so a smaller buffer could be
  // overrun.
  ByteVec out(input.size() + input.size() / 16 + 64 + 3);
  // The two compressors need work memory of different sizes, so the size follows the one chosen.
  std::vector<unsigned char> work(best ? LZO1X_999_MEM_COMPRESS : LZO1X_1_MEM_COMPRESS);
  // The compressor overwrites this with the number of bytes written, and the buffer is then cut to
  // it.
  lzo_uint len = out.size();
  const int r = best ? lzo1x_999_compress(input.data(), input.size(), out.data(), &len, work.data())
                     : lzo1x_1_compress(input.data(), input.size(), out.data(), &len, work.data());
  EXPECT_EQ(r, LZO_E_OK);
  out.resize(len);
  return out;
}

// liblzo2's bounded decoder over a stream; the error code in the text when
// it refuses it.
std::string lzo_decompress(ByteSpan stream, std::size_t expected) {
  EXPECT_EQ(lzo_init(), LZO_E_OK);
  // The 16 spare bytes let a stream that gives slightly too much decode and show up as a different
  // text; beyond them the decoder itself reports an overrun.
  ByteVec out(expected + 16);
  lzo_uint len = out.size();
  // On entry `len` is the room in the buffer, on return the bytes written. Input left over after
  // the end marker is an error here too, so the stream must end exactly at its marker.
  const int r = lzo1x_decompress_safe(stream.data(), stream.size(), out.data(), &len, nullptr);
  if (r != LZO_E_OK) return fmt::format("lzo error {}", r);
  out.resize(len);
  return same(out);
}
#else
// Without the library a test fails in CI, where the check must not vanish unnoticed, and is
// skipped elsewhere. Both FAIL and GTEST_SKIP return from the enclosing function, so the macro
// belongs directly in a test body.
#define VQ_REQUIRE_LZO2()                                                          \
  do {                                                                             \
    if (::vq::testing::in_ci()) FAIL() << "oracle missing: liblzo2 (liblzo2-dev)"; \
    GTEST_SKIP() << "oracle missing: liblzo2 (liblzo2-dev)";                       \
  } while (0)
#endif

// Each case is a container written out byte by byte, so the decoder is checked against the format
// and not against the encoder of the same library.
TEST(CrankerDecode, Containers) {
  // 274 is the first length whose count needs an additional zero byte: 18 + 255 + 1.
  const ByteVec run274 = testing::random_bytes(274, 256, 3);
  ByteVec far = testing::random_bytes(32768, 256, 4);
  ByteVec far_expected = far;
  // The copy is appended byte by byte from 32768 back, the way a match is carried out. The source
  // starts at the first byte of `far` and moves on with the output.
  for (int i = 0; i < 9; ++i) far_expected.push_back(far_expected[far_expected.size() - 32768]);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  // To read the streams: a first byte above 17 is a run of byte - 17 literals, so 14 gives 3 and
  // 15 gives 4, and 11 00 00 is the end marker. In 14 616263 A8 00, A8 holds length 5 + 1 = 6 in
  // its top three bits, distance 2 + 1 = 3 in the next three and no trailing literals in the last
  // two.
  const Case cases[] = {
      {"nothing declared", cranker_container("CRNK", 0, from_hex("11 00 00")), "="},
      {"one declared, none given", cranker_container("CRNK", 1, from_hex("11 00 00")),
       corrupt_at(0, "output length mismatch: expected 1, got 0")},
      {"the other magic", cranker_container("CRAN", 3, from_hex("14 616263 11 00 00")), "=616263"},
      {"bytes after the end marker", cranker_container("CRNK", 3, from_hex("14 616263 11 00 00 FF 00 13")), "=616263"},
      {"no end marker", cranker_container("CRNK", 3, from_hex("14 616263")),
       corrupt_at(4, "unexpected EOF in Cranker stream")},
      // 17 is a match of 3 from 16385 back, not a run of none.
      {"first byte 17", cranker_container("CRNK", 3, from_hex("11 04 00 11 00 00")),
       corrupt_at(3, "offset 16385 exceeds output length 0")},
      // One literal leaves S2, where 00 00 is 2 bytes from 1 back.
      {"S2: two bytes from one back", cranker_container("CRNK", 3, from_hex("12 78 00 00 11 00 00")), "=787878"},
      // A match without trailing literals leaves S0, where 01 is a run of 4.
      {"S0 after a match: a literal run", cranker_container("CRNK", 7, from_hex("12 78 00 00 01 61626364 11 00 00")),
       "=78787861626364"},
      // Four literals leave S1, where 00 00 is 3 bytes from 2049 back.
      {"S1: three bytes from 2049 back", cranker_container("CRNK", 7, from_hex("15 61626364 00 00 11 00 00")),
       corrupt_at(7, "offset 2049 exceeds output length 4")},
      {"a run of 274 after 00 00 01",
       cranker_container("CRNK", 274, cat({from_hex("00 00 01"), run274, from_hex("110000")})), same(run274)},
      // 32768 literals (00, 128 zeros, 6E), then 1F 00 00: bit 3 set, o = 0,
      // 9 bytes from 32768 back.
      {"the farthest form",
       cranker_container("CRNK", 32777, cat({ByteVec(129, 0), ByteVec{0x6E}, far, from_hex("1F 00 00 11 00 00")})),
       same(far_expected)},
      {"an empty stream, nothing declared", cranker_container("CRNK", 0, {}), "="},
      // Short output is an error, never a success.
      {"an empty stream, 5 declared", cranker_container("CRNK", 5, {}),
       corrupt_at(0, "Cranker stream ended before the declared length")},
      {"11 bytes", ByteVec{'C', 'R', 'N', 'K', 0, 0, 0, 0, 0, 0, 0}, PackError(HeaderTooShort{12, 11}).debug()},
      {"another magic", cranker_container("CRNX", 0, from_hex("11 00 00")), PackError(MagicMismatch{0}).debug()},
      {"0xFFFFFFFF declared", cranker_container("CRNK", 0xFFFFFFFF, from_hex("11 00 00")),
       PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug()},
      {"a run's zeros cut short", cranker_container("CRNK", 30, from_hex("00 00 00")),
       corrupt_at(3, "unexpected EOF in Cranker stream")},
      {"a literal run cut short", cranker_container("CRNK", 30, from_hex("15 61 62")),
       corrupt_at(3, "unexpected EOF in Cranker stream")},
      {"a distance byte missing", cranker_container("CRNK", 30, from_hex("14 616263 A8")),
       corrupt_at(5, "unexpected EOF in Cranker stream")},
      {"trailing literals missing", cranker_container("CRNK", 30, from_hex("14 616263 AB 00 78")),
       corrupt_at(7, "unexpected EOF in Cranker stream")},
      {"a distance one past the output", cranker_container("CRNK", 30, from_hex("14 616263 4C 00 11 00 00")),
       corrupt_at(6, "offset 4 exceeds output length 3")},
      {"more than declared", cranker_container("CRNK", 2, from_hex("14 616263 11 00 00")),
       PackError(OutputTooLarge{3, 2}).debug()},
  };
  // Errors are compared with their position, which is where reading stopped: for a bad distance
  // that is after the whole token, hence 6 for a token at 4 and 5.
  for (const Case& c : cases) EXPECT_EQ(err(depack_cranker_container(c.input)), c.expected) << c.name;
  // A distance equal to the output is allowed: 3 back from 3 repeats all.
  EXPECT_EQ(err(depack_cranker_container(cranker_container("CRNK", 6, from_hex("14 616263 48 00 11 00 00")))),
            "=616263616263");
}

// The same nine-byte output is decoded under a declared length, a limit, or both, to pin down
// which of them wins and which error names which number.
TEST(CrankerDecode, Bounds) {
  // Three literals, then 6 bytes from 3 back: nine bytes in all. The match overlaps its own
  // output, so a bound of 8 is crossed in the middle of a token.
  const ByteVec stream = from_hex("14 616263 A8 00 11 00 00");
  // With `exact` set, `expected_len` is compared with the limit before decoding, so 0xFFFFFFFF is
  // refused at once; output past it then reports it as the limit, as in {9, 8}. Without `exact`
  // the cases give 0 as the length, and the limit alone bounds the output.
  const struct {
    std::string_view name;
    bool exact;
    std::uint64_t expected_len;
    std::uint64_t limit;
    std::string result;
  } cases[] = {
      {"exact", true, 9, 9, "=616263616263616263"},
      {"exact, limit below", true, 9, 8, PackError(OutputTooLarge{9, 8}).debug()},
      {"0xFFFFFFFF, limit in force", true, 0xFFFFFFFF, 1000, PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug()},
      {"capped by the limit", false, 0, 9, "=616263616263616263"},
      {"past the limit", false, 0, 8, PackError(OutputTooLarge{9, 8}).debug()},
      {"exact, fewer declared", true, 8, 100, PackError(OutputTooLarge{9, 8}).debug()},
      {"exact, more declared", true, 10, 100, corrupt_at(0, "output length mismatch: expected 10, got 9")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(depack_cranker(stream, c.exact, c.expected_len, c.limit)), c.result) << c.name;
  }
}

TEST(CrankerPack, Writers) {
  // 300 random bytes are enough for the longest run tried below, 274.
  const ByteVec lit = testing::random_bytes(300, 256, 9);
  // Writes the first k bytes as the opening run, drops the literals from the end and keeps the
  // count bytes, followed by the number of the state the writer returns.
  const auto first = [&lit](std::size_t k) {
    ByteVec s;
    const CrankerState st = emit_cranker_first_literals(s, ByteSpan(lit).first(k));
    s.resize(s.size() - k);
    return fmt::format("{} {}", testing::text(PackResult<ByteVec>(s)), static_cast<int>(st));
  };
  // An empty run writes nothing and leaves state 0; one to three literals leave state 2, four or
  // more state 1. The state decides what a token below 16 means next, so a wrong one would make
  // the decoder misread the stream.
  EXPECT_EQ(first(0), "= 0");
  EXPECT_EQ(first(1), "=12 2");
  EXPECT_EQ(first(3), "=14 2");
  EXPECT_EQ(first(4), "=15 1");
  // 18 is the last count written as a single byte, 17 + 18 = 0x23. From 19 on the byte is 0 and
  // the rest follows: 18 + 1 for 00 01.
  EXPECT_EQ(first(18), "=23 1");
  EXPECT_EQ(first(19), "=0001 1");
  // 273 is 18 + 255, and 255 still fits the final byte. One more needs a zero byte worth 255 and a
  // final byte of 1, since the final byte may not be zero.
  EXPECT_EQ(first(273), "=00FF 1");
  EXPECT_EQ(first(274), "=000001 1");
  // The same for a run later in the stream, which also checks that the literals follow the count
  // unchanged. Counts below 4 are not tried: one to three literals travel in the low two bits of
  // the match before them.
  const auto run = [&lit](std::size_t k) {
    ByteVec s;
    emit_cranker_literals(s, ByteSpan(lit).first(k));
    EXPECT_EQ(ByteVec(s.end() - static_cast<std::ptrdiff_t>(k), s.end()), ByteVec(lit.begin(), lit.begin() + k));
    s.resize(s.size() - k);
    return text(PackResult<ByteVec>(s));
  };
  // A later run stores its count less 3, so 4 gives 01 and 18 gives 0F; from 19 on it uses the
  // same long form as the opening run.
  EXPECT_EQ(run(4), "=01");
  EXPECT_EQ(run(18), "=0F");
  EXPECT_EQ(run(19), "=0001");
  EXPECT_EQ(run(274), "=000001");

  // The trailing literals of each match are taken from the front of this text: 78, 79, 7A.
  const ByteVec xyz = bytes("xyz");
  // The cases sit on the borders between token forms, so a writer that picks the wrong form or is
  // off by one gives other bytes. For 3072 back after state 1: 3072 - 2049 = 1023, whose low two
  // bits give 0C and the rest FF; with one trailing literal 0C becomes 0D. For length 2048: 33 + 7
  // * 255 + 230, so 20, seven zeros and E6.
  const struct {
    std::uint32_t distance;
    std::uint32_t length;
    std::size_t trailing;
    CrankerState state;
    std::string expected;
  } matches[] = {
      {2049, 3, 0, CrankerState::s1, "=0000"},
      {3072, 3, 1, CrankerState::s1, "=0DFF78"},
      {3072, 3, 0, CrankerState::s0, "=21FC2F"},  // not S1: the 14-bit form
      {2049, 4, 0, CrankerState::s1, "=220020"},
      {1, 2, 0, CrankerState::s2, "=0000"},
      {1024, 2, 2, CrankerState::s2, "=0EFF7879"},
      {2048, 8, 3, CrankerState::s0, "=FFFF78797A"},
      {1, 3, 0, CrankerState::s2, "=4000"},
      {16384, 33, 0, CrankerState::s0, "=3FFCFF"},
      {16384, 34, 0, CrankerState::s0, "=2001FCFF"},
      {9, 2048, 0, CrankerState::s0, "=2000000000000000E62000"},
      {16385, 3, 0, CrankerState::s0, "=110400"},
      {32767, 9, 0, CrankerState::s0, "=17FCFF"},
      {32768, 9, 0, CrankerState::s0, "=1F0000"},
      {49151, 10, 2, CrankerState::s0, "=1801FEFF7879"},
  };
  for (const auto& m : matches) {
    ByteVec s;
    // The state passed in matters for lengths 2 and 3, where the two-byte forms below 16 exist
    // only after certain literal counts; longer matches are written the same after any state.
    emit_cranker_match(s, m.distance, m.length, ByteSpan(xyz).first(m.trailing), m.state);
    EXPECT_EQ(text(PackResult<ByteVec>(s)), m.expected) << m.distance << " " << m.length;
  }
}

// The match finder as its rule is written: every candidate of the chain up
// to the depth, every byte compared.
CrankerMatch reference_match(std::span<const std::uint32_t> chain, std::uint64_t p, ByteSpan in,
                             std::uint32_t min_len, std::uint32_t depth) {
  // This is kept slow and literal on purpose of comparison: its result must equal the packer's
  // finder in both length and distance, not just in length.
  const std::uint64_t n = in.size();
  // The chains link positions by pairs of bytes, so a position with fewer than two bytes left has
  // nothing to look up.
  if (n - p < 2) return {};
  CrankerMatch best;
  std::uint32_t seen = 0;
  // The step expression also runs after a `continue`, so candidates that are too far away or too
  // short use up depth as well. A finder that counted only usable ones would look further back and
  // differ.
  for (std::uint32_t c = chain[p]; c != kNoChainEntry && seen < depth; c = chain[c], ++seen) {
    const auto at = static_cast<std::uint64_t>(c);
    // The first test keeps the distance from being zero or wrapping around. 49151 is 32768 +
    // 16383, the farthest distance a token can hold.
    if (at >= p || p - at > 49151) continue;
    // The comparison may run from the candidate into the bytes at p and beyond, which is a valid
    // overlapping match. It stops at 2048 bytes or at the end of the input, whichever comes first.
    std::uint64_t j = 0;
    while (j < 2048 && j < n - p && in[at + j] == in[p + j]) ++j;
    // A two-byte match has a token only up to 1024 back, so a farther one is dropped even when two
    // bytes are enough for the caller.
    if (j < min_len || (j == 2 && p - at > 1024)) continue;
    // The longer match wins, and among equal lengths the nearer one.
    if (j > best.length || (j == best.length && p - at < best.distance)) {
      best = {static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(p - at)};
    }
  }
  return best;
}

// Every position entered, as the packer enters each before it searches.
std::vector<std::uint32_t> full_chains(ByteSpan in) {
  // The links are copied into a vector of their own because `chains` ends with this function, and
  // a view into it would dangle.
  HashChains<PairKey> chains(in);
  for (std::size_t p = 0; p < in.size(); ++p) chains.insert(p);
  const auto links = chains.links();
  return {links.begin(), links.end()};
}

// `Whole` searches from every 7th position of each input; `Quick` from a
// sparser stride of the same inputs and settings (the optimised test stage
// runs `Whole`, the sanitizer stage `Quick`: cmake/vq.cmake).
struct CrankerSweepScope {
  // The label becomes part of the test's name, so it may hold only letters, digits and
  // underscores.
  const char* label;
  std::uint64_t stride;
};

class CrankerPackSweep : public ::testing::TestWithParam<CrankerSweepScope> {};

// Compares the packer's finder with the plain walk on inputs of different character, then checks
// three rules by hand: the reach of two-byte matches, the cut-off by depth, and the depth of each
// level.
TEST_P(CrankerPackSweep, MatchFinder) {
  const std::uint64_t stride = GetParam().stride;
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  // Zeros give matches up to the 2048 cap and ties at every candidate. Four values give 16
  // possible pairs, so a pair recurs about 375 times in 6000 bytes: far beyond a depth of 16, yet
  // within 512. The corpus file must hold at least 20000 bytes.
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"zeros", ByteVec(5000, 0)},
      {"four values", testing::random_bytes(6000, 4, 3)},
      {"copies with changes", testing::mutated_copies(8000)},
      {"corpus text", ByteVec(corpus.begin(), corpus.begin() + 20000)},
  };
  for (const auto& in : inputs) {
    const auto chain = full_chains(in.input);
    for (std::uint64_t p = 0; p < in.input.size(); p += stride) {
      // Both minimum lengths are run with the smallest and the largest depth a level can select.
      for (const std::uint32_t min_len : {2u, 3u}) {
        for (const std::uint32_t depth : {16u, 512u}) {
          // ASSERT stops at the first difference, since one wrong rule would otherwise report
          // thousands of positions.
          ASSERT_EQ(find_cranker_match(chain, p, in.input, min_len, depth),
                    reference_match(chain, p, in.input, min_len, depth))
              << in.name << " at " << p << " min " << min_len << " depth " << depth;
        }
      }
    }
  }
  // A two-byte repeat counts within 1024 only, and only when 2 are enough.
  for (const std::size_t d : {1024u, 1025u}) {
    // Puts "xy" at 0 and again at d with dots between, so the only earlier "xy" lies exactly d
    // back and the input ends after two matching bytes.
    ByteVec in = bytes("xy");
    in.resize(d, '.');
    in.push_back('x');
    in.push_back('y');
    const auto chain = full_chains(in);
    // At 1024 the pair is found as {2, 1024}; at 1025 the result is the empty match.
    const CrankerMatch expected = d <= 1024 ? CrankerMatch{2, static_cast<std::uint32_t>(d)} : CrankerMatch{};
    EXPECT_EQ(find_cranker_match(chain, d, in, 2, 512), expected) << d;
    EXPECT_EQ(find_cranker_match(chain, d, in, 3, 512), CrankerMatch{}) << d;
  }
  // "abZZZZ", 64 times "abQ", then "abZZZZ": the long match is the 65th
  // candidate back.
  ByteVec deep = bytes("abZZZZ");
  // Each "abQ" is a candidate for the pair "ab" but agrees in two bytes only, below the minimum of
  // 3, so it uses up depth without giving a match.
  for (int i = 0; i < 64; ++i) deep.insert(deep.end(), {'a', 'b', 'Q'});
  // 6 + 64 * 3 = 198. The long match starts at position 0, so its distance is this same number.
  const std::size_t at = deep.size();
  deep.insert(deep.end(), {'a', 'b', 'Z', 'Z', 'Z', 'Z'});
  const auto chain = full_chains(deep);
  // Level 3 has a depth of 64 and stops just before the 65th candidate; level 4 has 128 and
  // reaches it. A depth of exactly 65 must be enough too.
  EXPECT_EQ(find_cranker_match(chain, at, deep, 3, cranker_chain_depth(3)), CrankerMatch{});
  EXPECT_EQ(find_cranker_match(chain, at, deep, 3, cranker_chain_depth(4)),
            (CrankerMatch{6, static_cast<std::uint32_t>(at)}));
  EXPECT_EQ(find_cranker_match(chain, at, deep, 3, 65), (CrankerMatch{6, static_cast<std::uint32_t>(at)}));
  // Indexed by level. Level 0 takes the full depth of 512, the same as levels 6 to 9, and not the
  // shallowest search.
  const std::uint32_t depths[] = {512, 16, 32, 64, 128, 256, 512, 512, 512, 512};
  for (std::uint8_t level = 0; level <= 9; ++level) EXPECT_EQ(cranker_chain_depth(level), depths[level]) << +level;
}

INSTANTIATE_TEST_SUITE_P(Whole, CrankerPackSweep, ::testing::Values(CrankerSweepScope{"every_7th_position", 7}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });
INSTANTIATE_TEST_SUITE_P(Quick, CrankerPackSweep, ::testing::Values(CrankerSweepScope{"every_97th_position", 97}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// Whole containers compared byte for byte, so any change in the packer's choice of tokens shows up
// here even if the result still decodes.
TEST(CrankerPack, Streams) {
  // The letters A to S, none repeated, so no match can break the run: 19 is the first count that
  // needs the long form 00 01.
  ByteVec nineteen;
  for (std::uint8_t b = 0; b < 19; ++b) nineteen.push_back(static_cast<std::uint8_t>('A' + b));
  const struct {
    std::string_view name;
    ByteVec input;
    std::string expected;
  } cases[] = {
      {"empty", {}, "=43524E4B0000000000000003110000"},
      {"abcabcabc", bytes("abcabcabc"), "=43524E4B000000090000000914616263A800110000"},
      {"19 first literals", nineteen, "=43524E4B000000130000001800014142434445464748494A4B4C4D4E4F50515253110000"},
      // After a match and one literal, "cd" 3 back is worth a 2-byte match;
      // after four literals it is not, and the six go as a run.
      {"a two-byte repeat after one literal", bytes("abcdabcdQcd"),
       "=43524E4B0000000B0000000D15616263646D00510800110000"},
      {"no two-byte repeat after four", bytes("abcdabcdQRSTcd"),
       "=43524E4B0000000E0000001115616263646C0003515253546364110000"},
  };
  // The inputs are too short for depth to matter: no pair occurs 16 times, so the levels must
  // agree. In "abcdabcdQcd", 6D 00 is 4 bytes from 4 back with one trailing literal, and 08 00 is
  // then 2 bytes from 2 + 1 = 3 back.
  for (const auto& c : cases) {
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 5, 9}) {
      EXPECT_EQ(err(pack_cranker(c.input, {PackMode::data, level})), c.expected) << c.name << " " << +level;
    }
  }
  // Deeper chains find longer matches: never a longer stream on the text.
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const auto fast = pack_cranker(corpus, {PackMode::data, 1});
  const auto deep = pack_cranker(corpus, {PackMode::data, 9});
  ASSERT_TRUE(fast && deep);
  // The strict bound below guards against a packer that finds few matches at both levels, which
  // this comparison alone would accept.
  EXPECT_LE(deep->size(), fast->size());
  EXPECT_LT(deep->size(), corpus.size() / 2);
}

// An independent decoder judges the encoder, so a misreading of the format shared by our encoder
// and decoder cannot pass unnoticed.
TEST(CrankerOracle, OurStreamsDecodeInLiblzo2) {
  VQ_REQUIRE_LZO2();
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  ByteVec runs;
  for (int i = 0; i < 300; ++i) runs.insert(runs.end(), static_cast<std::size_t>(1 + (i * 37) % 2500), 'z');
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", corpus},
      {"zeros", ByteVec(100000, 0)},
      {"random bytes", testing::random_bytes(20000, 256, 5)},
      {"four values", testing::random_bytes(70000, 4, 6)},
      {"copies with changes", testing::mutated_copies(60000)},
      {"runs of one letter", runs},
      {"one byte", ByteVec{0x42}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 5, 9}) {
      const auto packed = pack_cranker(c.input, {PackMode::data, level});
      ASSERT_TRUE(packed) << c.name << " " << +level << ": " << packed.error().debug();
      // The header is checked apart from the decoding: liblzo2 sees only the raw stream and would
      // not notice a wrong length field.
      EXPECT_EQ(be32(*packed, 4), c.input.size()) << c.name;
      EXPECT_EQ(be32(*packed, 8), packed->size() - 12) << c.name;
#if defined(VQ_HAVE_LZO2)
      EXPECT_EQ(lzo_decompress(ByteSpan(*packed).subspan(12), c.input.size()), same(c.input))
          << c.name << " " << +level;
#endif
      EXPECT_EQ(err(depack_cranker_container(*packed)), same(c.input)) << c.name << " " << +level;
    }
  }
}

// The opposite direction: streams from another encoder may use token forms and splits that ours
// does not write, and the decoder must take them as well.
TEST(CrankerOracle, Liblzo2StreamsDecode) {
  VQ_REQUIRE_LZO2();
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
#if defined(VQ_HAVE_LZO2)
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", corpus},
      {"zeros", ByteVec(100000, 0)},
      {"random bytes", testing::random_bytes(20000, 256, 7)},
      {"copies with changes", testing::mutated_copies(60000)},
      {"one byte", ByteVec{0x42}},
  };
  for (const auto& c : cases) {
    // The two compressors parse differently, so the same input gives two different streams to
    // decode.
    for (const bool best : {false, true}) {
      // liblzo2 writes the bare token stream with its end marker, so the 12-byte header is put in
      // front to make it a container.
      const ByteVec packed = cranker_container("CRNK", static_cast<std::uint32_t>(c.input.size()),
                                               lzo_compress(c.input, best));
      EXPECT_EQ(err(depack_cranker_container(packed)), same(c.input)) << c.name << (best ? " 999" : " 1");
    }
  }
#endif
}

// Pins the layout of a packed program: a 28-byte GEMDOS header, 614 bytes of loader, two longwords
// for the loader at 642 and 646, then the container from 650 on.
TEST(CrankerProgram, TemplateAndLayout) {
  const auto stub = cranker_prg_template();
  ASSERT_TRUE(stub) << stub.error().debug();
  ASSERT_EQ(stub->size(), 650u);
  // Apart from the magic word 601A the template's header is zero; the packer fills in the sizes,
  // which depend on the program.
  ByteVec header(28, 0);
  header[0] = 0x60;
  header[1] = 0x1A;
  EXPECT_EQ(ByteVec(stub->begin(), stub->begin() + 28), header);
  // The loader's text holds both magic words. The last eight bytes are blank room for the BSS size
  // and the unpacked length.
  EXPECT_EQ(ByteVec(stub->begin() + 248, stub->begin() + 252), bytes("CRNK"));
  EXPECT_EQ(ByteVec(stub->begin() + 256, stub->begin() + 260), bytes("CRAN"));
  EXPECT_EQ(ByteVec(stub->begin() + 642, stub->end()), ByteVec(8, 0));

  // Only an odd container needs a padding byte, so the loop goes on until both parities have been
  // met. Otherwise the padding checks could pass without a single padded file.
  bool seen_odd = false;
  bool seen_even = false;
  for (std::uint32_t len = 40; len < 80 && !(seen_odd && seen_even); ++len) {
    ByteVec program = minimal_prg(len);
    // Offset 10 of a GEMDOS header is the BSS size. Lengths divisible by 3 get none; the others
    // get the odd value 77, to show that it is rounded up.
    testing::put_be32(program, 10, len % 3 == 0 ? 0 : 77);
    // The container is also built on its own from the same program and level, so that the bytes
    // inside the packed file can be compared with it.
    const auto c = pack_cranker(program, {PackMode::data, 5});
    const auto packed = pack_cranker_prg(program, {PackMode::prg, 5});
    ASSERT_TRUE(c && packed) << len;
    const std::size_t pad = c->size() % 2;
    (pad ? seen_odd : seen_even) = true;
    // The last four bytes are the relocation table's first longword; zero means that the packed
    // program has no relocations.
    ASSERT_EQ(packed->size(), 650 + c->size() + pad + 4) << len;
    const ByteSpan p = *packed;
    // The TEXT size is 650 - 28 = 622. The container with its padding byte is the DATA segment.
    EXPECT_EQ(be32(p, 2), 622u);
    EXPECT_EQ(be32(p, 6), c->size() + pad) << len;
    // These cover the BSS and symbol sizes, the flags and the last header word. With that word
    // zero GEMDOS expects relocation data, which is why the zero longword at the end is there.
    EXPECT_EQ(ByteVec(p.begin() + 10, p.begin() + 28), ByteVec(18, 0)) << len;
    EXPECT_EQ(ByteVec(p.begin() + 28, p.begin() + 642), ByteVec(stub->begin() + 28, stub->begin() + 642));
    // An odd BSS size is rounded up to a whole word: 77 becomes 78, while 0 stays 0.
    EXPECT_EQ(be32(p, 642), len % 3 == 0 ? 0u : 78u) << len;
    EXPECT_EQ(be32(p, 646), len) << len;
    EXPECT_EQ(ByteVec(p.begin() + 650, p.begin() + 650 + static_cast<std::ptrdiff_t>(c->size())), *c);
    EXPECT_EQ(ByteVec(p.end() - 4 - static_cast<std::ptrdiff_t>(pad), p.end()), ByteVec(4 + pad, 0));
  }
  // Fails if no length from 40 to 79 gave one of the two parities, in which case part of the
  // checks above never ran.
  EXPECT_TRUE(seen_odd && seen_even);
}

// Takes two real programs through packing, recognition, both unpack calls, the chain and
// identification, then alters a packed program in one place at a time to see it refused.
TEST(CrankerProgram, PackRecogniseAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const ByteVec* program : {&minimal, &gemdos}) {
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 5, 9}) {
      const auto packed = pack_cranker_prg(*program, {PackMode::prg, level});
      ASSERT_TRUE(packed) << packed.error().debug();
      EXPECT_TRUE(is_cranker_prg(*packed));
      EXPECT_EQ(err(depack_cranker_prg(*packed)), same(*program));
      EXPECT_EQ(err(depack_cranker_prg(*packed, program->size())), same(*program));
      // One byte below the program's size is refused, with both numbers in the error; the size
      // itself passes just above.
      EXPECT_EQ(err(depack_cranker_prg(*packed, program->size() - 1)),
                PackError(OutputTooLarge{program->size(), program->size() - 1}).debug());
      EXPECT_EQ(err(unpack_with_format(*packed, "cranker", UnpackSettings{})), same(*program));
      // With no format named, the chain has to recognise the packed program by itself.
      EXPECT_EQ(err(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), same(*program));
      const auto meta = identify_cranker_prg(*packed);
      ASSERT_TRUE(meta);
      // This is the whole DATA segment, with the 12-byte container header and any padding. The
      // metadata below instead carries the container's own stream length, read at 650 + 8 = 658.
      const std::uint64_t data = be32(*packed, 6);
      EXPECT_EQ(testing::meta_text(meta),
                fmt::format("1_0 packed {} unpacked {} header 662 prg", data, program->size()));
      EXPECT_EQ(meta->packer_metadata,
                PackerMetadata(CrankerMetadata{static_cast<std::uint32_t>(program->size()), be32(*packed, 658)}));
      EXPECT_EQ(meta->family, "cranker");
      EXPECT_EQ(meta->codec, "cranker");
      EXPECT_EQ(meta->input_len, packed->size());
      EXPECT_EQ(testing::hits_text(detect_cranker(*packed)), "cranker@1_0 0 0");
    }
  }
  const std::string not_program = PackError(PackFailed{"not a Cranker PRG executable"}).debug();
  const ByteVec bare = *pack_cranker(minimal, {PackMode::data, 5});
  ByteVec short_data = *pack_cranker_prg(minimal, {PackMode::prg, 5});
  // 11 is one byte short of a container header.
  testing::put_be32(short_data, 6, 11);
  ByteVec past_end = *pack_cranker_prg(minimal, {PackMode::prg, 5});
  // Four of the eight bytes are the relocation longword; the rest come out of the DATA segment, so
  // its stated size now runs past the end of the file.
  past_end.resize(past_end.size() - 8);
  ByteVec other_magic = *pack_cranker_prg(minimal, {PackMode::prg, 5});
  other_magic[650 + 3] = 'X';
  const struct {
    std::string_view name;
    ByteVec input;
  } others[] = {{"a bare container", bare},
                {"27 bytes", ByteVec(minimal.begin(), minimal.begin() + 27)},
                {"data shorter than a header", short_data},
                {"data past the file", past_end},
                {"another magic", other_magic},
                {"the unpacked program", minimal}};
  // The two unpack calls name the refusal differently: without a limit it is the "not a Cranker
  // PRG" failure, with one it is UnknownFormat. Callers that tell errors apart depend on this.
  for (const auto& o : others) {
    EXPECT_FALSE(is_cranker_prg(o.input)) << o.name;
    EXPECT_EQ(err(depack_cranker_prg(o.input)), not_program) << o.name;
    EXPECT_EQ(err(depack_cranker_prg(o.input, 1000)), PackError(UnknownFormat{}).debug()) << o.name;
    EXPECT_EQ(identify_cranker_prg(o.input).error().debug(), not_program) << o.name;
  }
  // Turning the last two letters from NK into AN gives the other magic, which the unpacker must
  // accept with the rest unchanged.
  ByteVec cran = *pack_cranker_prg(minimal, {PackMode::prg, 5});
  cran[650 + 3] = 'N';
  cran[650 + 2] = 'A';
  EXPECT_EQ(err(depack_cranker_prg(cran)), same(minimal));

  // Both text and a 27-byte file, one short of a program header, get this same answer.
  const std::string refused = PackError(InvalidOptions{"cranker", "PRG pack requires a GEMDOS executable input"}).debug();
  EXPECT_EQ(err(pack_cranker_prg(bytes("not a program at all, just text"), {PackMode::prg, 5})), refused);
  EXPECT_EQ(err(pack_cranker_prg(ByteVec(minimal.begin(), minimal.begin() + 27), {PackMode::prg, 5})), refused);
  ByteVec endless_bss = minimal;
  // 0xFFFFFFFF is odd, and rounding it up would wrap to 0 in 32 bits. The packer must refuse it
  // instead of storing an empty BSS.
  testing::put_be32(endless_bss, 10, 0xFFFFFFFF);
  EXPECT_EQ(err(pack_cranker_prg(endless_bss, {PackMode::prg, 5})),
            PackError(PackFailed{"PRG BSS word alignment exceeds the address space"}).debug());
  // A relocation stream that points outside the program is refused.
  ByteVec bad_reloc = minimal_prg(64);
  testing::put_be32(bad_reloc, bad_reloc.size() - 4, 0x1000);
  EXPECT_FALSE(pack_cranker_prg(bad_reloc, {PackMode::prg, 5}));
}

// Reaches the codec through its registry entry and the unpack chain, and compares each result with
// a direct call of the codec.
TEST(CrankerVersion, IdentifyDepackAndPack) {
  const auto& version = *find_version(*find_packer_family("cranker"), "1_0");
  const ByteVec data = bytes("cranker cranker cranker cranker");
  const ByteVec c = *pack_cranker(data, {PackMode::data, 5});
  const auto meta = version.identify(c);
  ASSERT_TRUE(meta);
  // For a bare container the packed size leaves the 12 header bytes out.
  EXPECT_EQ(testing::meta_text(meta), fmt::format("1_0 packed {} unpacked {} header 12", c.size() - 12, data.size()));
  EXPECT_EQ(meta->packer_metadata, PackerMetadata(CrankerMetadata{static_cast<std::uint32_t>(data.size()),
                                                                  static_cast<std::uint32_t>(c.size() - 12)}));
  EXPECT_EQ(meta->family, "cranker");
  EXPECT_EQ(testing::hits_text(detect_cranker(c)), "cranker@1_0 0 0");
  EXPECT_EQ(testing::hits_text(detect_cranker(data)), "");
  // The length is checked before the magic: eleven bytes with a good magic are too short, while a
  // long enough text fails on the magic.
  EXPECT_EQ(version.identify(ByteSpan(c).first(11)).error(), PackError(HeaderTooShort{12, 11}));
  EXPECT_EQ(version.identify(data).error(), PackError(MagicMismatch{0}));
  // The other magic is the same container to every operation.
  ByteVec cran = c;
  std::copy_n("CRAN", 4, cran.begin());
  EXPECT_EQ(testing::meta_text(version.identify(cran)), testing::meta_text(meta));
  EXPECT_EQ(testing::hits_text(detect_cranker(cran)), "cranker@1_0 0 0");
  EXPECT_EQ(err(unpack_with_format(cran, std::nullopt, UnpackSettings{})), same(data));

  // Only the declared length is changed. Each entry point must refuse it from the header, with its
  // own limit in the error, before decoding.
  ByteVec huge = c;
  testing::put_be32(huge, 4, 0xFFFFFFFF);
  EXPECT_EQ(err(version.depack(c)), same(data));
  EXPECT_EQ(err(version.depack_limited(c, data.size() - 1)),
            PackError(OutputTooLarge{data.size(), data.size() - 1}).debug());
  EXPECT_EQ(err(version.depack(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(version.depack_limited(huge, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
  EXPECT_EQ(err(unpack_with_format(huge, "cranker", UnpackSettings{})),
            PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(unpack_with_format(c, "cranker", UnpackSettings{})), same(data));
  EXPECT_EQ(err(unpack_with_format(c, std::nullopt, UnpackSettings{})), same(data));

  const ByteVec text_input = testing::mutated_copies(3000);
  const ByteVec program = minimal_prg(100);
  // Settings without a size limit and without the optimal flag, so a case differs in the packer
  // options alone.
  const auto with = [](PackOptions o) { return PackSettings{std::nullopt, o, false}; };
  // Options of another family pass on their mode only: the program packed with them must equal
  // Cranker's own at level 5, the default.
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults: level 5", text_input, {}, text(pack_cranker(text_input, {PackMode::data, 5}))},
      {"own level 1", text_input, with(CrankerOptions{PackMode::data, 1}),
       text(pack_cranker(text_input, {PackMode::data, 1}))},
      {"own prg", program, with(CrankerOptions{PackMode::prg, 9}),
       text(pack_cranker_prg(program, {PackMode::prg, 9}))},
      {"other family's prg", program, with(RncOptions{PackMode::prg}),
       text(pack_cranker_prg(program, {PackMode::prg, 5}))},
      {"prg of no program", text_input, with(CrankerOptions{PackMode::prg, 5}),
       PackError(InvalidOptions{"cranker", "PRG pack requires a GEMDOS executable input"}).debug()},
  };
  for (const auto& k : cases) EXPECT_EQ(err(pack_with_format("cranker", k.input, k.settings)), k.result) << k.name;
  // The plain pack takes the optimal flag of another family's options as
  // level 9; the bounded one refuses the flag. A text the two levels pack
  // differently tells them apart.
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const ByteVec deep_input(corpus.begin(), corpus.begin() + 20000);
  // The optimal flag acts only where no level is given. Cranker's own options keep theirs, so
  // level 1 stays level 1 even with the flag set.
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } optimal[] = {
      {"other family's data, optimal", deep_input, {std::nullopt, RncOptions{PackMode::data}, true},
       text(pack_cranker(deep_input, {PackMode::data, 9}))},
      {"other family's prg, optimal", program, {std::nullopt, RncOptions{PackMode::prg}, true},
       text(pack_cranker_prg(program, {PackMode::prg, 9}))},
      {"own level 1, optimal", deep_input, {std::nullopt, CrankerOptions{PackMode::data, 1}, true},
       text(pack_cranker(deep_input, {PackMode::data, 1}))},
  };
  // Level 9 and level 5 must give different bytes here, or the first case could not show which of
  // them was used.
  ASSERT_NE(text(pack_cranker(deep_input, {PackMode::data, 9})), text(pack_cranker(deep_input, {PackMode::data, 5})));
  for (const auto& k : optimal) {
    EXPECT_EQ(err(version.pack(k.input, k.settings)), k.result) << k.name;
    EXPECT_EQ(err(version.pack_with_settings(k.input, k.settings)),
              PackError(InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}).debug())
        << k.name;
  }
  // Packs and unpacks by the family's name at the lowest, default and highest level.
  for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 5, 9}) {
    const auto r = testing::round_trip("cranker", text_input, text_input, with(CrankerOptions{PackMode::data, level}));
    EXPECT_TRUE(r.error.empty() && r.same) << +level << ": " << r.error;
  }
}

// The library stores the loader as bytes; this assembles the source again and compares, so neither
// can change without the other.
TEST(CrankerLoader, StoredTextIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/cranker/loaders";
  const auto obj = scratch / "cranker.o";
  const auto bin = scratch / "cranker.bin";
  // The folder is also the include path, so files the source includes are found whatever the
  // working directory is.
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000 -I " + shell_quote(dir.string()) + " -o " +
                                       shell_quote(obj.string()) + " " + shell_quote((dir / "cranker.s").string())));
  // Keeps the .text section alone as raw bytes, with no object file structure around it.
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) + " " +
                                       shell_quote(bin.string())));
  const auto assembled = ::vq::testing::read_file(bin);
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 622u);
  const auto stub = cranker_prg_template();
  ASSERT_TRUE(stub) << stub.error().debug();
  // The comparison skips the template's 28-byte program header and includes the eight blank bytes
  // at the end, which the source has to reserve too.
  EXPECT_EQ(same(*assembled), same(ByteVec(stub->begin() + 28, stub->end())))
      << "run scripts/build-loaders after changing the source";
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved; the loader takes either magic. A program too large for the machine, a container whose
// length disagrees with the loader's, a stream cut short and a distance
// past the output must not run the program.
TEST(CrankerLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  // The programs are collected first and run together at the end; nothing is judged before the
  // last call.
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const CrankerOptions fast{PackMode::prg, 1};
  const CrankerOptions deep{PackMode::prg, 9};
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  // The ASSERT returns from this lambda only: a program that fails to pack is reported and left
  // out, and the test goes on with the others.
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG level 1", pack_cranker_prg(minimal, fast));
  add("MINIMAL.PRG level 9", pack_cranker_prg(minimal, deep));
  add("GEMDOS.PRG level 1", pack_cranker_prg(gemdos, fast));
  add("GEMDOS.PRG level 9", pack_cranker_prg(gemdos, deep));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_cranker_prg(hatari_testing::hatari_check_program(scratch, false), deep));
  add("check with an odd relocation stream",
      pack_cranker_prg(hatari_testing::hatari_check_program(scratch, true), fast));
  // One good packed program is the base for the variants below, each of which changes a fresh
  // copy.
  auto packed = pack_cranker_prg(minimal, deep);
  ASSERT_TRUE(packed);
  ByteVec cran = *packed;
  cran[650 + 2] = 'A';
  cran[650 + 3] = 'N';
  add("MINIMAL.PRG in a CRAN container", cran);
  ByteVec huge = *packed;
  // 16 MiB is the whole address space of a 68000, so no machine has room for this BSS.
  testing::put_be32(huge, 642, 16u << 20);
  add("BSS too large", huge);
  ByteVec longer = *packed;
  // The container's length at 654 and the loader's at 646 are raised together, so they still agree
  // and the fault comes to light only when the stream ends one byte early.
  testing::put_be32(longer, 650 + 4, be32(longer, 650 + 4) + 1);
  testing::put_be32(longer, 646, be32(longer, 646) + 1);
  add("stream ends before the declared length", longer);
  ByteVec mismatch = *packed;
  // Only the loader's own length changes, so the two numbers differ by one.
  testing::put_be32(mismatch, 646, be32(mismatch, 646) - 1);
  add("length disagrees with the container", mismatch);
  // The first token after the first run points one byte past the output.
  ByteVec far = *packed;
  const std::size_t first = 650 + 12;
  // A first byte of 21 or more is a run of at least four literals counted in that one byte, which
  // the next step relies on to find the token after them.
  ASSERT_GE(far[first], 21);
  const std::size_t token = first + 1 + (far[first] - 17u);
  // With 0xFF as the second byte the distance is 8 * 255 + 8 = 2048, while a count held in one
  // byte gives 238 literals at most. The token form is valid in any state, so the distance is the
  // only thing wrong with it.
  far[token] = 0x40 | 0x1C;  // 3 bytes from 8 * b + 8 back
  far[token + 1] = 0xFF;
  add("distance past the output", far);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
// No file of the corpus holds Cranker data or programs: the detect takes none of them.
TEST(CrankerVersion, NoFalseHitOnTheCorpus) {
  VQ_REQUIRE_CORPUS();
  std::size_t files = 0;
  const auto root = ::vq::testing::corpus_dir();
  // Checked first because the directory iterator throws if the folder is not there.
  ASSERT_TRUE(std::filesystem::is_directory(root));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto input = ::vq::testing::read_file(entry.path());
    ASSERT_TRUE(input) << entry.path();
    ++files;
    EXPECT_EQ(testing::hits_text(detect_cranker(*input)), "") << entry.path();
  }
  // A floor on the number of files read, so that an empty or partly fetched corpus does not pass
  // as a clean result.
  EXPECT_GE(files, 70u);
}

}  // namespace cranker_tests
}  // namespace vq::pack
