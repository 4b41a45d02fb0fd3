// BriefLZ: the "BLZ1" container and its stream, the decoder's failures and
// bounds, the encoder's parses as the stream shows them, the packed program
// and its loader (its stored text is its source assembled; programs packed
// around it run under Hatari as their originals do), and the version unit
// behind the registry.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/brieflz.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::be32_at;
using testing::bytes;
using testing::from_hex;
using testing::text;

std::string err(const PackResult<ByteVec>& r) { return r ? text(r) : r.error().debug(); }
std::string same(const ByteVec& b) { return text(PackResult<ByteVec>(b)); }

// Writes a stream bit by bit the way the decoder reads it: a tag byte is
// placed where its first bit is needed, bytes where they fall.
class BlzStream {
 public:
  BlzStream& bit(unsigned b) {
    if (left_ == 0) {
      at_ = out_.size();
      out_.push_back(0);
      left_ = 8;
    }
    --left_;
    out_[at_] = static_cast<std::uint8_t>(out_[at_] | b << left_);
    return *this;
  }
  BlzStream& byte(std::uint8_t b) {
    out_.push_back(b);
    return *this;
  }
  BlzStream& gamma(std::uint64_t v) {
    for (int i = static_cast<int>(std::bit_width(v)) - 2; i >= 0; --i) bit(1).bit(static_cast<unsigned>(v >> i & 1));
    return bit(0);
  }
  BlzStream& literal(std::uint8_t b) { return bit(0).byte(b); }
  // 1, gamma(length - 1), then the short or long form of distance d.
  BlzStream& copy(std::uint64_t d, std::uint64_t length) {
    bit(1).gamma(length - 1);
    if (d <= 256) return bit(0).byte(static_cast<std::uint8_t>(d - 1));
    return bit(1).gamma((d - 1) / 256).byte(static_cast<std::uint8_t>((d - 1) & 0xFF));
  }
  ByteVec bytes() const { return out_; }

 private:
  ByteVec out_;
  std::size_t at_ = 0;
  unsigned left_ = 0;
};

ByteVec brieflz_container(std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec c;
  write_brieflz_header(c, unpacked, static_cast<std::uint32_t>(stream.size()));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

// The tokens of a well-formed container, read back from its stream: what
// the encoder chose, as the stream shows it.
std::vector<BrieflzToken> tokens_of(const ByteVec& c) {
  std::vector<BrieflzToken> tokens;
  std::size_t pos = 12;
  unsigned tag = 0;
  unsigned left = 0;
  const auto bit = [&]() -> unsigned {
    if (left == 0) {
      tag = c.at(pos++);
      left = 8;
    }
    return tag >> --left & 1u;
  };
  const auto gamma = [&]() {
    std::uint64_t v = 1;
    while (bit() != 0) v = 2 * v + bit();
    return v;
  };
  std::uint64_t made = 0;
  while (made < be32_at(c, 4)) {
    if (bit() == 0) {
      tokens.push_back({0, 0, c.at(pos++)});
      ++made;
      continue;
    }
    const std::uint64_t length = gamma() + 1;
    const std::uint64_t high = bit() != 0 ? gamma() : 0;
    const std::uint64_t d = 256 * high + c.at(pos++) + 1;
    tokens.push_back({static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(length), 0});
    made += length;
  }
  return tokens;
}

std::string tokens_text(const std::vector<BrieflzToken>& tokens) {
  std::string s;
  for (const BrieflzToken& t : tokens) {
    if (!s.empty()) s += " ";
    s += t.length == 0 ? fmt::format("'{:02X}'", t.literal) : fmt::format("{}@{}", t.length, t.distance);
  }
  return s;
}

TEST(BrieflzDecode, Tokens) {
  struct Case {
    std::string_view name;
    std::uint32_t unpacked;
    ByteVec stream;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing declared, nothing read", 0, {}, "="},
      {"nothing declared, a stream all the same", 0, from_hex("FF"), "="},
      // 0 (a literal), 1 (a copy), gamma 4 (1 0 1 0 0), 0 (the short form)
      // in one tag byte; then 'A' and the distance byte 0.
      {"literal, then five of it, by hand", 6, from_hex("68 41 00"), "=414141414141"},
      {"literal, then five of it", 6, BlzStream().literal('A').copy(1, 5).bytes(), "=414141414141"},
      {"overlapping pattern", 7, BlzStream().literal('a').literal('b').copy(2, 5).bytes(), "=61626162616261"},
      // A copy of 5 where 3 bytes are missing; the bit after it is never read.
      {"copy of 5 with 3 missing", 4, BlzStream().literal('x').copy(1, 5).bit(1).bytes(), "=78787878"},
      // Eight literals use the first tag byte up: the eighth literal's byte
      // follows it directly, and the next tag byte comes after that byte.
      {"literal on a tag byte's last bit", 9, from_hex("00 61 62 63 64 65 66 67 68 00 69"), "=616263646566676869"},
      {"bytes past the declared output are ignored", 1, BlzStream().literal('q').literal('r').bytes(), "=71"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(err(depack_brieflz(c.stream, c.stream.size(), c.unpacked)), c.expected) << c.name;
    EXPECT_EQ(err(depack_brieflz_container(brieflz_container(c.unpacked, c.stream))), c.expected) << c.name;
  }
}

// Distance 256 is the last of the short form (e = 255), 257 the first of
// the long one (h = 1, e = 0); 65,536 is as far as h = 255 reaches.
TEST(BrieflzDecode, DistanceForms) {
  for (const std::uint64_t d : {1u, 255u, 256u, 257u, 512u, 513u, 65536u}) {
    const ByteVec start = testing::random_bytes(d, 256, static_cast<unsigned>(d));
    BlzStream s;
    for (const std::uint8_t b : start) s.literal(b);
    s.copy(d, 3);
    ByteVec expected = start;
    for (int i = 0; i < 3; ++i) expected.push_back(expected[expected.size() - d]);
    EXPECT_EQ(err(depack_brieflz(s.bytes(), s.bytes().size(), expected.size())), same(expected)) << d;
  }
  // The same two copies by hand: 1, gamma 1, 0, then e = 0xFF; and 1,
  // gamma 1, 1, gamma 1, then e = 0.
  EXPECT_EQ(text(write_brieflz_stream({{256, 2, 0}}, 0)), "=80FF");
  EXPECT_EQ(text(write_brieflz_stream({{257, 2, 0}}, 0)), "=A000");
}

TEST(BrieflzDecode, Failures) {
  const auto corrupt = [](std::uint64_t at, std::string detail) {
    return PackError(CorruptInput{at, std::move(detail)}).debug();
  };
  struct Case {
    std::string_view name;
    std::uint32_t unpacked;
    ByteVec stream;
    std::string expected;
  };
  const Case cases[] = {
      // 1, gamma 1, the short form, e = 4: a copy from 5 back with nothing
      // made; the offset is the one past the distance byte.
      {"a copy first", 9, from_hex("80 04"), corrupt(2, "invalid match offset 5 with out len 0")},
      {"a copy from one byte too far", 9, BlzStream().literal('a').literal('b').copy(3, 2).bytes(),
       corrupt(4, "invalid match offset 3 with out len 2")},
      // A literal, then a copy whose gamma code runs past the tag byte.
      {"cut inside a gamma code", 10, from_hex("7F 61"), corrupt(2, "unexpected EOF in bitstream")},
      {"cut before a literal byte", 1, from_hex("00"), corrupt(1, "unexpected EOF in bytestream")},
      {"cut before a distance byte", 9, BlzStream().literal('a').bit(1).gamma(2).bit(0).bytes(),
       corrupt(2, "unexpected EOF in bytestream")},
      {"empty stream", 1, {}, corrupt(0, "unexpected EOF in bitstream")},
      // Eight literals use their tag byte up; the ninth needs another.
      {"stream ends after a tag byte's last token", 9, from_hex("00 61 62 63 64 65 66 67 68"),
       corrupt(9, "unexpected EOF in bitstream")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(err(depack_brieflz(c.stream, c.stream.size(), c.unpacked)), c.expected) << c.name;
  }
  // The packed length bounds the stream even where more bytes follow it.
  const ByteVec two = BlzStream().literal('a').literal('b').bytes();
  EXPECT_EQ(err(depack_brieflz(two, 2, 2)), corrupt(2, "unexpected EOF in bytestream"));
}

// Gamma numbers saturate instead of wrapping: a high part of 2^32 + 1
// wrapped to 32 bits would be 1, a distance of 257 that 300 bytes reach;
// a length past any output is a copy cut short at the declared length.
TEST(BrieflzDecode, LongGammaCodes) {
  BlzStream far;
  for (int i = 0; i < 300; ++i) far.literal(static_cast<std::uint8_t>(i));
  far.bit(1).gamma(1).bit(1).gamma((std::uint64_t{1} << 32) + 1).byte(0);
  EXPECT_EQ(err(depack_brieflz(far.bytes(), far.bytes().size(), 400)),
            PackError(CorruptInput{far.bytes().size(), "invalid match offset 1099511628033 with out len 300"}).debug());
  BlzStream longest;
  longest.literal('z').bit(1).gamma(std::uint64_t{1} << 50).bit(0).byte(0);
  EXPECT_EQ(err(depack_brieflz(longest.bytes(), longest.bytes().size(), 5)), "=7A7A7A7A7A");
}

TEST(BrieflzHeader, ReadWriteAndTest) {
  ByteVec h;
  write_brieflz_header(h, 0x01020304, 0xA0B0C0D0);
  EXPECT_EQ(text(h), "=424C5A3101020304A0B0C0D0");
  EXPECT_EQ(parse_brieflz_header(h), (BrieflzHeader{0x01020304, 0xA0B0C0D0, 0x424C5A31}));
  EXPECT_EQ(parse_brieflz_header(ByteSpan(h).first(11)).error(), PackError(HeaderTooShort{12, 11}));
  ByteVec other = h;
  other[3] = '2';
  EXPECT_EQ(parse_brieflz_header(other).error(), PackError(MagicMismatch{0}));
  EXPECT_TRUE(is_brieflz_container(bytes("BLZ1")));
  EXPECT_FALSE(is_brieflz_container(bytes("BLZ")));
  EXPECT_FALSE(is_brieflz_container(other));

  const ByteVec stream = BlzStream().literal('a').literal('b').bytes();
  ByteVec cut = brieflz_container(2, stream);
  cut.pop_back();
  EXPECT_EQ(err(depack_brieflz_container(cut)), PackError(CorruptInput{14, "truncated container payload"}).debug());
  EXPECT_EQ(err(depack_brieflz_container(ByteSpan(h).first(11))), PackError(HeaderTooShort{12, 11}).debug());
  EXPECT_EQ(err(depack_brieflz_container(other)), PackError(MagicMismatch{0}).debug());
  // Bytes after the declared stream are not part of the container.
  ByteVec longer = brieflz_container(2, stream);
  longer.push_back(0xFF);
  EXPECT_EQ(err(depack_brieflz_container(longer)), "=6162");
}

// A header declaring 0xFFFFFFFF bytes is refused before anything is
// reserved, on every path that decodes it.
TEST(BrieflzDecode, DeclaredLengthAboveTheLimit) {
  const ByteVec stream = BlzStream().literal('a').bytes();
  const ByteVec huge = brieflz_container(0xFFFFFFFF, stream);
  const std::string refused = PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug();
  const auto& version = *find_version(*find_packer_family("brieflz"), "1_0");
  EXPECT_EQ(err(depack_brieflz(stream, stream.size(), 0xFFFFFFFF)), refused);
  EXPECT_EQ(err(depack_brieflz_container(huge)), refused);
  EXPECT_EQ(err(version.depack(huge)), refused);
  EXPECT_EQ(err(version.depack_limited(huge, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
  EXPECT_EQ(err(unpack_with_format(huge, "brieflz", UnpackSettings{})), refused);
  EXPECT_EQ(err(unpack_with_format(huge, std::nullopt, UnpackSettings{})), refused);
  // The same header as a packed program's data segment.
  auto program = pack_brieflz_prg(minimal_prg(64), {PackMode::prg, 9});
  ASSERT_TRUE(program);
  testing::put_be32(*program, 376 + 4, 0xFFFFFFFF);
  EXPECT_EQ(err(depack_brieflz_prg(*program)), refused);
  EXPECT_EQ(err(version.depack(*program)), refused);
}

// The two parses as their rules read, with nothing cut short: every
// candidate of the chain walked and every length tried. The encoder's
// parses are held to these on small inputs.
class ReferenceChains {
 public:
  explicit ReferenceChains(ByteSpan in) : in_(in), head_(65536, 0), chain_(in.size(), 0) {}
  // Most recent first, up to `most` candidates within 65,536 bytes.
  std::vector<std::uint64_t> candidates(std::uint64_t p, unsigned most) const {
    std::vector<std::uint64_t> out;
    for (std::uint64_t c = head_[hash(p)]; c != 0 && out.size() < most; c = chain_[c - 1]) {
      if (p - (c - 1) > 65536) break;
      out.push_back(c - 1);
    }
    return out;
  }
  void insert(std::uint64_t p) {
    chain_[p] = head_[hash(p)];
    head_[hash(p)] = p + 1;
  }
  std::uint64_t match(std::uint64_t q, std::uint64_t p, std::uint64_t cap) const {
    std::uint64_t m = 0;
    while (m < std::min<std::uint64_t>(in_.size() - p, cap) && in_[q + m] == in_[p + m]) ++m;
    return m;
  }

 private:
  std::uint32_t hash(std::uint64_t p) const { return (in_[p] + 256u * in_[p + 1]) * 40503u >> 8 & 0xFFFFu; }
  ByteSpan in_;
  std::vector<std::uint64_t> head_;
  std::vector<std::uint64_t> chain_;
};

std::vector<BrieflzToken> reference_greedy(ByteSpan in) {
  std::vector<BrieflzToken> tokens;
  ReferenceChains chains(in);
  for (std::uint64_t i = 0; i < in.size();) {
    if (i + 2 > in.size()) {
      tokens.push_back({0, 0, in[i++]});
      continue;
    }
    std::uint64_t best = 0;
    std::uint64_t from = 0;
    for (const std::uint64_t q : chains.candidates(i, 32)) {
      const std::uint64_t m = chains.match(q, i, 65536);
      if (m >= 2 && m > best) {
        best = m;
        from = q;
      }
    }
    chains.insert(i);
    if (best == 0) {
      tokens.push_back({0, 0, in[i++]});
      continue;
    }
    tokens.push_back({static_cast<std::uint32_t>(i - from), static_cast<std::uint32_t>(best), 0});
    for (std::uint64_t p = i + 1; p < i + best; ++p) {
      if (p + 1 < in.size()) chains.insert(p);
    }
    i += best;
  }
  return tokens;
}

std::uint64_t floor_log2(std::uint64_t v) { return static_cast<std::uint64_t>(std::bit_width(v)) - 1; }

std::vector<BrieflzToken> reference_optimal(ByteSpan in) {
  const std::uint64_t n = in.size();
  std::vector<std::uint64_t> cost(n + 1, ~std::uint64_t{0});
  std::vector<std::uint64_t> from(n + 1, 0);
  std::vector<BrieflzToken> token(n + 1);
  cost[0] = 0;
  ReferenceChains chains(in);
  for (std::uint64_t l = 0; l < n; ++l) {
    if (cost[l] + 9 < cost[l + 1]) {
      cost[l + 1] = cost[l] + 9;
      from[l + 1] = l;
      token[l + 1] = {0, 0, in[l]};
    }
    if (l + 2 > n) continue;
    for (const std::uint64_t q : chains.candidates(l, 64)) {
      const std::uint64_t d = l - q;
      const std::uint64_t m = chains.match(q, l, 1024);
      const std::uint64_t distance_cost = d <= 256 ? 9 : 10 + 2 * floor_log2((d - 1) / 256);
      for (std::uint64_t len = 2; len <= m; ++len) {
        const std::uint64_t c = cost[l] + 1 + 2 * floor_log2(len - 1) + 1 + distance_cost;
        if (c < cost[l + len]) {
          cost[l + len] = c;
          from[l + len] = l;
          token[l + len] = {static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(len), 0};
        }
      }
    }
    chains.insert(l);
  }
  std::vector<BrieflzToken> tokens;
  for (std::uint64_t p = n; p > 0; p = from[p]) tokens.push_back(token[p]);
  return {tokens.rbegin(), tokens.rend()};
}

TEST(BrieflzPack, ParsesGiveTheReferenceTokens) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"the corpus text's start", ByteVec(corpus.begin(), corpus.begin() + 3000)},
      {"mutated copies", testing::mutated_copies(4000)},
      {"four symbols", testing::random_bytes(3000, 4, 9)},
      {"zeros", ByteVec(700, 0)},
      {"two bytes", ByteVec{7, 7}},
  };
  for (const auto& c : cases) {
    const auto greedy = pack_brieflz(c.input, {PackMode::data, 1});
    const auto optimal = pack_brieflz(c.input, {PackMode::data, 9});
    ASSERT_TRUE(greedy && optimal) << c.name;
    EXPECT_EQ(tokens_text(tokens_of(*greedy)), tokens_text(reference_greedy(c.input))) << c.name;
    EXPECT_EQ(tokens_text(tokens_of(*optimal)), tokens_text(reference_optimal(c.input))) << c.name;
  }
}

TEST(BrieflzPack, SmallInputsAndLongRuns) {
  EXPECT_EQ(text(pack_brieflz({}, {PackMode::data, 1})), "=424C5A310000000000000000");
  EXPECT_EQ(text(pack_brieflz({}, {PackMode::data, 9})), "=424C5A310000000000000000");
  for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 9}) {
    // One byte: a tag byte 0x00 and the literal.
    EXPECT_EQ(text(pack_brieflz(ByteVec{0x42}, {PackMode::data, level})), "=424C5A31000000010000000200" "42")
        << int{level};
    const auto run = pack_brieflz(ByteVec(1000, 0x55), {PackMode::data, level});
    ASSERT_TRUE(run);
    EXPECT_EQ(tokens_text(tokens_of(*run)), "'55' 999@1") << int{level};
  }
}

// A repeat exactly 65,536 bytes back is found; one 70,000 bytes back is
// out of the window, and its bytes go out as literals.
TEST(BrieflzPack, Window) {
  ByteVec marker;
  for (int i = 1; i <= 64; ++i) marker.push_back(static_cast<std::uint8_t>(i));
  const auto repeated_after = [&marker](std::size_t distance) {
    ByteVec in = marker;
    in.resize(distance, 0);
    in.insert(in.end(), marker.begin(), marker.end());
    return in;
  };
  for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 9}) {
    const auto near = pack_brieflz(repeated_after(65536), {PackMode::data, level});
    ASSERT_TRUE(near);
    const auto near_tokens = tokens_of(*near);
    EXPECT_EQ(near_tokens.back(), (BrieflzToken{65536, 64, 0})) << int{level};
    const auto far = pack_brieflz(repeated_after(70000), {PackMode::data, level});
    ASSERT_TRUE(far);
    const auto far_tokens = tokens_of(*far);
    ASSERT_GE(far_tokens.size(), 64u);
    std::string tail;
    for (auto t = far_tokens.end() - 64; t != far_tokens.end(); ++t) tail += t->length == 0 ? "." : "copy ";
    EXPECT_EQ(tail, std::string(64, '.')) << int{level};
    for (const BrieflzToken& t : far_tokens) EXPECT_LE(t.distance, 65536u) << int{level};
  }
}

// Level 1 (and below) parses greedily, 2 and up optimally: on data with
// many equally long matches the two differ, and the optimal stream is
// never the longer.
TEST(BrieflzPack, Levels) {
  const ByteVec data = testing::mutated_copies(20000);
  const std::string greedy = text(pack_brieflz(data, {PackMode::data, 1}));
  const std::string optimal = text(pack_brieflz(data, {PackMode::data, 9}));
  EXPECT_NE(greedy, optimal);
  EXPECT_LE(optimal.size(), greedy.size());
  EXPECT_EQ(text(pack_brieflz(data, {PackMode::data, 0})), greedy);
  EXPECT_EQ(text(pack_brieflz(data, {PackMode::data, 2})), optimal);
  EXPECT_EQ(text(pack_brieflz(data, {PackMode::data, 5})), optimal);
}

TEST(BrieflzPack, StreamWriter) {
  const std::vector<BrieflzToken> tokens = {{0, 0, 'A'}, {1, 5, 0}, {256, 2, 0}, {257, 2, 0}, {65536, 3, 0}};
  EXPECT_EQ(text(write_brieflz_stream(tokens, 16)),
            same(BlzStream().literal('A').copy(1, 5).copy(256, 2).copy(257, 2).copy(65536, 3).bytes()));
  // Four literals and a copy's 1 leave gamma 4 (1 0 1 0 0) three bits of
  // the first tag byte: the 1 of its second pair is the last, and the next
  // tag byte is appended at once for the pair's 0, before the distance byte
  // and the last literal.
  EXPECT_EQ(text(write_brieflz_stream({{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {1, 5, 0}, {0, 0, 9}}, 0)),
            "=0D" "01020304" "00" "00" "09");
  EXPECT_EQ(err(write_brieflz_stream({{1, 1, 0}}, 0)), PackError(PackFailed{"assertion failed: val >= 1"}).debug());
  EXPECT_EQ(err(write_brieflz_stream({{65537, 2, 0}}, 0)),
            PackError(PackFailed{"internal: brieflz copy distance 65537 outside 1 to 65536"}).debug());
}

TEST(BrieflzPack, RoundTrips) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", corpus},
      {"zeros", ByteVec(70000, 0)},
      {"random bytes", testing::random_bytes(20000, 256, 5)},
      {"one byte", ByteVec{0x42}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 9}) {
      const auto packed = pack_brieflz(c.input, {PackMode::data, level});
      ASSERT_TRUE(packed) << c.name << " " << int{level} << ": " << packed.error().debug();
      EXPECT_EQ(be32_at(*packed, 8), packed->size() - 12) << c.name;
      EXPECT_EQ(text(depack_brieflz_container(*packed)), same(c.input)) << c.name << " " << int{level};
      EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), same(c.input))
          << c.name << " " << int{level};
    }
  }
  const auto greedy = pack_brieflz(corpus, {PackMode::data, 1});
  const auto optimal = pack_brieflz(corpus, {PackMode::data, 9});
  ASSERT_TRUE(greedy && optimal);
  EXPECT_LE(optimal->size(), greedy->size());
  EXPECT_LT(optimal->size(), corpus.size() / 2);
}

TEST(BrieflzProgram, TemplateAndLayout) {
  const auto stub = build_brieflz_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  ASSERT_EQ(stub->size(), 376u);
  ByteVec header(28, 0);
  header[0] = 0x60;
  header[1] = 0x1A;
  EXPECT_EQ(ByteVec(stub->begin(), stub->begin() + 28), header);
  EXPECT_EQ(ByteVec(stub->begin() + 242, stub->begin() + 246), bytes("BLZ1"));
  EXPECT_EQ(ByteVec(stub->begin() + 372, stub->end()), ByteVec(4, 0));

  // Programs whose containers come out odd and even.
  bool seen_odd = false;
  bool seen_even = false;
  for (std::uint32_t len = 40; len < 80 && !(seen_odd && seen_even); ++len) {
    const ByteVec program = minimal_prg(len);
    const auto c = pack_brieflz(program, {PackMode::data, 9});
    const auto packed = pack_brieflz_prg(program, {PackMode::prg, 9});
    ASSERT_TRUE(c && packed) << len;
    const std::size_t pad = c->size() % 2;
    (pad ? seen_odd : seen_even) = true;
    ASSERT_EQ(packed->size(), 376 + c->size() + pad + 4) << len;
    const ByteSpan p = *packed;
    EXPECT_EQ(ByteVec(p.begin(), p.begin() + 2), ByteVec(header.begin(), header.begin() + 2));
    EXPECT_EQ(be32_at(p, 2), 348u);
    EXPECT_EQ(be32_at(p, 6), c->size() + pad) << len;
    EXPECT_EQ(ByteVec(p.begin() + 10, p.begin() + 28), ByteVec(18, 0)) << len;
    EXPECT_EQ(ByteVec(p.begin() + 28, p.begin() + 372), ByteVec(stub->begin() + 28, stub->begin() + 372));
    const auto footprint = prg_load_footprint(program);
    ASSERT_TRUE(footprint);
    EXPECT_EQ(be32_at(p, 372), *footprint);
    // The container as packed, its header stating the exact stream length.
    EXPECT_EQ(ByteVec(p.begin() + 376, p.begin() + 376 + static_cast<std::ptrdiff_t>(c->size())), *c);
    EXPECT_EQ(be32_at(p, 384), c->size() - 12);
    EXPECT_EQ(ByteVec(p.end() - 4 - static_cast<std::ptrdiff_t>(pad), p.end()), ByteVec(4 + pad, 0));
    EXPECT_EQ(text(pack_brieflz_prg(program, {PackMode::prg, 9})), text(packed)) << "packing again";
  }
  EXPECT_TRUE(seen_odd && seen_even);
}

TEST(BrieflzProgram, PackRecogniseAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const ByteVec* program : {&minimal, &gemdos}) {
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 9}) {
      const auto packed = pack_brieflz_prg(*program, {PackMode::prg, level});
      ASSERT_TRUE(packed) << packed.error().debug();
      EXPECT_TRUE(is_brieflz_prg(*packed));
      EXPECT_EQ(text(depack_brieflz_prg(*packed)), same(*program));
      EXPECT_EQ(text(unpack_with_format(*packed, "brieflz", UnpackSettings{})), same(*program));
      EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), same(*program));
      const auto meta = identify_brieflz_prg(*packed);
      ASSERT_TRUE(meta);
      EXPECT_EQ(testing::meta_text(meta),
                fmt::format("1_0 packed {} unpacked {} header 388 prg", be32_at(*packed, 6), program->size()));
      EXPECT_EQ(meta->packer_metadata,
                PackerMetadata(BrieflzMetadata{static_cast<std::uint32_t>(program->size()), be32_at(*packed, 384)}));
      EXPECT_EQ(meta->family, "brieflz");
      EXPECT_EQ(meta->input_len, packed->size());
      EXPECT_EQ(testing::hits_text(detect_brieflz(*packed)), "brieflz@1_0 0 0");
    }
  }
  const std::string not_program = PackError(PackFailed{"not a BriefLZ PRG executable"}).debug();
  const ByteVec packed = *pack_brieflz_prg(minimal, {PackMode::prg, 9});
  ByteVec eleven = packed;
  testing::put_be32(eleven, 6, 11);
  ByteVec other_magic = packed;
  other_magic[376 + 3] = '2';
  ByteVec past_end = packed;
  past_end.resize(past_end.size() - 8);
  const struct {
    std::string_view name;
    ByteVec input;
  } others[] = {{"a bare container", *pack_brieflz(minimal, {PackMode::data, 9})},
                {"27 bytes", ByteVec(packed.begin(), packed.begin() + 27)},
                {"an 11-byte data segment", eleven},
                {"data not starting with BLZ1", other_magic},
                {"data past the file", past_end},
                {"the unpacked program", minimal}};
  for (const auto& o : others) {
    EXPECT_FALSE(is_brieflz_prg(o.input)) << o.name;
    EXPECT_EQ(err(depack_brieflz_prg(o.input)), not_program) << o.name;
    EXPECT_EQ(identify_brieflz_prg(o.input).error().debug(), not_program) << o.name;
  }
  // A container that declares more stream than the data segment holds.
  ByteVec longer = packed;
  const std::uint32_t data_len = be32_at(packed, 6);
  testing::put_be32(longer, 376 + 8, data_len - 11);
  EXPECT_EQ(err(depack_brieflz_prg(longer)), PackError(CorruptInput{data_len, "truncated container payload"}).debug());

  // A non-program is refused before any packing work: the check comes
  // before the encoder, whose input this size would refuse otherwise.
  const std::string refused = PackError(InvalidOptions{"brieflz", "PRG pack requires a GEMDOS executable input"}).debug();
  EXPECT_EQ(err(pack_brieflz_prg(bytes("not a program at all, just text"), {PackMode::prg, 9})), refused);
  EXPECT_EQ(err(pack_brieflz_prg(ByteVec(minimal.begin(), minimal.begin() + 27), {PackMode::prg, 9})), refused);
  // A relocation stream that does not end is the footprint's fault.
  ByteVec unterminated = minimal_prg(64);
  unterminated.resize(unterminated.size() - 4);
  const ByteVec no_end = {0, 0, 0, 4, 2};
  unterminated.insert(unterminated.end(), no_end.begin(), no_end.end());
  ASSERT_FALSE(prg_load_footprint(unterminated));
  EXPECT_EQ(err(pack_brieflz_prg(unterminated, {PackMode::prg, 9})),
            prg_load_footprint(unterminated).error().debug());
}

TEST(BrieflzVersion, IdentifyAndDepack) {
  const auto& version = *find_version(*find_packer_family("brieflz"), "1_0");
  const ByteVec data = bytes("brieflz brieflz brieflz brieflz");
  const ByteVec c = *pack_brieflz(data, {PackMode::data, 9});
  const auto meta = version.identify(c);
  ASSERT_TRUE(meta);
  EXPECT_EQ(testing::meta_text(meta), fmt::format("1_0 packed {} unpacked {} header 12", c.size() - 12, data.size()));
  EXPECT_EQ(meta->packer_metadata, PackerMetadata(BrieflzMetadata{static_cast<std::uint32_t>(data.size()),
                                                                  static_cast<std::uint32_t>(c.size() - 12)}));
  EXPECT_EQ(testing::hits_text(detect_brieflz(c)), "brieflz@1_0 0 0");
  EXPECT_EQ(testing::hits_text(detect_brieflz(data)), "");
  EXPECT_EQ(err(version.depack(c)), same(data));
  EXPECT_EQ(err(version.depack_limited(c, data.size() - 1)),
            PackError(OutputTooLarge{data.size(), data.size() - 1}).debug());
  EXPECT_EQ(err(unpack_with_format(c, "brieflz", UnpackSettings{})), same(data));
}

// The family's own options give mode and level; another family's give the
// mode, and level 5 (9 when the settings ask for optimal parsing, which
// pack_with_settings refuses).
TEST(BrieflzVersion, PackSettings) {
  const auto& version = *find_version(*find_packer_family("brieflz"), "1_0");
  const ByteVec data = testing::mutated_copies(3000);
  const ByteVec program = minimal_prg(100);
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const std::string greedy = text(pack_brieflz(data, {PackMode::data, 1}));
  const std::string optimal = text(pack_brieflz(data, {PackMode::data, 9}));
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, optimal},
      {"own level 1", data, with(BrieflzOptions{PackMode::data, 1}), greedy},
      {"own prg", program, with(BrieflzOptions{PackMode::prg, 1}), text(pack_brieflz_prg(program, {PackMode::prg, 1}))},
      {"other family's prg", program, with(RncOptions{PackMode::prg}),
       text(pack_brieflz_prg(program, {PackMode::prg, 5}))},
      {"optimal", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}).debug()},
      {"prg of no program", data, with(BrieflzOptions{PackMode::prg, 9}),
       PackError(InvalidOptions{"brieflz", "PRG pack requires a GEMDOS executable input"}).debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(err(pack_with_format("brieflz", c.input, c.settings)), c.result) << c.name;
  EXPECT_EQ(err(version.pack(data, with(PackOptions{}, true))), optimal);
  EXPECT_EQ(err(pack_with_format("brieflz", data, PackSettings{5999, PackOptions{}, false})),
            PackError(OutputTooLarge{6000, 5999}).debug());
  for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 9}) {
    const auto r = testing::round_trip("brieflz", data, data, with(BrieflzOptions{PackMode::data, level}));
    EXPECT_TRUE(r.error.empty() && r.same) << int{level} << ": " << r.error;
    const auto p = testing::round_trip("brieflz", program, program, with(BrieflzOptions{PackMode::prg, level}));
    EXPECT_TRUE(p.error.empty() && p.same) << int{level} << ": " << p.error;
  }
}

TEST(BrieflzLoader, StoredTextIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/brieflz/loaders";
  const auto obj = scratch / "brieflz.o";
  const auto bin = scratch / "brieflz.bin";
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000 -I " + shell_quote(dir.string()) + " -o " +
                                       shell_quote(obj.string()) + " " + shell_quote((dir / "brieflz.s").string())));
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) + " " +
                                       shell_quote(bin.string())));
  const auto assembled = ::vq::testing::read_file(bin);
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 348u);
  const auto stub = build_brieflz_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(same(*assembled), same(ByteVec(stub->begin() + 28, stub->end())))
      << "run scripts/build-loaders after changing the source";
  EXPECT_EQ(find_prg_stub("BriefLZ")->text().size(), 696u);
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A footprint too large for the machine, a container that
// declares more than it holds and a stream cut short must not run the
// program.
TEST(BrieflzLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const BrieflzOptions greedy{PackMode::prg, 1};
  const BrieflzOptions optimal{PackMode::prg, 9};
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG greedy", pack_brieflz_prg(minimal, greedy));
  add("MINIMAL.PRG optimal", pack_brieflz_prg(minimal, optimal));
  add("GEMDOS.PRG greedy", pack_brieflz_prg(gemdos, greedy));
  add("GEMDOS.PRG optimal", pack_brieflz_prg(gemdos, optimal));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_brieflz_prg(hatari_testing::hatari_check_program(scratch, false), optimal));
  add("check with an odd relocation stream",
      pack_brieflz_prg(hatari_testing::hatari_check_program(scratch, true), greedy));
  auto packed = pack_brieflz_prg(minimal, optimal);
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  testing::put_be32(huge, 372, 16u << 20);
  add("footprint too large", huge);
  ByteVec longer = *packed;
  testing::put_be32(longer, 376 + 8, be32_at(longer, 376 + 8) + 64);
  add("stream past the data", longer);
  ByteVec early = *packed;
  testing::put_be32(early, 376 + 8, be32_at(early, 376 + 8) - 3);
  add("stream ends early", early);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
