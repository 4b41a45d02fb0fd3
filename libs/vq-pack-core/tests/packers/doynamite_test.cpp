// Doynamite: the container and its token stream, the decoder's failures and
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

#include "packers/doynamite/parse.hpp"
#include "vq/pack/packers/doynamite.hpp"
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
using testing::bytes;
using testing::from_hex;
using testing::text;

// Folds both outcomes into one string, so a single comparison checks success and failure together:
// a success reads as "=" and the bytes in hex, as "=616263" for abc, and a failure as the error's
// debug text with its fields.
std::string err(const PackResult<ByteVec>& r) { return r ? text(r) : r.error().debug(); }

// Each of the upper bytes is widened before its shift, since a plain byte would promote to int and
// a shift by 24 could reach the sign bit. The caller keeps at + 3 inside the span; nothing here
// checks it.
std::uint32_t be32(ByteSpan b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Writes a stream bit by bit, the way the decoder reads it: a bit byte is
// placed at the point where its first bit is needed.
class DoynStream {
 public:
  // The argument must be 0 or 1, because it is shifted in unmasked. Whole bytes may be appended
  // while a bit byte is still part filled, so its position is kept in at_ instead of taking the
  // last byte: after literal('A') the stream is 00 41, and the next seven bits still go into the
  // first byte.
  DoynStream& bit(unsigned b) {
    if (left_ == 0) {
      at_ = out_.size();
      out_.push_back(0);
      left_ = 8;
    }
    // Counting down before the shift puts the first bit of a byte at bit 7 and the eighth at bit
    // 0.
    --left_;
    out_[at_] = static_cast<std::uint8_t>(out_[at_] | b << left_);
    return *this;
  }
  DoynStream& byte(std::uint8_t b) {
    out_.push_back(b);
    return *this;
  }
  // The highest set bit is implied; each bit below it is written after a 1, and a 0 ends the code.
  // For 4 (binary 100) top is 2, which gives 1 0, 1 0, 0. The value 1 is a lone 0. Zero has no
  // code of its own: it would come out the same as 1, so callers pass 1 or more.
  DoynStream& gamma(std::uint64_t v) {
    const int top = static_cast<int>(std::bit_width(v)) - 1;
    for (int i = top - 1; i >= 0; --i) bit(1).bit(static_cast<unsigned>(v >> i & 1));
    return bit(0);
  }
  DoynStream& literal(std::uint8_t b) { return bit(0).byte(b); }
  // 1, gamma L, then the short or long form of distance d.
  DoynStream& match(std::uint64_t d, std::uint64_t length) {
    // Lengths are stored less one, so the shortest match, of 2 bytes, gives gamma 1, the smallest
    // value the code can hold.
    bit(1).gamma(length - 1);
    // Both forms store d - 1. Distance 256 still fits the single byte, as 255; 257 becomes 256,
    // whose high part 1 goes through gamma and whose low byte is 0. The high part is therefore at
    // least 1 whenever the long form is used.
    if (d <= 256) return bit(0).byte(static_cast<std::uint8_t>(d - 1));
    return bit(1).gamma((d - 1) >> 8).byte(static_cast<std::uint8_t>((d - 1) & 0xFF));
  }
  ByteVec bytes() const { return out_; }

 private:
  ByteVec out_;
  std::size_t at_ = 0;
  unsigned left_ = 0;
};

// The packed size comes from the stream, but the unpacked size is whatever the caller says, which
// lets the tests declare more or less output than the tokens produce.
ByteVec doynamite_container(std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec c;
  write_doynamite_header(c, unpacked, static_cast<std::uint32_t>(stream.size()));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

TEST(DoynamiteDecode, Tokens) {
  struct Case {
    std::string_view name;
    std::uint32_t unpacked;
    ByteVec stream;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing declared, nothing read", 0, {}, "="},
      {"literals", 3, DoynStream().literal('a').literal('b').literal('c').bytes(), "=616263"},
      // One bit byte for both tokens: 0 (a literal), 1 (a match), gamma 4
      // (1 0 1 0 0), 0 (the short form); then 'A' and the distance byte 0.
      {"literal, then five of it, hand-written", 6, from_hex("68 41 00"), "=414141414141"},
      {"literal, then five of it", 6, DoynStream().literal('A').match(1, 5).bytes(), "=414141414141"},
      {"overlapping pattern", 7, DoynStream().literal('a').literal('b').match(2, 5).bytes(), "=61626162616261"},
      // The last match asks for 9 bytes where 3 are left; what follows it is
      // never read.
      {"last match too long", 5, DoynStream().literal('x').literal('y').match(2, 9).bit(1).bytes(), "=7879787978"},
      {"bytes past the declared output are ignored", 1, DoynStream().literal('q').literal('r').bytes(), "=71"},
  };
  // Each row goes through the bare stream decoder and through the container, which must agree
  // because the container only adds the two sizes as a header.
  for (const Case& c : cases) {
    EXPECT_EQ(err(depack_doynamite(c.stream, c.stream.size(), c.unpacked)), c.expected) << c.name;
    EXPECT_EQ(err(depack_doynamite_container(doynamite_container(c.unpacked, c.stream))), c.expected) << c.name;
  }
}

// Distances 256 and 257 sit on both sides of the short form; 65536 is the
// farthest a high part of 255 reaches.
TEST(DoynamiteDecode, DistanceForms) {
  for (const std::uint64_t d : {1u, 255u, 256u, 257u, 512u, 513u, 65536u}) {
    // Exactly d random bytes go out as literals first, so a match at distance d reaches back to
    // the very first byte, the farthest place that exists. The seed is d as well, which keeps
    // every run the same.
    ByteVec expected = testing::random_bytes(d, 256, static_cast<unsigned>(d));
    DoynStream s;
    for (const std::uint8_t b : expected) s.literal(b);
    s.match(d, 3);
    // The size grows with each push, so the index moves along with the copy. At distance 1 the
    // second and third bytes read what the copy itself has just produced, as an overlapping match
    // must.
    for (int i = 0; i < 3; ++i) expected.push_back(expected[expected.size() - d]);
    const ByteVec stream = s.bytes();
    EXPECT_EQ(text(depack_doynamite(stream, stream.size(), expected.size())), text(expected)) << d;
  }
}

TEST(DoynamiteDecode, Failures) {
  const ByteVec ok = doynamite_container(6, DoynStream().literal('A').match(1, 5).bytes());
  // The container is 15 bytes, 12 of header and 3 of stream. Dropping one leaves a header that
  // promises 3 bytes with 2 present.
  ByteVec past = ok;
  past.pop_back();
  ByteVec huge = ok;
  // Offset 4 holds the unpacked size, right after the four magic bytes. The stream stays intact,
  // so the refusal must come from the declared size and not from decoding.
  testing::put_be32(huge, 4, 0xFFFFFFFF);
  // The bit byte ends inside the length's gamma, where a bit would say
  // whether more follow; no bit byte comes after it.
  const ByteVec in_gamma = DoynStream().literal('A').bit(1).bit(1).bit(0).bit(1).bit(0).bit(1).bit(0).bytes();
  // Eight literals spend eight flag bits, exactly one bit byte, so the stream is 9 bytes long. A
  // ninth token has to fetch a new bit byte at offset 9, where the input ends.
  DoynStream eight;
  for (std::uint8_t b = 0; b < 8; ++b) eight.literal(b);
  const ByteVec no_bits = eight.bytes();
  // The second flag fits in the bit byte already there, so the stream stays at 2 bytes: the token
  // is known to be a literal, but its byte is absent.
  const ByteVec no_literal = DoynStream().literal('A').bit(0).bytes();
  // A complete length of 3 and the short form bit are present; the missing piece is the distance
  // byte alone.
  const ByteVec no_offset = DoynStream().literal('A').bit(1).gamma(2).bit(0).bytes();
  // One byte has been output when distance 2 is asked for. The expected error position is the end
  // of the stream, since the distance byte has been read by the time the check can be made.
  const ByteVec far = DoynStream().literal('A').match(2, 2).bytes();
  const ByteVec first_copy = DoynStream().match(1, 2).bytes();
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  const Case cases[] = {
      {"11 bytes", ByteVec(ok.begin(), ok.begin() + 11), PackError(HeaderTooShort{12, 11}).debug()},
      {"another magic", bytes("DOYMxxxxyyyy"), PackError(MagicMismatch{0}).debug()},
      {"payload past the input", past, PackError(CorruptInput{past.size(), "truncated container payload"}).debug()},
      {"0xFFFFFFFF declared", huge, PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug()},
      {"cut inside a gamma", doynamite_container(3, in_gamma),
       PackError(CorruptInput{in_gamma.size(), "unexpected EOF in bitstream"}).debug()},
      {"cut before a literal", doynamite_container(3, no_literal),
       PackError(CorruptInput{no_literal.size(), "unexpected EOF in bytestream"}).debug()},
      {"cut before an offset byte", doynamite_container(3, no_offset),
       PackError(CorruptInput{no_offset.size(), "unexpected EOF in bytestream"}).debug()},
      {"no bit byte for the next token", doynamite_container(9, no_bits),
       PackError(CorruptInput{9, "unexpected EOF in bitstream"}).debug()},
      {"distance past the output", doynamite_container(3, far),
       PackError(CorruptInput{far.size(), "invalid match offset 2 with out len 1"}).debug()},
      {"first copy beyond", doynamite_container(2, first_copy),
       PackError(CorruptInput{first_copy.size(), "invalid match offset 1 with out len 0"}).debug()},
  };
  for (const Case& c : cases) EXPECT_EQ(err(depack_doynamite_container(c.input)), c.expected) << c.name;
  // With a limit given by the caller, the error carries that limit, 5, and the declared size, 6.
  // The same container decodes under the default limit.
  EXPECT_EQ(err(depack_doynamite_container(ok, 5)), PackError(OutputTooLarge{6, 5}).debug());
}

// A gamma of more bits than any output needs neither wraps round to a
// short distance nor runs the decoder past its input.
TEST(DoynamiteDecode, LongGammaCodes) {
  DoynStream s;
  // A literal, then a match of length 3 in the long form, whose gamma for the high part is still
  // to come.
  s.literal('A').bit(1).gamma(2).bit(1);
  // Seventy zero bits under the implied 1 make the value 2 to the 70th. Kept in 64 bits without a
  // guard, the 1 would be shifted out and leave a high part of 0, which with low byte 0 is
  // distance 1, a valid match.
  for (int i = 0; i < 70; ++i) s.bit(1).bit(0);
  s.bit(0).byte(0);
  const ByteVec stream = s.bytes();
  const std::string r = err(depack_doynamite(stream, stream.size(), 4));
  // Only the start of the message is checked, because the distance printed for such a code is not
  // something the format fixes.
  EXPECT_TRUE(r.find("invalid match offset") != std::string::npos) << r;
  DoynStream length;
  length.literal('A').bit(1);
  // Seventy one bits give a length code of 2 to the 71st less 1. In 64 bits that would be all
  // ones, and adding the 1 back for the length would wrap to 0. The decoder must still copy, and
  // stop after the 3 bytes that remain of the declared 4.
  for (int i = 0; i < 70; ++i) length.bit(1).bit(1);
  // The first 0 ends the gamma, the second picks the short form, and the byte 0 means distance 1.
  length.bit(0).bit(0).byte(0);
  const ByteVec long_length = length.bytes();
  EXPECT_EQ(err(depack_doynamite(long_length, long_length.size(), 4)), "=41414141");
}

TEST(DoynamiteHeader, ReadWriteAndTest) {
  ByteVec h;
  write_doynamite_header(h, 0x01020304, 0x0A0B0C0D);
  EXPECT_EQ(text(PackResult<ByteVec>(h)), "=444F594E010203040A0B0C0D");
  const auto read = read_doynamite_header(h);
  ASSERT_TRUE(read);
  // The struct lists the two sizes first and the magic last, while in the bytes the magic comes
  // first.
  EXPECT_EQ(*read, (DoynamiteHeader{0x01020304, 0x0A0B0C0D, 0x444F594E}));
  EXPECT_EQ(read_doynamite_header(ByteSpan(h).first(11)).error(), PackError(HeaderTooShort{12, 11}));
  // The four magic bytes are enough for recognition; a header cut short after them is reported
  // only by the reader, which wants all 12 bytes.
  EXPECT_TRUE(is_doynamite_container(bytes("DOYN")));
  EXPECT_FALSE(is_doynamite_container(bytes("DOY")));
  EXPECT_FALSE(is_doynamite_container(bytes("doyn....")));
}

// The parses as their rules are written: every candidate of the chain
// walked, every length tried.
struct ReferenceChains {
  // Newest position for each hash, stored plus one so that 0 can mean none; position 0 is a valid
  // candidate and has to be told apart from an empty slot.
  std::vector<std::uint64_t> head = std::vector<std::uint64_t>(65536, 0);
  // For each inserted position, the previous one with the same hash, also stored plus one.
  // Following it visits ever smaller positions, so distances only grow along a chain.
  std::vector<std::uint64_t> link;
  // A view and not a copy: the input has to outlive the chains.
  ByteSpan in;
  explicit ReferenceChains(ByteSpan input) : link(input.size(), 0), in(input) {}
  // Reads two bytes, so p + 1 must be inside the input. The pair is at most 65535, and 65535 times
  // 40503 stays below 2 to the 32nd, so the product does not overflow. Bytes 1 and 0 give 40503 >>
  // 8, which is 158. Different pairs can share a slot, so a candidate proves nothing until its
  // bytes are compared.
  std::uint32_t hash(std::uint64_t p) const {
    const std::uint32_t w = in[p] + 256u * in[p + 1];
    return (w * 40503u >> 8) & 0xFFFFu;
  }
  // The old head has to be saved in the link before it is replaced, or the rest of the chain is
  // lost. The parses look up a position before inserting it; the other way round it would find
  // itself at distance 0.
  void insert(std::uint64_t p) {
    link[p] = head[hash(p)];
    head[hash(p)] = p + 1;
  }
  // The caller limits most to the bytes left after k; as c lies before k, both reads then stay in
  // range. The count may run past k into the bytes being matched, which is how a run gets a match
  // longer than its distance.
  std::uint64_t count(std::uint64_t c, std::uint64_t k, std::uint64_t most) const {
    std::uint64_t m = 0;
    while (m < most && in[c + m] == in[k + m]) ++m;
    return m;
  }
};

// Takes the longest match among the first 32 candidates at each position and never looks back.
// Candidates come nearest first and only a strictly longer one replaces the best, so equal lengths
// keep the shorter distance.
std::vector<DoynamiteToken> reference_greedy(ByteSpan in) {
  const std::uint64_t n = in.size();
  ReferenceChains ch(in);
  std::vector<DoynamiteToken> out;
  for (std::uint64_t k = 0; k < n;) {
    // The last byte has no partner to hash and cannot start a match of 2, so it is always a
    // literal.
    if (n - k < 2) {
      out.push_back({0, 0, in[k]});
      break;
    }
    std::uint64_t best = 0, at = 0;
    std::uint64_t cand = ch.head[ch.hash(k)];
    for (int seen = 0; cand != 0 && seen < 32; ++seen) {
      const std::uint64_t c = cand - 1;
      // Stopping is enough here: every later candidate in the chain is farther away still.
      if (k - c > 65536) break;
      const std::uint64_t m = ch.count(c, k, std::min<std::uint64_t>(n - k, 65536));
      // A count of 0 or 1 comes from two pairs that share a hash slot, and the format has no match
      // that short.
      if (m >= 2 && m > best) {
        best = m;
        at = c;
      }
      cand = ch.link[c];
    }
    ch.insert(k);
    if (best == 0) {
      out.push_back({0, 0, in[k++]});
      continue;
    }
    out.push_back({static_cast<std::uint32_t>(k - at), static_cast<std::uint32_t>(best), 0});
    // Positions inside the match are entered too, so later matches can begin there, and in rising
    // order, which the nearest-first walk relies on. The test on p + 1 leaves out the final byte,
    // which cannot be hashed.
    for (std::uint64_t p = k + 1; p < k + best; ++p) {
      if (p + 1 < n) ch.insert(p);
    }
    k += best;
  }
  return out;
}

// Finds the cheapest token sequence by working forward: cost[i] is the fewest bits found for the
// first i bytes, from[i] is where the last token of that path starts, and tok[i] is that token.
// When position k is reached, all tokens that end there have been tried, so cost[k] is final.
std::vector<DoynamiteToken> reference_optimal(ByteSpan in) {
  const std::uint64_t n = in.size();
  const auto bits = [](std::uint64_t x) { return static_cast<std::uint64_t>(std::bit_width(x)); };
  // The maximum marks ends not yet reached. It is never added to: the literal step from k gives k
  // + 1 a real cost before the loop gets there.
  std::vector<std::uint64_t> cost(n + 1, std::numeric_limits<std::uint64_t>::max());
  std::vector<std::uint64_t> from(n + 1, 0);
  std::vector<DoynamiteToken> tok(n + 1);
  cost[0] = 0;
  ReferenceChains ch(in);
  for (std::uint64_t k = 0; k < n; ++k) {
    // A literal is one flag bit and eight data bits. It must be strictly cheaper to win, so a
    // match from an earlier position that reaches k + 1 at the same cost stays.
    if (cost[k] + 9 < cost[k + 1]) {
      cost[k + 1] = cost[k] + 9;
      from[k + 1] = k;
      tok[k + 1] = {0, 0, in[k]};
    }
    // The literal for the last byte has been weighed by now; only the hash lookup and the
    // insertion, which need two bytes, are skipped.
    if (n - k < 2) continue;
    std::uint64_t cand = ch.head[ch.hash(k)];
    for (int seen = 0; cand != 0 && seen < 64; ++seen) {
      const std::uint64_t c = cand - 1;
      const std::uint64_t d = k - c;
      if (d > 65536) break;
      const std::uint64_t m = ch.count(c, k, std::min<std::uint64_t>(n - k, 1024));
      // A gamma code of x takes 2 * bits(x) - 1 bits. The short form is a form bit and a byte, 9
      // bits. The long form is a form bit, the gamma and a byte, 8 + 2 * bits, so distance 257
      // costs 10.
      const std::uint64_t off = d <= 256 ? 9 : 8 + 2 * bits((d - 1) >> 8);
      // Shorter lengths of the same match are tried as well, since ending early can let a cheaper
      // token follow.
      for (std::uint64_t len = 2; len <= m; ++len) {
        // The match flag and the length's gamma together come to 2 * bits(len - 1): 2 bits for
        // length 2, 4 for lengths 3 and 4.
        const std::uint64_t total = cost[k] + 2 * bits(len - 1) + off;
        // On equal cost the first path found stays, which means the earliest start and then the
        // nearest candidate. The fast parse has to break ties the same way, or its tokens differ
        // even at the same size.
        if (total < cost[k + len]) {
          cost[k + len] = total;
          from[k + len] = k;
          tok[k + len] = {static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(len), 0};
        }
      }
      cand = ch.link[c];
    }
    // Unlike the greedy parse, this one visits every position, so each is entered exactly once and
    // only after its own search.
    ch.insert(k);
  }
  std::vector<DoynamiteToken> out;
  // The path is known only from its end, so it is followed backwards and reversed below. Each
  // from[p] is smaller than p, which ends the walk; an empty input gives no tokens.
  for (std::uint64_t p = n; p > 0; p = from[p]) out.push_back(tok[p]);
  return {out.rbegin(), out.rend()};
}

// A length of 0 is what marks a token as a literal. Comparing text instead of structs lets a
// failed test show the tokens themselves, such as "L65 M1,99 ".
std::string tokens_text(const std::vector<DoynamiteToken>& tokens) {
  std::string s;
  for (const DoynamiteToken& t : tokens) {
    s += t.length == 0 ? fmt::format("L{:02X} ", t.literal) : fmt::format("M{},{} ", t.distance, t.length);
  }
  return s;
}

// A stretch of the order-2 de Bruijn sequence over the byte values 2 to
// 255: no two adjacent bytes repeat anywhere in it, and 0 and 1 never
// occur.
ByteVec without_repeats(std::size_t n) {
  // For each a the loop emits a, then a paired with every larger b, starting 2 2 3 2 4. The whole
  // sequence has 254 * 254 = 64516 bytes; a larger n would be padded with zeros by the resize and
  // break the promise above, so callers stay below that.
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
}

// `Whole` runs every row; a `Quick` row one of them (the optimised test
// stage runs `Whole`, the sanitizer stage `Quick`: cmake/vq.cmake).
// The quick rows leave the runs of one letter to `Whole`: the plain optimal
// parse is slow on long runs.
class DoynamiteParseSweep : public ::testing::TestWithParam<::vq::testing::SweepScope> {};

TEST_P(DoynamiteParseSweep, FastParsesGiveTheReferenceTokens) {
  const ::vq::testing::SweepScope& scope = GetParam();
  std::size_t ran = 0;
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  // Zeros give every position 64 candidates of the longest length.
  const ByteVec zeros(2000, 0);
  // The text is cut to 12000 bytes, which the corpus file must at least have.
  ByteVec text_part(corpus.begin(), corpus.begin() + 12000);
  // Long runs whose nearest candidates are shorter than farther ones.
  ByteVec runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), static_cast<std::size_t>(30 + 37 * (i % 7)), 'z');
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"zeros", zeros},
      {"four values", testing::random_bytes(6000, 4, 3)},
      {"copies with changes", testing::mutated_copies(8000)},
      {"corpus text", text_part},
      {"runs of one letter", runs},
      {"two bytes", bytes("ab")},
  };
  for (const auto& c : cases) {
    if (!::vq::testing::takes(scope.inputs, c.name)) continue;
    ++ran;
    EXPECT_EQ(tokens_text(doynamite_greedy_parse(c.input)), tokens_text(reference_greedy(c.input))) << c.name;
    EXPECT_EQ(tokens_text(doynamite_optimal_parse(c.input)), tokens_text(reference_optimal(c.input))) << c.name;
  }
  // A scope whose name matches no row would otherwise pass without having compared anything.
  EXPECT_GT(ran, 0u) << scope.name << ": no row of the table is named";
}

INSTANTIATE_TEST_SUITE_P(Whole, DoynamiteParseSweep, ::testing::Values(::vq::testing::SweepScope{"every_row", {}, {}}),
                         ::vq::testing::sweep_scope_name);

INSTANTIATE_TEST_SUITE_P(Quick, DoynamiteParseSweep,
                         ::testing::Values(::vq::testing::SweepScope{"zeros", {"zeros"}, {}},
                                           ::vq::testing::SweepScope{"four_values", {"four values"}, {}},
                                           ::vq::testing::SweepScope{"copies_with_changes", {"copies with changes"}, {}},
                                           ::vq::testing::SweepScope{"corpus_text", {"corpus text"}, {}},
                                           ::vq::testing::SweepScope{"two_bytes", {"two bytes"}, {}}),
                         ::vq::testing::sweep_scope_name);

TEST(DoynamitePack, LevelsAndTies) {
  const DoynamiteOptions level1{PackMode::data, 1};
  const ByteVec hundred(100, 'e');
  // The first byte has no candidate; the second finds it at distance 1, and the match then
  // overlaps itself through the remaining 99.
  EXPECT_EQ(tokens_text(doynamite_greedy_parse(hundred)), "L65 M1,99 ");
  // 0 1, bytes that repeat nothing, then 0 1 again at distance d: the
  // match costs 12 bits at 300, 18 (as two literals do) from 2049 to 4096,
  // 20 from 4097 on.
  for (const std::size_t d : {300u, 2049u, 4096u, 4097u}) {
    ByteVec input = {0, 1};
    // With d - 2 filler bytes after the first pair, the second pair starts at position d, so d is
    // the only distance at which it can match. The filler has neither value, so it offers no
    // nearer candidate.
    const ByteVec filler = without_repeats(d - 2);
    input.insert(input.end(), filler.begin(), filler.end());
    input.push_back(0);
    input.push_back(1);
    const auto tokens = doynamite_optimal_parse(input);
    const std::string tail = tokens_text({tokens.end() - 2, tokens.end()});
    // At a cost of 18 both ways the match wins: it sets the cost of the end while its start is
    // processed, and the second literal, weighed one position later, would have to be strictly
    // cheaper. At 4097 the match costs 20 and the two literals take over.
    const std::string expected = d <= 4096 ? fmt::format("L{:02X} M{},2 ", input[d - 1], d)
                                           : fmt::format("L{:02X} L{:02X} ", input[0], input[1]);
    EXPECT_EQ(tail, expected) << d;
    // The input has d + 2 bytes. All literals give d + 2 tokens, and one match for the last two
    // bytes gives d + 1; this also shows that the filler found no match.
    EXPECT_EQ(tokens.size(), d <= 4096 ? d + 1 : d + 2) << d;
  }
  // Level 0 and 1 parse greedily, 2 and up optimally.
  const ByteVec input = testing::mutated_copies(5000);
  const auto stream_of = [&](const std::vector<DoynamiteToken>& tokens) {
    // A failed write turns into an empty vector. Should both writes fail, the two results are
    // equal and the check that they differ catches it.
    auto s = emit_doynamite_stream(tokens, 0);
    return s ? doynamite_container(static_cast<std::uint32_t>(input.size()), *s) : ByteVec{};
  };
  const ByteVec greedy = stream_of(doynamite_greedy_parse(input));
  const ByteVec optimal = stream_of(doynamite_optimal_parse(input));
  // If both parses gave the same bytes, the loop over levels could not tell which one had run.
  EXPECT_NE(greedy, optimal);
  for (const std::uint8_t level : std::initializer_list<std::uint8_t>{0, 1, 2, 5, 9}) {
    EXPECT_EQ(text(pack_doynamite(input, {PackMode::data, level})),
              text(PackResult<ByteVec>(level <= 1 ? greedy : optimal)))
        << int{level};
  }
  EXPECT_EQ(text(pack_doynamite({}, level1)), "=444F594E0000000000000000");
  EXPECT_LE(optimal.size(), greedy.size());
}

TEST(DoynamitePack, StreamWriter) {
  // The writer takes tokens as they are and does not ask whether they decode: distance 256 follows
  // after only 6 bytes of output. The list covers both sides of the short form and the largest
  // distance.
  const std::vector<DoynamiteToken> tokens = {{0, 0, 'A'}, {1, 5, 0}, {256, 2, 0}, {257, 2, 0}, {65536, 3, 0}};
  EXPECT_EQ(text(emit_doynamite_stream(tokens, 16)),
            text(PackResult<ByteVec>(
                DoynStream().literal('A').match(1, 5).match(256, 2).match(257, 2).match(65536, 3).bytes())));
  // Distance 257: form bit 1, gamma 1 (a single 0), low byte 0; 256: form
  // bit 0, low byte 255.
  EXPECT_EQ(text(emit_doynamite_stream({{257, 2, 0}}, 0)), "=A000");
  EXPECT_EQ(text(emit_doynamite_stream({{256, 2, 0}}, 0)), "=80FF");
  // Length 1 would need gamma 0, which the code cannot express, so the writer refuses it instead
  // of writing a length of 2.
  EXPECT_EQ(err(emit_doynamite_stream({{1, 1, 0}}, 0)), PackError(PackFailed{"assertion failed: val >= 1"}).debug());
  EXPECT_EQ(err(emit_doynamite_stream({{65537, 2, 0}}, 0)),
            PackError(PackFailed{"internal: doynamite match distance 65537 outside 1 to 65536"}).debug());
}

TEST(DoynamitePack, RoundTrips) {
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
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{0, 1, 2, 9}) {
      const auto packed = pack_doynamite(c.input, {PackMode::data, level});
      // Asserted, not expected, because the result is dereferenced just below.
      ASSERT_TRUE(packed) << c.name << " " << int{level} << ": " << packed.error().debug();
      EXPECT_EQ(text(depack_doynamite_container(*packed)), text(PackResult<ByteVec>(c.input)))
          << c.name << " " << int{level};
    }
  }
  // The optimal parse is never longer than the greedy one on the text.
  const auto greedy = pack_doynamite(corpus, {PackMode::data, 1});
  const auto optimal = pack_doynamite(corpus, {PackMode::data, 9});
  ASSERT_TRUE(greedy && optimal);
  EXPECT_LE(optimal->size(), greedy->size());
  EXPECT_LT(optimal->size(), corpus.size() / 2);
}

TEST(DoynamiteProgram, TemplateAndLayout) {
  const auto stub = doynamite_prg_template();
  ASSERT_TRUE(stub) << stub.error().debug();
  // 28 bytes of GEMDOS header and 348 of loader text.
  ASSERT_EQ(stub->size(), 376u);
  EXPECT_EQ(ByteVec(stub->begin(), stub->begin() + 28),
            (ByteVec{0x60, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ByteVec(stub->begin() + 242, stub->begin() + 246), bytes("DOYN"));
  // The last four bytes of the text are a slot for the footprint, zero in the template and filled
  // in when a program is packed.
  EXPECT_EQ(ByteVec(stub->begin() + 372, stub->end()), ByteVec(4, 0));

  // Find a program whose container comes out odd, and one even.
  bool seen_odd = false;
  bool seen_even = false;
  for (std::uint32_t len = 40; len < 80 && !(seen_odd && seen_even); ++len) {
    const ByteVec program = minimal_prg(len);
    const auto c = pack_doynamite(program, {PackMode::data, 9});
    const auto packed = pack_doynamite_prg(program, {PackMode::prg, 9});
    ASSERT_TRUE(c && packed) << len;
    // An odd container gets one zero byte so that the relocation data after it starts at an even
    // offset.
    const std::size_t pad = c->size() % 2;
    (pad ? seen_odd : seen_even) = true;
    ASSERT_EQ(packed->size(), 376 + c->size() + pad + 4) << len;
    const ByteSpan p = *packed;
    EXPECT_EQ(be32(p, 2), 348u);
    EXPECT_EQ(ByteVec(p.begin() + 10, p.begin() + 28), ByteVec(18, 0)) << len;
    // The DATA size in the header counts the pad byte, so it can be one more than the container's
    // own length.
    EXPECT_EQ(be32(p, 6), c->size() + pad) << len;
    EXPECT_EQ(ByteVec(p.begin() + 28, p.begin() + 372), ByteVec(stub->begin() + 28, stub->begin() + 372));
    const auto footprint = prg_load_footprint(program);
    ASSERT_TRUE(footprint);
    EXPECT_EQ(be32(p, 372), *footprint);
    EXPECT_EQ(ByteVec(p.begin() + 376, p.begin() + 376 + static_cast<std::ptrdiff_t>(c->size())), *c);
    // The final four zero bytes are an empty relocation table: a first longword of 0 tells GEMDOS
    // that there is nothing to fix up.
    EXPECT_EQ(ByteVec(p.end() - 4 - static_cast<std::ptrdiff_t>(pad), p.end()), ByteVec(4 + pad, 0));
  }
  EXPECT_TRUE(seen_odd && seen_even);
}

TEST(DoynamiteProgram, PackRecogniseAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const ByteVec* program : {&minimal, &gemdos}) {
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 9}) {
      const auto packed = pack_doynamite_prg(*program, {PackMode::prg, level});
      ASSERT_TRUE(packed) << packed.error().debug();
      EXPECT_TRUE(is_doynamite_prg(*packed));
      EXPECT_EQ(text(depack_doynamite_prg(*packed)), text(PackResult<ByteVec>(*program)));
      EXPECT_EQ(text(unpack_with_format(*packed, "doynamite", UnpackSettings{})), text(PackResult<ByteVec>(*program)));
      // Detection finds it without a format named.
      EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(*program)));
      const auto meta = identify_doynamite_prg(*packed);
      ASSERT_TRUE(meta);
      // DATA holds the container with its 12-byte header and any pad. The size reported as packed
      // is this one, while the packer's metadata below carries the stream size from the container,
      // at 376 + 8 = 384. The header of 388 is 376 plus those 12.
      const std::uint64_t data = be32(*packed, 6);
      EXPECT_EQ(testing::meta_text(meta),
                fmt::format("1_0 packed {} unpacked {} header 388 prg", data, program->size()));
      EXPECT_EQ(meta->packer_metadata,
                PackerMetadata(DoynamiteMetadata{static_cast<std::uint32_t>(program->size()), be32(*packed, 384)}));
      EXPECT_EQ(meta->input_len, packed->size());
      EXPECT_EQ(testing::hits_text(detect_doynamite(*packed)), "doynamite@1_0 0 0");
    }
  }
  const std::string not_program = PackError(PackFailed{"not a Doynamite PRG executable"}).debug();
  const ByteVec bare = *pack_doynamite(minimal, {PackMode::data, 9});
  ByteVec short_data = *pack_doynamite_prg(minimal, {PackMode::prg, 9});
  // One less than the 12 bytes a container header needs.
  testing::put_be32(short_data, 6, 11);
  ByteVec past_end = *pack_doynamite_prg(minimal, {PackMode::prg, 9});
  // Four of the eight bytes are the relocation longword, so four more go from DATA and its
  // declared size runs past the end of the file.
  past_end.resize(past_end.size() - 8);
  const struct {
    std::string_view name;
    ByteVec input;
  } others[] = {{"a bare container", bare},
                {"27 bytes", ByteVec(minimal.begin(), minimal.begin() + 27)},
                {"data shorter than a header", short_data},
                {"data past the file", past_end},
                {"the unpacked program", minimal}};
  for (const auto& o : others) {
    EXPECT_FALSE(is_doynamite_prg(o.input)) << o.name;
    EXPECT_EQ(err(depack_doynamite_prg(o.input)), not_program) << o.name;
    EXPECT_EQ(identify_doynamite_prg(o.input).error().debug(), not_program) << o.name;
  }
  const std::string refused =
      PackError(InvalidOptions{"doynamite", "PRG pack requires a GEMDOS executable input"}).debug();
  EXPECT_EQ(err(pack_doynamite_prg(bytes("not a program at all, just text"), {PackMode::prg, 9})), refused);
  // One byte short of the 28-byte program header, although the magic at the start is right.
  EXPECT_EQ(err(pack_doynamite_prg(ByteVec(minimal.begin(), minimal.begin() + 27), {PackMode::prg, 9})), refused);
}

TEST(DoynamiteVersion, IdentifyAndDepack) {
  const auto& version = *find_version(*find_packer_family("doynamite"), "1_0");
  const ByteVec data = bytes("doynamite doynamite doynamite");
  const ByteVec c = *pack_doynamite(data, {PackMode::data, 9});
  const auto meta = version.identify(c);
  ASSERT_TRUE(meta);
  EXPECT_EQ(testing::meta_text(meta), fmt::format("1_0 packed {} unpacked {} header 12", c.size() - 12, data.size()));
  EXPECT_EQ(meta->packer_metadata, PackerMetadata(DoynamiteMetadata{static_cast<std::uint32_t>(data.size()),
                                                                    static_cast<std::uint32_t>(c.size() - 12)}));
  EXPECT_EQ(meta->family, "doynamite");
  EXPECT_EQ(meta->codec, "doynamite");
  EXPECT_EQ(testing::hits_text(detect_doynamite(c)), "doynamite@1_0 0 0");
  EXPECT_EQ(testing::hits_text(detect_doynamite(data)), "");
  EXPECT_EQ(version.identify(ByteSpan(c).first(11)).error(), PackError(HeaderTooShort{12, 11}));
  // The text begins with the lower-case name, so it also shows that the magic is matched by exact
  // case.
  EXPECT_EQ(version.identify(data).error(), PackError(MagicMismatch{0}));

  ByteVec huge = c;
  testing::put_be32(huge, 4, 0xFFFFFFFF);
  EXPECT_EQ(err(version.depack(c)), text(PackResult<ByteVec>(data)));
  // A limit one below the declared size is the closest one that must fail.
  EXPECT_EQ(err(version.depack_limited(c, data.size() - 1)),
            PackError(OutputTooLarge{data.size(), data.size() - 1}).debug());
  EXPECT_EQ(err(version.depack(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(version.depack_limited(huge, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
  EXPECT_EQ(err(unpack_with_format(huge, "doynamite", UnpackSettings{})),
            PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(version.depack(ByteSpan(c).first(11))), PackError(HeaderTooShort{12, 11}).debug());
  EXPECT_EQ(err(unpack_with_format(c, "doynamite", UnpackSettings{})), text(PackResult<ByteVec>(data)));
}

// The family's own options give mode and level; another family's give the
// mode, and level 5 (9 when the settings ask for optimal parsing, which
// pack_with_settings refuses).
TEST(DoynamiteVersion, PackSettings) {
  const auto& version = *find_version(*find_packer_family("doynamite"), "1_0");
  const ByteVec data = testing::mutated_copies(3000);
  const ByteVec program = minimal_prg(100);
  // The first member is the output limit, left unset here; the last asks for optimal parsing.
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const std::string greedy = text(pack_doynamite(data, {PackMode::data, 1}));
  const std::string optimal = text(pack_doynamite(data, {PackMode::data, 9}));
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, optimal},
      {"own level 1", data, with(DoynamiteOptions{PackMode::data, 1}), greedy},
      {"own prg", program, with(DoynamiteOptions{PackMode::prg, 1}),
       text(pack_doynamite_prg(program, {PackMode::prg, 1}))},
      {"other family's prg", program, with(RncOptions{PackMode::prg}),
       text(pack_doynamite_prg(program, {PackMode::prg, 5}))},
      {"optimal", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}).debug()},
      {"prg of no program", data, with(DoynamiteOptions{PackMode::prg, 9}),
       PackError(InvalidOptions{"doynamite", "PRG pack requires a GEMDOS executable input"}).debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(err(pack_with_format("doynamite", c.input, c.settings)), c.result) << c.name;
  // The version's own pack accepts the request for optimal parsing and yields the optimal stream;
  // the refusal in the table above belongs to the outer call.
  EXPECT_EQ(err(version.pack(data, with(PackOptions{}, true))), optimal);
  EXPECT_EQ(err(version.pack(data, {})), optimal);
  // The limit is held against 6000, one more than it allows, and the error reports both numbers.
  EXPECT_EQ(err(pack_with_format("doynamite", data, PackSettings{5999, PackOptions{}, false})),
            PackError(OutputTooLarge{6000, 5999}).debug());
  for (const std::uint8_t level : std::initializer_list<std::uint8_t>{0, 1, 2, 9}) {
    const auto r = testing::round_trip("doynamite", data, data, with(DoynamiteOptions{PackMode::data, level}));
    EXPECT_TRUE(r.error.empty() && r.same) << int{level} << ": " << r.error;
  }
}

TEST(DoynamiteLoader, StoredTextIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/doynamite/loaders";
  const auto obj = scratch / "doynamite.o";
  const auto bin = scratch / "doynamite.bin";
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000 -I " + shell_quote(dir.string()) + " -o " +
                                       shell_quote(obj.string()) + " " + shell_quote((dir / "doynamite.s").string())));
  // Only the raw bytes of .text are taken, with no object header or other section, so they can be
  // compared with the stub byte for byte.
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) + " " +
                                       shell_quote(bin.string())));
  const auto assembled = ::vq::testing::read_file(bin);
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 348u);
  const auto stub = doynamite_prg_template();
  ASSERT_TRUE(stub) << stub.error().debug();
  // The comparison starts after the program header and runs to the end, footprint slot included,
  // so the source has to reserve that slot as zeros.
  EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(PackResult<ByteVec>(ByteVec(stub->begin() + 28, stub->end()))))
      << "run scripts/build-loaders after changing the source";
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A footprint too large for the machine, a container that
// declares more than it holds and a stream cut short must not run the
// program.
TEST(DoynamiteLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const DoynamiteOptions greedy{PackMode::prg, 1};
  const DoynamiteOptions optimal{PackMode::prg, 9};
  // GEMDOS.PRG also runs unpacked, to give the outputs its packed forms are measured against.
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  // A failed assertion leaves only this lambda, not the test: the program in question is not added
  // and the others still run.
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG greedy", pack_doynamite_prg(minimal, greedy));
  add("MINIMAL.PRG optimal", pack_doynamite_prg(minimal, optimal));
  add("GEMDOS.PRG greedy", pack_doynamite_prg(gemdos, greedy));
  add("GEMDOS.PRG optimal", pack_doynamite_prg(gemdos, optimal));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_doynamite_prg(hatari_testing::hatari_check_program(scratch, false), optimal));
  add("check with an odd relocation stream",
      pack_doynamite_prg(hatari_testing::hatari_check_program(scratch, true), greedy));
  auto packed = pack_doynamite_prg(minimal, optimal);
  ASSERT_TRUE(packed);
  // Each damaged program starts from a fresh copy of the same good one and changes a single field,
  // so its outcome has one cause.
  ByteVec huge = *packed;
  // The footprint slot at 372 is set to 16 MiB, the whole address range of a 68000, which no free
  // block can supply.
  testing::put_be32(huge, 372, 16u << 20);
  add("footprint too large", huge);
  ByteVec longer = *packed;
  // Offset 376 + 8 is the stream size inside the container. Raised by 64, it points beyond the
  // DATA, which has at most one pad byte to spare.
  testing::put_be32(longer, 376 + 8, be32(longer, 376 + 8) + 64);
  add("stream past the data", longer);
  ByteVec early = *packed;
  // The bytes are all still there; only the declared stream is 3 shorter, so the loader has to
  // notice the end by the count.
  testing::put_be32(early, 376 + 8, be32(early, 376 + 8) - 3);
  add("stream ends early", early);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
