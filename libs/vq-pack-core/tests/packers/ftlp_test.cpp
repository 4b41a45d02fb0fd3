// F-Packer 2: the "FTL2" container and its interleaved stream, the
// decoder's failures and bounds, the two parses (the optimal one against the
// scan of every length it shortcuts), the stream writer, and the version
// unit behind the registry.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "packers/ftlp/parse.hpp"
#include "packers/match_chains.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::from_hex;
using testing::text;

// Gives one string for either outcome, "=" with hex digits or the error's debug text, so a case
// table needs a single column for what it expects.
std::string err(const PackResult<ByteVec>& r) { return r ? text(r) : r.error().debug(); }

// Writes a stream the way the decoder reads it: a bit byte sits where its
// first bit is needed, literal bytes where they are taken.
class FtlStream {
 public:
  // Bits fill a byte from the top down, and b must be 0 or 1. The current control byte is
  // remembered by index, not by pointer, because literals pushed after it can make the vector
  // reallocate while the byte still has bits to take. For "AAA" the flags 0, 1, 0, 0 give 0x40 in
  // front of the 0x41.
  FtlStream& bit(unsigned b) {
    if (left_ == 0) {
      at_ = out_.size();
      out_.push_back(0);
      left_ = 8;
    }
    --left_;
    out_[at_] = static_cast<std::uint8_t>(out_[at_] | b << left_);
    return *this;
  }
  // Each bit below the leading one is written as a 1 and then the bit itself, and a 0 ends the
  // code. So 6 (binary 110) becomes 11 10 0, and 1 becomes the single bit 0. The value must be at
  // least 1, since 0 would be written exactly like 1.
  FtlStream& gamma(std::uint64_t v) {
    for (int i = static_cast<int>(std::bit_width(v)) - 2; i >= 0; --i) bit(1).bit(static_cast<unsigned>(v >> i & 1));
    return bit(0);
  }
  // The flag goes first because it may open a new control byte, which has to stand before the
  // literal.
  FtlStream& literal(std::uint8_t b) {
    bit(0);
    out_.push_back(b);
    return *this;
  }
  // The length is stored less one and ahead of the distance, so the shortest match is 2. match(7,
  // 3) is the flag 1, gamma(6) = 11100 and gamma(3) = 110.
  FtlStream& match(std::uint64_t length, std::uint64_t distance) { return bit(1).gamma(length - 1).gamma(distance); }
  ByteVec bytes() const { return out_; }

 private:
  ByteVec out_;
  std::size_t at_ = 0;
  unsigned left_ = 0;
};

// The unpacked length is whatever the caller declares and need not agree with the stream, which is
// how the cases cut a match short or ask for more than the stream gives. The packed length does
// match the stream.
ByteVec ftlp_container(std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec c;
  write_ftlp_header(c, unpacked, static_cast<std::uint32_t>(stream.size()));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

TEST(FtlpDecode, Streams) {
  // Twelve more bits follow the three literals' flags than one control byte can finish, so the
  // stream is 1E 61 62 63 60: the second control byte comes after the literals. The match repeats
  // its own output and makes 3 + 7 = 10 bytes.
  const ByteVec abc = FtlStream().literal('a').literal('b').literal('c').match(7, 3).bytes();
  // A match whose length code runs past the last control byte.
  const ByteVec cut_gamma = FtlStream().literal('x').bit(1).bit(1).bit(0).bit(1).bit(0).bit(1).bit(0).bytes();
  // Eight literal flags use up the only control byte, so the stream is 9 bytes long and a ninth
  // token has to look for a control byte at offset 9.
  FtlStream eight;
  for (char c = 'a'; c <= 'h'; ++c) eight.literal(static_cast<std::uint8_t>(c));
  // Stream errors count their offset from the start of the stream, not of the container: "distance
  // past the output" reports 3, after one control byte and two literals. The payload check instead
  // reports 14, the whole input's length.
  const struct {
    std::string_view name;
    ByteVec input;
    std::string expected;
  } cases[] = {
      {"the worked example", from_hex("46544C32 00000003 00000002 4041"), text(PackResult<ByteVec>(bytes("AAA")))},
      {"empty", from_hex("46544C32 00000000 00000000"), "="},
      {"overlapping copy", ftlp_container(10, abc), text(PackResult<ByteVec>(bytes("abcabcabca")))},
      {"a match cut at the declared length", ftlp_container(5, abc), text(PackResult<ByteVec>(bytes("abcab")))},
      {"bytes after the end are ignored", ftlp_container(3, FtlStream().literal('q').match(2, 1).literal('z').bytes()),
       text(PackResult<ByteVec>(bytes("qqq")))},
      {"distance 1 first", ftlp_container(4, FtlStream().match(2, 1).bytes()),
       PackError(CorruptInput{1, "invalid match offset 1 with out len 0"}).debug()},
      {"distance past the output", ftlp_container(9, FtlStream().literal('a').literal('b').match(2, 3).bytes()),
       PackError(CorruptInput{3, "invalid match offset 3 with out len 2"}).debug()},
      {"cut in a gamma code", ftlp_container(9, cut_gamma),
       PackError(CorruptInput{cut_gamma.size(), "unexpected EOF in bitstream"}).debug()},
      {"no bit byte left", ftlp_container(9, eight.bytes()),
       PackError(CorruptInput{9, "unexpected EOF in bitstream"}).debug()},
      {"no literal byte left", ftlp_container(2, FtlStream().literal('a').bit(0).bytes()),
       PackError(CorruptInput{2, "unexpected EOF in bytestream"}).debug()},
      {"11 bytes", from_hex("46544C32 00000003 000000"), PackError(HeaderTooShort{12, 11}).debug()},
      {"wrong magic", from_hex("46544C33 00000003 00000002 4041"), PackError(MagicMismatch{0}).debug()},
      {"payload past the input", from_hex("46544C32 00000003 00000003 4041"),
       PackError(CorruptInput{14, "truncated container payload"}).debug()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(depack_ftlp_container(c.input)), c.expected) << c.name;
    EXPECT_EQ(err(unpack_with_format(c.input, "ftlp", UnpackSettings{})), c.expected) << c.name;
  }
}

// Gamma codes of more than 32 significant bits stay at the largest 32-bit
// value: a distance so far is refused, a length so long is cut to the
// output, and neither wraps round to something small.
TEST(FtlpDecode, LongGammaCodes) {
  // Forty pairs of 1 and 0 spell 2 to the power of 40. Kept in 32 bits without the cap, that would
  // come out as 0.
  FtlStream far;
  far.literal('a').bit(1).gamma(1);
  for (int i = 0; i < 40; ++i) far.bit(1).bit(0);
  far.bit(0);
  EXPECT_EQ(err(depack_ftlp_container(ftlp_container(4, far.bytes()))),
            PackError(CorruptInput{far.bytes().size(), "invalid match offset 4294967295 with out len 1"}).debug());
  // The length is the code plus one, so the capped value 0xFFFFFFFF must not be increased in 32
  // bits, where it would become 0. The match at distance 1 then fills the 5 bytes after the
  // literal.
  FtlStream longest;
  longest.literal('a').bit(1);
  for (int i = 0; i < 40; ++i) longest.bit(1).bit(1);
  longest.bit(0).gamma(1);
  EXPECT_EQ(err(depack_ftlp_container(ftlp_container(6, longest.bytes()))), text(PackResult<ByteVec>(bytes("aaaaaa"))));
}

TEST(FtlpDecode, Limits) {
  const auto& version = *find_version(*find_packer_family("ftlp"), "2_0");
  const ByteVec data = bytes("ftlp ftlp ftlp ftlp");
  const ByteVec c = *pack_ftlp(data, {PackMode::data, 9});
  // Only the declared length changes; the stream still holds 19 bytes. Getting OutputTooLarge and
  // not a bitstream error shows that the declared length is judged before the stream runs out.
  ByteVec huge = c;
  testing::put_be32(huge, 4, 0xFFFFFFFF);
  EXPECT_EQ(err(version.depack(c)), text(PackResult<ByteVec>(data)));
  EXPECT_EQ(err(version.depack_limited(c, data.size() - 1)),
            PackError(OutputTooLarge{data.size(), data.size() - 1}).debug());
  EXPECT_EQ(err(version.depack(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(version.depack_limited(huge, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
  EXPECT_EQ(err(depack_ftlp_container(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(unpack_with_format(huge, "ftlp", UnpackSettings{})),
            PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
}

TEST(FtlpPack, HeaderAndTokens) {
  ByteVec header;
  write_ftlp_header(header, 1000, 400);
  EXPECT_EQ(header, from_hex("46544C32 000003E8 00000190"));

  const ByteVec run(100, 'r');
  const ByteVec long_run(3000, 0);
  const struct {
    std::string_view name;
    ByteVec input;
    std::uint8_t level;
    ByteVec expected;
  } cases[] = {
      {"empty", {}, 9, from_hex("46544C32 00000000 00000000")},
      {"one byte", bytes("Z"), 1, from_hex("46544C32 00000001 00000002 005A")},
      {"one byte, optimal", bytes("Z"), 9, from_hex("46544C32 00000001 00000002 005A")},
      // 0 'r', then 1, gamma(98), gamma(1).
      {"a run, greedy", run, 1, ftlp_container(100, FtlStream().literal('r').match(99, 1).bytes())},
      {"a run, optimal", run, 9, ftlp_container(100, FtlStream().literal('r').match(99, 1).bytes())},
      // gamma(1) is the single bit 0: 0 'a' 1 0 0 packs into one control byte.
      {"length 2 at distance 1", bytes("aaa"), 9, from_hex("46544C32 00000003 00000002 4061")},
      {"a long run, greedy", long_run, 1, ftlp_container(3000, FtlStream().literal(0).match(2999, 1).bytes())},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(pack_ftlp(c.input, {PackMode::data, c.level})), text(PackResult<ByteVec>(c.expected))) << c.name;
  }
  // Levels 2 to 9 take at most 1024 bytes a match.
  const auto tokens = ftlp_optimal_parse(long_run);
  // The first byte has nothing to copy from and must be a literal. The other 2999 bytes need at
  // least three matches (1024 + 1024 + 951), hence four tokens or more.
  ASSERT_GE(tokens.size(), 4u);
  for (const FtlpToken& t : tokens) EXPECT_LE(t.length, 1024u);
  EXPECT_EQ(ftlp_greedy_parse(long_run), (std::vector<FtlpToken>{{1, 0}, {2999, 1}}));
}

// Of equally long candidates the greedy parse takes the nearest; the
// optimal parse keeps the first of equally cheap edges.
TEST(FtlpPack, NearestOfEqualCandidates) {
  // The last "abcd" can be copied from 5 or from 10 bytes back. The greedy parse gives five
  // literals, a match, "Y" and a match, which are the eight tokens. For the optimal parse the
  // nearer copy is also cheaper: gamma(5) takes 5 bits and gamma(10) takes 7.
  const ByteVec input = bytes("abcdXabcdYabcd");
  const auto greedy = ftlp_greedy_parse(input);
  ASSERT_EQ(greedy.size(), 8u);
  EXPECT_EQ(greedy.back(), (FtlpToken{4, 5}));
  const auto optimal = ftlp_optimal_parse(input);
  EXPECT_EQ(optimal.back(), (FtlpToken{4, 5}));
}

// The optimal parse as its rule is written: each of the 64 newest chain
// entries within the window offers every length from 2 to its match's.
std::vector<FtlpToken> reference_optimal_parse(ByteSpan in) {
  const std::size_t n = in.size();
  const auto gamma_bits = [](std::uint64_t v) { return 2 * static_cast<std::uint64_t>(std::bit_width(v)) - 1; };
  // cost[i] is the fewest bits found so far for the first i bytes, and edge[i] is the token that
  // ends there. The literal step reaches l + 1 from every l, so cost[l] is a real cost by the time
  // it is read and the additions do not overflow from the starting value.
  std::vector<std::uint64_t> cost(n + 1, ~std::uint64_t{0});
  std::vector<FtlpToken> edge(n + 1);
  cost[0] = 0;
  HashChains<PairHashKey> chains(in);
  for (std::size_t l = 0; l < n; ++l) {
    // A literal costs its flag bit and 8 bits of data. The empty token stands for it, and the walk
    // back at the end relies on its length being 1.
    if (cost[l] + 9 < cost[l + 1]) {
      cost[l + 1] = cost[l] + 9;
      edge[l + 1] = {};
    }
    if (n - l < 2) continue;
    const std::size_t most = std::min<std::size_t>(n - l, 1024);
    std::size_t walked = 0;
    for (std::uint32_t c = chains.first(l); c != kNoChainEntry && walked < 64; c = chains.next(c), ++walked) {
      const std::size_t d = l - c;
      // The chain runs from the newest entry to the oldest, so distances only grow and the walk
      // can stop here. A distance of exactly 65536 is still allowed.
      if (d > 65536) break;
      std::size_t m = 0;
      while (m < most && in[c + m] == in[l + m]) ++m;
      for (std::size_t k = 2; k <= m; ++k) {
        // The flag, the distance and the length less one: 4 bytes from 5 back cost 1 + 5 + 3 = 9
        // bits.
        const std::uint64_t v = cost[l] + 1 + gamma_bits(d) + gamma_bits(k - 1);
        // The comparison must stay strict. On a tie the edge found first is kept, and accepting
        // equal costs would give other tokens of the same size, so the comparison with the fast
        // parse would fail.
        if (v < cost[l + k]) {
          cost[l + k] = v;
          edge[l + k] = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(d)};
        }
      }
    }
    // The position joins the chains only after its own search; otherwise it would find itself at
    // distance 0.
    chains.insert(l);
  }
  std::vector<FtlpToken> tokens;
  // The edges are followed from the end back to 0, which yields the tokens last to first; the
  // return reverses them.
  for (std::size_t p = n; p > 0; p -= edge[p].length) tokens.push_back(edge[p]);
  return {tokens.rbegin(), tokens.rend()};
}

TEST(FtlpPack, FastOptimalParseGivesTheReferenceTokens) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  // The 1200 zeros are longer than the 1024-byte match limit, so the cap is compared as well.
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", ByteVec(corpus.begin(), corpus.begin() + std::min<std::size_t>(corpus.size(), 20000))},
      {"zeros", ByteVec(1200, 0)},
      {"four values", testing::random_bytes(6000, 4, 3)},
      {"copies with changes", testing::mutated_copies(8000)},
      {"random bytes", testing::random_bytes(4000, 256, 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ftlp_optimal_parse(c.input), reference_optimal_parse(c.input)) << c.name;
  }
}

TEST(FtlpPack, RoundTrips) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", corpus},
      {"zeros", ByteVec(70000, 0)},
      {"random bytes", testing::random_bytes(20000, 256, 5)},
      {"copies with changes", testing::mutated_copies(90000)},
      {"one byte", bytes("x")},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    // Level 1 uses the greedy parse, 2 and 9 the optimal one. The 70000 zeros and the 90000
    // requested for the copies go beyond the 65536-byte window.
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 2, 9}) {
      const auto packed = pack_ftlp(c.input, {PackMode::data, level});
      ASSERT_TRUE(packed) << c.name;
      EXPECT_EQ(testing::be32_at(*packed, 8), packed->size() - 12) << c.name;
      const auto back = depack_ftlp_container(*packed);
      ASSERT_TRUE(back) << c.name << " " << int{level} << ": " << back.error().debug();
      EXPECT_TRUE(*back == c.input) << c.name << " " << int{level};
    }
  }
  const auto greedy = pack_ftlp(corpus, {PackMode::data, 1});
  const auto optimal = pack_ftlp(corpus, {PackMode::data, 9});
  ASSERT_TRUE(greedy && optimal);
  // This holds for the corpus but not for every input: on 3000 zeros the greedy parse needs one
  // match where the optimal parse, with its 1024-byte limit, needs at least three.
  EXPECT_LE(optimal->size(), greedy->size());
  EXPECT_LT(optimal->size(), corpus.size() * 3 / 5);
}

// Through the registry: the family's own options, another family's mode,
// and the settings checks.
TEST(FtlpVersion, PackAndUnpack) {
  const ByteVec data = testing::mutated_copies(3000);
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  EXPECT_EQ(err(pack_with_format("ftlp", data, with(FtlpOptions{PackMode::data, 1}))),
            text(pack_ftlp(data, {PackMode::data, 1})));
  // Settings left empty pack as plain data at level 5.
  EXPECT_EQ(err(pack_with_format("ftlp", data, {})), text(pack_ftlp(data, {PackMode::data, 5})));
  EXPECT_EQ(err(pack_with_format("ftlp", data, PackSettings{5999, PackOptions{}, false})),
            PackError(OutputTooLarge{6000, 5999}).debug());
  for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 9}) {
    const auto r = testing::round_trip("ftlp", data, data, with(FtlpOptions{PackMode::data, level}));
    EXPECT_TRUE(r.error.empty() && r.same) << int{level} << ": " << r.error;
  }
  const auto meta = identify_with_format("ftlp", *pack_ftlp(data, {PackMode::data, 9}));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->unpacked_len, data.size());
}

}  // namespace
}  // namespace vq::pack
