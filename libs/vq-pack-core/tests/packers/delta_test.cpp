// Delta Force Packer: the "DF40" stream and its decoder's failures and
// bounds, the two parses against the plain chain walk they shortcut, the
// stream writer, the packed program and its loader (its stored text is its
// source assembled; programs packed around it run under Hatari as their
// originals do), and the version unit behind the registry.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "packers/delta/parse.hpp"
#include "vq/pack/option_parser.hpp"
#include "vq/pack/packers/delta.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"
#include "vq/testing/sweep_scope.hpp"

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

// Writes a stream bit by bit, the way the decoder reads it: a flag byte is
// placed at the point where its first bit is needed.
class DeltaStream {
 public:
  DeltaStream& bit(unsigned b) {
    if (left_ == 0) {
      at_ = out_.size();
      out_.push_back(0);
      left_ = 8;
    }
    --left_;
    out_[at_] = static_cast<std::uint8_t>(out_[at_] | b << left_);
    return *this;
  }
  DeltaStream& byte(std::uint8_t b) {
    out_.push_back(b);
    return *this;
  }
  DeltaStream& gamma(std::uint64_t v) {
    const int top = static_cast<int>(std::bit_width(v)) - 1;
    for (int i = top - 1; i >= 0; --i) bit(1).bit(static_cast<unsigned>(v >> i & 1));
    return bit(0);
  }
  DeltaStream& literal(std::uint8_t b) { return bit(0).byte(b); }
  DeltaStream& match(std::uint64_t offset, std::uint64_t length) { return bit(1).gamma(length - 1).gamma(offset); }
  ByteVec bytes() const { return out_; }

 private:
  ByteVec out_;
  std::size_t at_ = 0;
  unsigned left_ = 0;
};

ByteVec delta_container(std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec c = bytes("DF40");
  c.resize(12, 0);
  testing::put_be32(c, 4, unpacked);
  testing::put_be32(c, 8, static_cast<std::uint32_t>(stream.size()));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

TEST(DeltaDecode, Tokens) {
  struct Case {
    std::string_view name;
    std::uint32_t unpacked;
    ByteVec stream;
    std::string expected;
  };
  // Gamma codes as the format gives them: 1 is 0, 2 is 100, 3 is 110 and
  // 4 is 10100.
  DeltaStream long_run;
  long_run.literal('r').match(1, 300);
  const Case cases[] = {
      {"nothing declared, nothing read", 0, {}, "="},
      {"nothing declared, a malformed stream", 0, from_hex("FF"), "="},
      {"literals", 3, DeltaStream().literal('a').literal('b').literal('c').bytes(), "=616263"},
      // 0 (a literal), 1 (a match), gamma 4 (10100), gamma 1 (0), then 'A':
      // the flag byte 0110 1000 comes before the literal it announces.
      {"literal, then five of it, hand-written", 6, from_hex("68 41"), "=414141414141"},
      // 0 and 0 (two literals), 1 (a match), gamma 3 (110), gamma 2 (100):
      // four from two back; the last bit opens a second flag byte.
      {"gamma 3 and 2, hand-written", 6, from_hex("3A 61 62 00"), "=616261626162"},
      {"offset 1 repeats the last byte", 301, long_run.bytes(), same(ByteVec(301, 'r'))},
      {"overlapping pattern", 7, DeltaStream().literal('a').literal('b').match(2, 5).bytes(), "=61626162616261"},
      // Offset 2 with two bytes written reaches back to the first one.
      {"offset equal to the output length", 4, DeltaStream().literal('x').literal('y').match(2, 2).bytes(),
       "=78797879"},
      // The last match asks for 9 bytes where 3 are left; what follows it,
      // a flag for a token that has no bytes, is never read.
      {"match past the declared length is cut", 5, DeltaStream().literal('x').literal('y').match(2, 9).bit(1).bytes(),
       "=7879787978"},
      {"bytes past the declared output are ignored", 1, DeltaStream().literal('q').literal('r').bytes(), "=71"},
      {"malformed bytes past the output are ignored", 2,
       DeltaStream().literal('q').match(1, 2).match(9, 2).bytes(), "=7171"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(err(depack_delta(c.stream, c.stream.size(), c.unpacked)), c.expected) << c.name;
    EXPECT_EQ(err(depack_delta_container(delta_container(c.unpacked, c.stream))), c.expected) << c.name;
  }
  // The declared stream length bounds what is read, not the span given.
  const ByteVec two = DeltaStream().literal('a').literal('b').bytes();
  EXPECT_EQ(err(depack_delta(two, 2, 2)), PackError(CorruptInput{2, "unexpected EOF in bytestream"}).debug());
}

TEST(DeltaDecode, Failures) {
  const ByteVec ok = delta_container(6, DeltaStream().literal('A').match(1, 5).bytes());
  ByteVec past = ok;
  past.pop_back();
  ByteVec huge = ok;
  testing::put_be32(huge, 4, 0xFFFFFFFF);
  // The flag byte ends inside the length's gamma, where a bit would say
  // whether more follow; no flag byte comes after it.
  const ByteVec in_gamma = DeltaStream().literal('A').bit(1).bit(1).bit(0).bit(1).bit(0).bit(1).bit(0).bytes();
  DeltaStream eight;
  for (std::uint8_t b = 0; b < 8; ++b) eight.literal(b);
  const ByteVec no_flags = eight.bytes();
  const ByteVec no_literal = DeltaStream().literal('A').bit(0).bytes();
  // Two flags, the match's 1 and the length's five bits fill the flag
  // byte; the offset's gamma has none left.
  const ByteVec no_offset = DeltaStream().literal('A').literal('B').bit(1).gamma(4).bytes();
  const ByteVec beyond = DeltaStream().literal('A').literal('B').match(3, 2).bytes();
  const ByteVec first_copy = DeltaStream().match(1, 2).bytes();
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  const Case cases[] = {
      {"11 bytes", ByteVec(ok.begin(), ok.begin() + 11), PackError(HeaderTooShort{12, 11}).debug()},
      {"another magic", bytes("DF41xxxxyyyy"), PackError(MagicMismatch{0}).debug()},
      {"stream past the input", past, PackError(CorruptInput{past.size(), "truncated container payload"}).debug()},
      {"0xFFFFFFFF declared", huge, PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug()},
      {"cut inside a gamma", delta_container(3, in_gamma),
       PackError(CorruptInput{in_gamma.size(), "unexpected EOF in bitstream"}).debug()},
      {"cut before the offset's gamma", delta_container(6, no_offset),
       PackError(CorruptInput{no_offset.size(), "unexpected EOF in bitstream"}).debug()},
      {"cut before a literal", delta_container(3, no_literal),
       PackError(CorruptInput{no_literal.size(), "unexpected EOF in bytestream"}).debug()},
      {"no flag byte for the next token", delta_container(9, no_flags),
       PackError(CorruptInput{no_flags.size(), "unexpected EOF in bitstream"}).debug()},
      {"offset one past the output length", delta_container(4, beyond),
       PackError(CorruptInput{beyond.size(), "invalid match offset 3 with out len 2"}).debug()},
      {"a match first", delta_container(2, first_copy),
       PackError(CorruptInput{first_copy.size(), "invalid match offset 1 with out len 0"}).debug()},
  };
  for (const Case& c : cases) EXPECT_EQ(err(depack_delta_container(c.input)), c.expected) << c.name;
  EXPECT_EQ(err(depack_delta_container(ok, 5)), PackError(OutputTooLarge{6, 5}).debug());
  EXPECT_EQ(err(depack_delta_container(ok, 6)), "=414141414141");
  // No limit passes 64 MiB.
  EXPECT_EQ(err(depack_delta({}, 0, 0x4000001)), PackError(OutputTooLarge{0x4000001, 0x4000000}).debug());
}

// A gamma of more bits than any output needs stops growing: it neither
// wraps round to a short offset nor makes the copy run past the output.
TEST(DeltaDecode, LongGammaCodesSaturate) {
  DeltaStream offset;
  offset.literal('A').bit(1).gamma(2);
  for (int i = 0; i < 70; ++i) offset.bit(1).bit(0);
  offset.bit(0);
  const ByteVec far = offset.bytes();
  EXPECT_EQ(err(depack_delta(far, far.size(), 4)),
            PackError(CorruptInput{far.size(), "invalid match offset 4294967296 with out len 1"}).debug());
  DeltaStream length;
  length.literal('A').bit(1);
  for (int i = 0; i < 70; ++i) length.bit(1).bit(1);
  length.bit(0).gamma(1);
  const ByteVec long_length = length.bytes();
  EXPECT_EQ(err(depack_delta(long_length, long_length.size(), 4)), "=41414141");
}

// The parses as their rules are written: every candidate of the chain
// walked, every length tried.
struct ReferenceChains {
  std::vector<std::uint64_t> head = std::vector<std::uint64_t>(65536, 0);
  std::vector<std::uint64_t> link;
  ByteSpan in;
  explicit ReferenceChains(ByteSpan input) : link(input.size(), 0), in(input) {}
  std::uint32_t hash(std::uint64_t p) const {
    const std::uint32_t w = in[p] + 256u * in[p + 1];
    return (w * 0x9E37u / 256u) % 65536u;
  }
  void insert(std::uint64_t p) {
    link[p] = head[hash(p)];
    head[hash(p)] = p + 1;
  }
  std::uint64_t count(std::uint64_t c, std::uint64_t k, std::uint64_t most) const {
    std::uint64_t m = 0;
    while (m < most && in[c + m] == in[k + m]) ++m;
    return m;
  }
};

std::vector<DeltaToken> reference_greedy(ByteSpan in) {
  const std::uint64_t n = in.size();
  ReferenceChains ch(in);
  std::vector<DeltaToken> out;
  for (std::uint64_t p = 0; p < n;) {
    if (n - p < 2) {
      out.push_back({0, 0, in[p++]});
      continue;
    }
    std::uint64_t best = 0, at = 0;
    std::uint64_t cand = ch.head[ch.hash(p)];
    for (int seen = 0; cand != 0 && seen < 32; ++seen) {
      const std::uint64_t c = cand - 1;
      if (p - c > 65536) break;
      const std::uint64_t m = ch.count(c, p, std::min<std::uint64_t>(n - p, 65536));
      if (m >= 2 && m > best) {
        best = m;
        at = c;
      }
      cand = ch.link[c];
    }
    ch.insert(p);
    if (best == 0) {
      out.push_back({0, 0, in[p++]});
      continue;
    }
    out.push_back({static_cast<std::uint32_t>(p - at), static_cast<std::uint32_t>(best), 0});
    for (std::uint64_t q = p + 1; q < p + best; ++q) {
      if (q + 1 < n) ch.insert(q);
    }
    p += best;
  }
  return out;
}

std::uint64_t reference_gamma_bits(std::uint64_t v) { return 2 * (std::bit_width(v) - 1) + 1; }

std::vector<DeltaToken> reference_optimal(ByteSpan in) {
  const std::uint64_t n = in.size();
  std::vector<std::uint64_t> cost(n + 1, std::numeric_limits<std::uint64_t>::max());
  std::vector<std::uint64_t> from(n + 1, 0);
  std::vector<DeltaToken> tok(n + 1);
  cost[0] = 0;
  ReferenceChains ch(in);
  for (std::uint64_t l = 0; l < n; ++l) {
    if (cost[l] + 9 < cost[l + 1]) {
      cost[l + 1] = cost[l] + 9;
      from[l + 1] = l;
      tok[l + 1] = {0, 0, in[l]};
    }
    if (n - l < 2) continue;
    std::uint64_t cand = ch.head[ch.hash(l)];
    for (int seen = 0; cand != 0 && seen < 64; ++seen) {
      const std::uint64_t c = cand - 1;
      const std::uint64_t d = l - c;
      if (d > 65536) break;
      const std::uint64_t m = ch.count(c, l, std::min<std::uint64_t>(n - l, 1024));
      for (std::uint64_t k = 2; k <= m; ++k) {
        const std::uint64_t total = cost[l] + 1 + reference_gamma_bits(d) + reference_gamma_bits(k - 1);
        if (total < cost[l + k]) {
          cost[l + k] = total;
          from[l + k] = l;
          tok[l + k] = {static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(k), 0};
        }
      }
      cand = ch.link[c];
    }
    ch.insert(l);
  }
  std::vector<DeltaToken> out;
  for (std::uint64_t p = n; p > 0; p = from[p]) out.push_back(tok[p]);
  return {out.rbegin(), out.rend()};
}

std::string tokens_text(const std::vector<DeltaToken>& tokens) {
  std::string s;
  for (const DeltaToken& t : tokens) {
    s += t.length == 0 ? fmt::format("L{:02X} ", t.literal) : fmt::format("M{},{} ", t.offset, t.length);
  }
  return s;
}

// `Whole` runs every row; a `Quick` row one of them (the optimised test
// stage runs `Whole`, the sanitizer stage `Quick`: cmake/vq.cmake).
// The quick rows leave the zeros and the runs of one letter to `Whole`: the
// plain optimal parse is slow on long runs.
class DeltaParseSweep : public ::testing::TestWithParam<::vq::testing::SweepScope> {};

TEST_P(DeltaParseSweep, FastParsesGiveTheReferenceTokens) {
  const ::vq::testing::SweepScope& scope = GetParam();
  std::size_t ran = 0;
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  ByteVec text_part(corpus.begin(), corpus.begin() + 12000);
  // Long runs whose nearest candidates are shorter than farther ones.
  ByteVec runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), static_cast<std::size_t>(30 + 37 * (i % 7)), 'z');
  // A period of 3 repeated past the greedy longest: the walk meets several
  // candidates of the longest length.
  ByteVec periodic;
  for (std::size_t i = 0; i < 140000; ++i) periodic.push_back(static_cast<std::uint8_t>("abc"[i % 3]));
  const struct {
    std::string_view name;
    ByteVec input;
    bool optimal;  // also the optimal parse (its reference is slow on long runs)
  } cases[] = {
      {"zeros", ByteVec(2000, 0), true},
      {"four values", testing::random_bytes(6000, 4, 3), true},
      {"copies with changes", testing::mutated_copies(8000), true},
      {"corpus text", text_part, true},
      {"runs of one letter", runs, true},
      {"two bytes", bytes("ab"), true},
      {"one byte", bytes("a"), true},
      {"period 3 past the longest match", periodic, false},
  };
  for (const auto& c : cases) {
    if (!::vq::testing::takes(scope.inputs, c.name)) continue;
    ++ran;
    EXPECT_EQ(tokens_text(delta_greedy_parse(c.input)), tokens_text(reference_greedy(c.input))) << c.name;
    if (c.optimal) {
      EXPECT_EQ(tokens_text(delta_optimal_parse(c.input)), tokens_text(reference_optimal(c.input))) << c.name;
    }
  }
  EXPECT_GT(ran, 0u) << scope.name << ": no row of the table is named";
}

INSTANTIATE_TEST_SUITE_P(Whole, DeltaParseSweep, ::testing::Values(::vq::testing::SweepScope{"every_row", {}, {}}),
                         ::vq::testing::sweep_scope_name);

INSTANTIATE_TEST_SUITE_P(Quick, DeltaParseSweep,
                         ::testing::Values(::vq::testing::SweepScope{"four_values", {"four values"}, {}},
                                           ::vq::testing::SweepScope{"copies_with_changes", {"copies with changes"}, {}},
                                           ::vq::testing::SweepScope{"corpus_text", {"corpus text"}, {}},
                                           ::vq::testing::SweepScope{"two_bytes", {"two bytes"}, {}},
                                           ::vq::testing::SweepScope{"one_byte", {"one byte"}, {}},
                                           ::vq::testing::SweepScope{"period_3_past_the_longest_match",
                                                           {"period 3 past the longest match"}, {}}),
                         ::vq::testing::sweep_scope_name);

TEST(DeltaPack, SmallInputsAndMatchLimits) {
  const DeltaOptions greedy{PackMode::data, 1};
  const DeltaOptions optimal{PackMode::data, 9};
  for (const DeltaOptions& o : {greedy, optimal}) {
    EXPECT_EQ(text(pack_delta({}, o)), "=444634300000000000000000") << int{o.level};
    // One flag byte 0x00, then the byte.
    EXPECT_EQ(text(pack_delta(bytes("Q"), o)), "=444634300000000100000002" "0051") << int{o.level};
    // A run: one literal, then a match at offset 1.
    const ByteVec run(100, 'e');
    EXPECT_EQ(tokens_text(o.level <= 1 ? delta_greedy_parse(run) : delta_optimal_parse(run)), "L65 M1,99 ")
        << int{o.level};
  }
  // 70,000 equal bytes: the greedy parse's matches stop at 65,536 bytes, the
  // optimal parse's at 1,024.
  const ByteVec run(70000, 0x77);
  const auto longest = [](const std::vector<DeltaToken>& tokens) {
    std::uint32_t m = 0;
    for (const DeltaToken& t : tokens) m = std::max(m, t.length);
    return m;
  };
  const auto g = delta_greedy_parse(run);
  EXPECT_EQ(tokens_text(g), "L77 M1,65536 M1,4463 ");
  const auto o = delta_optimal_parse(run);
  EXPECT_EQ(longest(o), 1024u);
  for (const auto* tokens : {&g, &o}) {
    const auto stream = write_delta_stream(*tokens, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(err(depack_delta(*stream, stream->size(), run.size())), same(run));
  }
}

TEST(DeltaPack, LevelsAndTies) {
  // 0 1, bytes that repeat nothing, then 0 1 again at distance d: the
  // match costs 1 + G(1) + G(d) = 2 + G(d) bits against 18 for two
  // literals, so it wins up to d = 255 (G 15) and loses from 256 (G 17).
  const auto without_repeats = [](std::size_t n) {
    ByteVec s;
    for (unsigned a = 2; a < 256 && s.size() < n; ++a) {
      s.push_back(static_cast<std::uint8_t>(a));
      for (unsigned b = a + 1; b < 256; ++b) {
        s.push_back(static_cast<std::uint8_t>(a));
        s.push_back(static_cast<std::uint8_t>(b));
      }
    }
    s.resize(n);
    return s;
  };
  for (const std::size_t d : {5u, 255u, 256u, 300u}) {
    ByteVec input = {0, 1};
    const ByteVec filler = without_repeats(d - 2);
    input.insert(input.end(), filler.begin(), filler.end());
    input.push_back(0);
    input.push_back(1);
    const auto tokens = delta_optimal_parse(input);
    const std::string tail = tokens_text({tokens.end() - 2, tokens.end()});
    const std::string expected = d < 256 ? fmt::format("L{:02X} M{},2 ", input[d - 1], d) : "L00 L01 ";
    EXPECT_EQ(tail, expected) << d;
  }
  // Levels 0 and 1 parse greedily, 2 and up optimally; the two differ on
  // repetitive input and both decode to it.
  const ByteVec input = testing::mutated_copies(5000);
  const auto container_of = [&](const std::vector<DeltaToken>& tokens) {
    auto s = write_delta_stream(tokens, 0);
    return s ? delta_container(static_cast<std::uint32_t>(input.size()), *s) : ByteVec{};
  };
  const ByteVec greedy = container_of(delta_greedy_parse(input));
  const ByteVec optimal = container_of(delta_optimal_parse(input));
  EXPECT_NE(greedy, optimal);
  EXPECT_LE(optimal.size(), greedy.size());
  for (const std::uint8_t level : std::initializer_list<std::uint8_t>{0, 1, 2, 5, 9}) {
    EXPECT_EQ(text(pack_delta(input, {PackMode::data, level})), same(level <= 1 ? greedy : optimal)) << int{level};
  }
  EXPECT_EQ(err(depack_delta_container(greedy)), same(input));
  EXPECT_EQ(err(depack_delta_container(optimal)), same(input));
}

TEST(DeltaPack, StreamWriter) {
  const std::vector<DeltaToken> tokens = {{0, 0, 'A'}, {1, 5, 0}, {0, 0, 'B'}, {256, 2, 0}, {65536, 1024, 0}};
  EXPECT_EQ(text(write_delta_stream(tokens, 16)),
            same(DeltaStream().literal('A').match(1, 5).literal('B').match(256, 2).match(65536, 1024).bytes()));
  // The flag byte comes before the literal it announces: 0, then the
  // match's 1, gamma 4 (10100) and gamma 1 (0) fill it; the second
  // literal's flag opens the next one.
  EXPECT_EQ(text(write_delta_stream({{0, 0, 'A'}, {1, 5, 0}, {0, 0, 'B'}}, 0)), "=68410042");
  EXPECT_EQ(text(write_delta_stream({}, 0)), "=");
  const std::string refused = PackError(PackFailed{"assertion failed: val >= 1"}).debug();
  EXPECT_EQ(err(write_delta_stream({{1, 1, 0}}, 0)), refused);
  EXPECT_EQ(err(write_delta_stream({{0, 2, 0}}, 0)), refused);
}

TEST(DeltaPack, RoundTrips) {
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
      const auto packed = pack_delta(c.input, {PackMode::data, level});
      ASSERT_TRUE(packed) << c.name << " " << int{level} << ": " << packed.error().debug();
      EXPECT_EQ(be32_at(*packed, 4), c.input.size()) << c.name;
      EXPECT_EQ(be32_at(*packed, 8), packed->size() - 12) << c.name;
      EXPECT_EQ(err(depack_delta_container(*packed)), same(c.input)) << c.name << " " << int{level};
      EXPECT_EQ(err(unpack_with_format(*packed, "delta", UnpackSettings{})), same(c.input))
          << c.name << " " << int{level};
    }
  }
  const auto greedy = pack_delta(corpus, {PackMode::data, 1});
  const auto optimal = pack_delta(corpus, {PackMode::data, 9});
  ASSERT_TRUE(greedy && optimal);
  EXPECT_LE(optimal->size(), greedy->size());
  EXPECT_LT(optimal->size(), corpus.size() * 11 / 20);
}

TEST(DeltaProgram, LoaderAndLayout) {
  const auto stub = delta_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  ASSERT_EQ(stub->size(), 360u);
  ByteVec header(28, 0);
  header[0] = 0x60;
  header[1] = 0x1A;
  testing::put_be32(header, 2, 332);
  EXPECT_EQ(ByteVec(stub->begin(), stub->begin() + 28), header);
  EXPECT_EQ(ByteVec(stub->begin() + 112, stub->begin() + 116), bytes("DF40"));
  EXPECT_EQ(ByteVec(stub->begin() + 356, stub->end()), ByteVec(4, 0));

  // Programs whose container comes out odd and even.
  bool seen_odd = false;
  bool seen_even = false;
  for (std::uint32_t len = 40; len < 80 && !(seen_odd && seen_even); ++len) {
    const ByteVec program = minimal_prg(len);
    const auto c = pack_delta(program, {PackMode::data, 9});
    const auto packed = pack_delta_prg(program, {PackMode::prg, 9});
    ASSERT_TRUE(c && packed) << len;
    const std::size_t pad = c->size() % 2;
    (pad ? seen_odd : seen_even) = true;
    ASSERT_EQ(packed->size(), 360 + c->size() + pad + 4) << len;
    const ByteSpan p = *packed;
    EXPECT_EQ(be32_at(p, 2), 332u);
    EXPECT_EQ(be32_at(p, 6), c->size() + pad) << len;
    EXPECT_EQ(ByteVec(p.begin() + 10, p.begin() + 28), ByteVec(18, 0)) << len;
    EXPECT_EQ(ByteVec(p.begin() + 28, p.begin() + 356), ByteVec(stub->begin() + 28, stub->begin() + 356));
    const auto footprint = prg_load_footprint(program);
    ASSERT_TRUE(footprint);
    EXPECT_EQ(be32_at(p, 356), *footprint);
    EXPECT_EQ(ByteVec(p.begin() + 360, p.begin() + 360 + static_cast<std::ptrdiff_t>(c->size())), *c);
    EXPECT_EQ(ByteVec(p.end() - 4 - static_cast<std::ptrdiff_t>(pad), p.end()), ByteVec(4 + pad, 0));
  }
  EXPECT_TRUE(seen_odd && seen_even);
}

TEST(DeltaProgram, PackRecogniseAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const ByteVec* program : {&minimal, &gemdos}) {
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 9}) {
      const auto packed = pack_delta_prg(*program, {PackMode::prg, level});
      ASSERT_TRUE(packed) << packed.error().debug();
      EXPECT_TRUE(is_delta_prg(*packed));
      EXPECT_EQ(err(depack_delta_prg(*packed)), same(*program));
      EXPECT_EQ(err(unpack_with_format(*packed, "delta", UnpackSettings{})), same(*program));
      // Detection finds it without a format named.
      EXPECT_EQ(err(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), same(*program));
      EXPECT_EQ(testing::hits_text(detect_delta(*packed)), "delta@4_0 360 0");
      const auto meta = identify_delta_prg(*packed, "4_0");
      ASSERT_TRUE(meta);
      const std::uint32_t data = be32_at(*packed, 6);
      EXPECT_EQ(testing::meta_text(meta),
                fmt::format("4_0 packed {} unpacked {} header 372 prg", data - 12, program->size()));
      EXPECT_EQ(meta->packer_metadata,
                PackerMetadata(DeltaMetadata{static_cast<std::uint32_t>(program->size()), be32_at(*packed, 368)}));
      EXPECT_EQ(meta->family, "delta");
      EXPECT_EQ(meta->codec, "delta");
      EXPECT_EQ(meta->input_len, packed->size());
    }
  }
  const ByteVec packed = *pack_delta_prg(minimal, {PackMode::prg, 9});
  ByteVec eleven = packed;
  testing::put_be32(eleven, 6, 11);
  ByteVec past_end = packed;
  past_end.resize(past_end.size() - 8);
  const struct {
    std::string_view name;
    ByteVec input;
  } others[] = {{"a bare container", *pack_delta(minimal, {PackMode::data, 9})},
                {"27 bytes", ByteVec(minimal.begin(), minimal.begin() + 27)},
                {"an 11-byte DATA segment", eleven},
                {"DATA past the file", past_end},
                {"the unpacked program", minimal}};
  for (const auto& o : others) {
    EXPECT_FALSE(is_delta_prg(o.input)) << o.name;
    EXPECT_EQ(err(depack_delta_prg(o.input)), PackError(UnknownFormat{}).debug()) << o.name;
    EXPECT_EQ(identify_delta_prg(o.input, "4_0").error(), PackError(UnknownFormat{})) << o.name;
  }
  // A stream declared one byte longer than the DATA segment holds.
  ByteVec longer = packed;
  testing::put_be32(longer, 368, be32_at(longer, 6) - 12 + 1);
  EXPECT_EQ(err(depack_delta_prg(longer)), PackError(CorruptInput{360, "Delta PRG payload truncated"}).debug());

  // A relocation stream that never ends: the loader would walk past it, so
  // the footprint's check refuses the program and its error comes back.
  ByteVec unended = minimal_prg(64);
  testing::put_be32(unended, 60, 4);
  const auto footprint = prg_load_footprint(unended);
  ASSERT_FALSE(footprint);
  EXPECT_EQ(err(pack_delta_prg(unended, {PackMode::prg, 9})), footprint.error().debug());

  const std::string refused = PackError(InvalidOptions{"delta", "PRG pack requires a GEMDOS executable input"}).debug();
  EXPECT_EQ(err(pack_delta_prg(bytes("not a program at all, just text"), {PackMode::prg, 9})), refused);
  EXPECT_EQ(err(pack_delta_prg(ByteVec(minimal.begin(), minimal.begin() + 27), {PackMode::prg, 9})), refused);
}

TEST(DeltaVersion, IdentifyDepackAndLimits) {
  const auto& version = *find_version(*find_packer_family("delta"), "4_0");
  const ByteVec data = bytes("delta force delta force delta force");
  const ByteVec c = *pack_delta(data, {PackMode::data, 9});
  const auto meta = version.identify(c);
  ASSERT_TRUE(meta);
  EXPECT_EQ(testing::meta_text(meta), fmt::format("4_0 packed {} unpacked {} header 12", c.size() - 12, data.size()));
  EXPECT_EQ(meta->packer_metadata, PackerMetadata(DeltaMetadata{static_cast<std::uint32_t>(data.size()),
                                                                static_cast<std::uint32_t>(c.size() - 12)}));
  EXPECT_EQ(testing::hits_text(detect_delta(c)), "delta@4_0 0 0");
  EXPECT_EQ(testing::hits_text(detect_delta(data)), "");
  // The container as the DATA of a program with a short TEXT: the hit is
  // where the DATA starts, not where this packer's loader would end it.
  ByteVec program(28 + 10, 0x4E);
  program[0] = 0x60;
  program[1] = 0x1A;
  testing::put_be32(program, 2, 10);
  testing::put_be32(program, 6, static_cast<std::uint32_t>(c.size()));
  for (std::size_t i = 10; i < 28; ++i) program[i] = 0;
  program.insert(program.end(), c.begin(), c.end());
  EXPECT_EQ(testing::hits_text(detect_delta(program)), "delta@4_0 38 0");
  EXPECT_EQ(version.identify(ByteSpan(c).first(11)).error(), PackError(HeaderTooShort{12, 11}));
  EXPECT_EQ(version.identify(data).error(), PackError(MagicMismatch{0}));

  // A header declaring 0xFFFFFFFF, bare and as a program's DATA: refused
  // before anything is reserved, on every path.
  ByteVec huge = c;
  testing::put_be32(huge, 4, 0xFFFFFFFF);
  ByteVec huge_program = *pack_delta_prg(minimal_prg(64), {PackMode::prg, 9});
  testing::put_be32(huge_program, 364, 0xFFFFFFFF);
  for (const ByteVec* input : {&huge, &huge_program}) {
    EXPECT_EQ(err(version.depack(*input)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
    EXPECT_EQ(err(version.depack_limited(*input, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
    EXPECT_EQ(err(unpack_with_format(*input, "delta", UnpackSettings{})),
              PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  }
  EXPECT_EQ(err(depack_delta_prg(huge_program)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(version.depack(c)), same(data));
  EXPECT_EQ(err(version.depack_limited(c, data.size())), same(data));
  EXPECT_EQ(err(version.depack_limited(c, data.size() - 1)),
            PackError(OutputTooLarge{data.size(), data.size() - 1}).debug());
  EXPECT_EQ(err(version.depack(ByteSpan(c).first(11))), PackError(HeaderTooShort{12, 11}).debug());
  EXPECT_EQ(err(unpack_with_format(c, "delta", UnpackSettings{})), same(data));
}

// The family's own options give mode and level; another family's give the
// mode and level 9, which the optimal flag also gives.
TEST(DeltaVersion, PackSettings) {
  const ByteVec data = testing::mutated_copies(3000);
  const ByteVec program = minimal_prg(100);
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const std::string greedy = text(pack_delta(data, {PackMode::data, 1}));
  const std::string optimal = text(pack_delta(data, {PackMode::data, 9}));
  ASSERT_NE(greedy, optimal);
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, optimal},
      {"own level 1", data, with(DeltaOptions{PackMode::data, 1}), greedy},
      {"own prg", program, with(DeltaOptions{PackMode::prg, 1}), text(pack_delta_prg(program, {PackMode::prg, 1}))},
      {"other family's prg", program, with(RncOptions{PackMode::prg}),
       text(pack_delta_prg(program, {PackMode::prg, 9}))},
      {"optimal", data, with(PackOptions{}, true), optimal},
      {"prg of no program", data, with(DeltaOptions{PackMode::prg, 9}),
       PackError(InvalidOptions{"delta", "PRG pack requires a GEMDOS executable input"}).debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(err(pack_with_format("delta", c.input, c.settings)), c.result) << c.name;
  EXPECT_EQ(err(pack_with_format("delta", data, PackSettings{5999, PackOptions{}, false})),
            PackError(OutputTooLarge{6000, 5999}).debug());
  // Options as the parser gives them reach the encoder.
  const struct {
    std::vector<std::string_view> entries;
    std::string result;
  } parsed[] = {
      {{"level=1"}, greedy},
      {{"mode=data", "level=9"}, optimal},
      {{"mode=exe"},
       PackError(InvalidOptions{"delta", "only 'data' and 'prg' modes are supported, got 'exe'"}).debug()},
  };
  for (const auto& p : parsed) {
    const auto settings = parse_options_for_format("delta", p.entries);
    const std::string got = settings ? err(pack_with_format("delta", data, *settings)) : settings.error().debug();
    EXPECT_EQ(got, p.result) << p.entries.back();
  }
  for (const std::uint8_t level : std::initializer_list<std::uint8_t>{0, 1, 2, 9}) {
    const auto r = testing::round_trip("delta", data, data, with(DeltaOptions{PackMode::data, level}));
    EXPECT_TRUE(r.error.empty() && r.same) << int{level} << ": " << r.error;
  }
}

TEST(DeltaLoader, StoredTextIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/delta/loaders";
  const auto obj = scratch / "delta.o";
  const auto bin = scratch / "delta.bin";
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000 -I " + shell_quote(dir.string()) + " -o " +
                                       shell_quote(obj.string()) + " " + shell_quote((dir / "delta.s").string())));
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) + " " +
                                       shell_quote(bin.string())));
  const auto assembled = ::vq::testing::read_file(bin);
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 360u);
  const auto stub = delta_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(same(*assembled), same(*stub)) << "run scripts/build-loaders after changing the source";
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A footprint too large for the machine, a stream declared
// longer than the data and one cut short, an offset reaching before the
// output and a program with an 11-byte DATA segment must not run the
// program.
TEST(DeltaLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const DeltaOptions greedy{PackMode::prg, 1};
  const DeltaOptions optimal{PackMode::prg, 9};
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG greedy", pack_delta_prg(minimal, greedy));
  add("MINIMAL.PRG optimal", pack_delta_prg(minimal, optimal));
  add("GEMDOS.PRG greedy", pack_delta_prg(gemdos, greedy));
  add("GEMDOS.PRG optimal", pack_delta_prg(gemdos, optimal));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_delta_prg(hatari_testing::hatari_check_program(scratch, false), optimal));
  add("check with an odd relocation stream",
      pack_delta_prg(hatari_testing::hatari_check_program(scratch, true), greedy));
  auto packed = pack_delta_prg(minimal, optimal);
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  testing::put_be32(huge, 356, 16u << 20);
  add("footprint too large", huge);
  ByteVec longer = *packed;
  testing::put_be32(longer, 368, be32_at(longer, 368) + 64);
  add("stream past the data", longer);
  ByteVec early = *packed;
  testing::put_be32(early, 368, be32_at(early, 368) - 3);
  add("stream ends early", early);
  ByteVec eleven = *packed;
  testing::put_be32(eleven, 6, 11);
  add("an 11-byte DATA segment", eleven);
  // The first token made a match at offset 1: nothing is written yet.
  ByteVec before = *packed;
  const ByteVec first_match = DeltaStream().match(1, 2).bytes();
  std::copy(first_match.begin(), first_match.end(), before.begin() + 372);
  add("offset before the output", before);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
