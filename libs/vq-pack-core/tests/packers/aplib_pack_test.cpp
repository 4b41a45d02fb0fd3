// The aPLib encoder: bit images of tokens and containers worked out from
// the stream's table, the choices each parse must make, both parses held
// against a plain search over every distance, round trips through the
// decoder, and the header, program and registry operations around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "packers/aplib/aplib_parse.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/option_parser.hpp"
#include "vq/pack/packers/aplib.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/sha256.hpp"
#include "vq/testing/sweep_scope.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::text;
using Kind = AplibTokenKind;

// The two option sets differ in the level alone. Their mode is `data`, yet the program tests below
// hand them to `pack_aplib_prg` too, which builds a program all the same.
const AplibOptions kApFast{PackMode::data, AplibLevel::fast};
const AplibOptions kApOptimal{PackMode::data, AplibLevel::optimal};

// Two parses are compared through this text, so a failed check shows the tokens themselves. A
// match of 4 at distance 2 reads "match4@2". Literals and zero bytes print as a bare name, because
// they carry no distance.
std::string ap_tokens_text(std::span<const AplibToken> tokens) {
  // Indexed by the numeric value of the token kind, so the names have to stand in the order in
  // which the enumeration declares its kinds.
  static constexpr const char* kNames[] = {"lit", "zero", "nib", "short", "rep", "match"};
  std::string s;
  for (const AplibToken& t : tokens) {
    if (!s.empty()) s += ' ';
    s += fmt::format("{}", kNames[static_cast<int>(t.kind)]);
    if (t.kind != Kind::literal && t.kind != Kind::zero) s += fmt::format("{}@{}", t.length, t.distance);
  }
  return s;
}

// --- The plain search the indexed parses must agree with -----------------

std::uint64_t ap_ref_run(ByteSpan d, std::uint64_t p, std::uint64_t q, std::uint64_t most) {
  // Callers pass q < p and a `most` no larger than d.size() - p, which keeps both indexes inside
  // the data. The source may run on into the bytes being matched: in a row of zeros, q = p - 1
  // matches right up to `most`.
  std::uint64_t n = 0;
  while (n < most && d[p + n] == d[q + n]) ++n;
  return n;
}

// What the stream takes off a normal match's length before coding it, by distance. The coded value
// must be at least 2, so the shortest normal match is this plus 2: 4 bytes below 128, 2 below
// 1,280, 3 below 32,000 and 4 from there on.
std::uint32_t ap_ref_adjust(std::uint64_t k) { return k < 128 ? 2 : k < 1280 ? 0 : k < 32000 ? 1 : 2; }
// Bits of a gamma code: two for each binary digit after the leading one. 2 and 3 take 2 bits, 4 to
// 7 take 4, and 255, eight digits wide, takes 14. The search passes values of 2 and up; the branch
// for 0 and 1 keeps the subtraction from wrapping.
std::uint32_t ap_ref_gamma(std::uint64_t v) { return v < 2 ? 0 : 2 * (static_cast<std::uint32_t>(std::bit_width(v)) - 1); }

// The greedy parse: at each position a repeat of the last distance comes first, then the longest
// match, then the cheapest way to send one byte. Byte 0 goes out raw and has no token, so the walk
// starts at 1 and inputs of no byte or one byte give an empty list.
std::vector<AplibToken> ap_ref_fast(ByteSpan d, std::uint64_t window) {
  std::vector<AplibToken> out;
  bool after_match = false;
  std::uint64_t last = 0;
  for (std::uint64_t p = 1; p < d.size();) {
    const std::uint64_t most = std::min<std::uint64_t>(d.size() - p, 65535);
    // `last` is 0 until a first match has set it. Straight after a match a repeat can't be
    // written, so there the same distance has to win as an ordinary match.
    if (!after_match && last >= 1 && last <= p) {
      const std::uint64_t run = ap_ref_run(d, p, p - last, most);
      if (run >= 2) {
        // The repeat is taken as soon as it covers 2 bytes, without a look at longer matches
        // elsewhere. `last` stays as it is, so another repeat may follow after the next single
        // byte.
        out.push_back({Kind::repeat, static_cast<std::uint32_t>(run), static_cast<std::uint32_t>(last)});
        after_match = true;
        p += run;
        continue;
      }
    }
    std::uint64_t best = 0, best_k = 0;
    // A window of 0 skips this loop, and the parse then consists of literals, zeros and nibble
    // copies.
    for (std::uint64_t k = 1; k <= std::min(window, p); ++k) {
      const std::uint64_t len = ap_ref_run(d, p, p - k, most);
      // Strictly longer, so of several equally long matches the nearest distance wins. The indexed
      // parse must break the tie the same way or its tokens differ.
      if (len > best) best = len, best_k = k;
    }
    if (best >= 2) {
      if (best <= 3 && best_k <= 127) {
        out.push_back({Kind::short_match, static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(best_k)});
      } else if (best < ap_ref_adjust(best_k) + 2) {
        // Reached when the longest match is too short for its distance, for example 2 bytes at
        // distance 1,280, where 3 are needed. The byte goes out as a plain literal even if it is
        // zero or has a copy within 15 bytes, and no shorter, nearer match is tried.
        out.push_back({Kind::literal, 1, 0});
        after_match = false;
        ++p;
        continue;
      } else {
        out.push_back({Kind::normal, static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(best_k)});
      }
      // Short and normal matches both set the distance that a later repeat reuses.
      last = best_k;
      after_match = true;
      p += best;
      continue;
    }
    AplibToken t{Kind::literal, 1, 0};
    // Zero is tested before the nibble copy. Both cost 7 bits, so the order decides the token and
    // not the size.
    if (d[p] == 0) {
      t = {Kind::zero, 1, 0};
    } else {
      // A nibble holds distances 1 to 15, and the nearest equal byte is taken. The window plays no
      // part here, so these copies appear even with a window of 0.
      for (std::uint32_t k = 1; k <= std::min<std::uint64_t>(p, 15); ++k) {
        if (d[p - k] == d[p]) {
          t = {Kind::nibble, 1, k};
          break;
        }
      }
    }
    out.push_back(t);
    after_match = false;
    ++p;
  }
  return out;
}

// One node stands for a position and a state: state 0 after a literal, zero or nibble, state 1
// after a match or repeat. `token` is the step that led here and `from` the state it left, which
// is enough to walk the path back.
struct ApRefNode {
  // The largest value marks a node that no path has reached yet.
  std::uint64_t cost = std::numeric_limits<std::uint64_t>::max();
  // The last match distance on the cheapest path into this node. A dearer path with a more useful
  // distance is dropped, so the search is the best over these nodes, not over every history of
  // distances. The indexed parse has to drop the same paths.
  std::uint64_t last = 0;
  AplibToken token;
  int from = 0;
};

// The shortest path as the stream's description reads: the per-distance
// match lengths carried from position to position, every candidate of both
// states in order, the comparison groups by the longest match seen.
std::vector<AplibToken> ap_ref_optimal(ByteSpan d, std::uint64_t window) {
  const std::uint64_t n = d.size();
  if (n < 2) return {};
  // The node of position p and state s sits at 2 * p + s. Positions run up to and including n,
  // hence n + 1 pairs.
  std::vector<ApRefNode> node(2 * (n + 1));
  // Position 1 in state 0: the first byte is already out and costs every path the same, so it is
  // not counted.
  node[2].cost = 0;
  // Slot k holds the match length at distance k, for the position before in `prev` and for this
  // one in `cur`. Slot 0 is unused.
  std::vector<std::uint64_t> prev(window + 2, 0), cur(window + 2, 0);
  for (std::uint64_t p = 1; p < n; ++p) {
    // Matches and repeats are both held to 1,024 bytes here, against 65,535 in the fast parse.
    const std::uint64_t most = std::min<std::uint64_t>(n - p, 1024);
    const std::uint64_t reach = std::min(window, p);
    for (std::uint64_t k = 1; k <= reach; ++k) {
      if (d[p] != d[p - k]) {
        cur[k] = 0;
        continue;
      }
      // If distance k matched L bytes one position earlier, it matches at least L - 1 here, so the
      // comparison resumes there. Inside a long run, an earlier length of 1,024 starts this one at
      // 1,023 and a single further byte is compared, which keeps long runs from being read again
      // at each position.
      std::uint64_t v = prev[k] > 1 ? prev[k] - 1 : 1;
      while (v < most && d[p + v] == d[p - k + v]) ++v;
      cur[k] = std::min(v, most);
    }
    for (int s = 0; s < 2; ++s) {
      const ApRefNode here = node[2 * p + static_cast<std::uint64_t>(s)];
      // An unreached node must be skipped: adding bits to the largest value would wrap round and
      // look like a very cheap path.
      if (here.cost == std::numeric_limits<std::uint64_t>::max()) continue;
      // Offers one token as a way into the node `len` bytes on. `len` is at least 1, so the
      // targets lie ahead of p and both nodes of a position are final by the time the loop reads
      // them.
      const auto relax = [&](std::uint64_t len, int to, std::uint64_t bits, AplibToken t, std::uint64_t last) {
        ApRefNode& x = node[2 * (p + len) + static_cast<std::uint64_t>(to)];
        // On equal cost the first offer stays, which makes the order of the calls below part of
        // the result. A zero byte with another zero close behind costs 7 bits either way and comes
        // out as a zero token, since that is offered first.
        if (here.cost + bits < x.cost) x = ApRefNode{here.cost + bits, last, t, s};
      };
      // A literal is one flag bit and 8 data bits. Zero and nibble copies are three flag bits and
      // a 4-bit distance, where 0 stands for the zero byte. None of them changes the last
      // distance.
      relax(1, 0, 9, {Kind::literal, 1, 0}, here.last);
      if (d[p] == 0) relax(1, 0, 7, {Kind::zero, 1, 0}, here.last);
      for (std::uint32_t k = 1; k <= std::min<std::uint64_t>(p, 15); ++k) {
        if (d[p - k] == d[p]) {
          relax(1, 0, 7, {Kind::nibble, 1, k}, here.last);
          break;
        }
      }
      const std::uint64_t last = here.last;
      if (s == 0 && last >= 1 && last <= p && d[p] == d[p - last]) {
        // Each length from 2 up is offered, not just the longest, as a shorter repeat may leave a
        // cheaper remainder.
        for (std::uint64_t i = 2; i <= most && d[p + i - 1] == d[p - last + i - 1]; ++i) {
          // The 4 bits are the two-bit match prefix and the gamma code of 2 that marks a repeat.
          // The length follows without any adjustment, so a repeat of 2 bytes costs 6 bits in all.
          relax(i, 1, 4 + ap_ref_gamma(i), {Kind::repeat, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(last)},
                last);
        }
      }
      // The longest match met so far at this position, over all nearer distances and over three
      // groups of them. They are raised at the end of each turn, so a distance is measured against
      // nearer ones and never against itself.
      std::uint64_t short_best = 0, seen_all = 0, seen_a = 0, seen_from_1280 = 0, seen_from_32000 = 0;
      for (std::uint64_t k = 1; k <= reach; ++k) {
        const std::uint64_t m = cur[k];
        if (m == 0) continue;
        const auto dist = static_cast<std::uint32_t>(k);
        // Short matches cover 2 or 3 bytes at distances below 128 for a flat 11 bits. A later
        // distance is looked at only if it lifts the best length from 2 to 3; its offer for length
        // 2 then ties and changes nothing.
        if (k < 128 && m >= 2 && std::min<std::uint64_t>(m, 3) > short_best) {
          short_best = std::min<std::uint64_t>(m, 3);
          for (std::uint64_t len = 2; len <= short_best; ++len) {
            relax(len, 1, 11, {Kind::short_match, static_cast<std::uint32_t>(len), dist}, k);
          }
        }
        // A distance is worth trying only if it beats the nearer ones that code a length no
        // dearer. Those from 1,280 on therefore ignore the band 128 to 1,279, where nothing is
        // taken off the length: after a match, 4 bytes at distance 1,279 cost 10 + 4 + 4 = 18
        // bits, but at distance 1,500 only 10 + 4 + 2 = 16.
        const std::uint64_t bar = k >= 128 && k < 1280     ? seen_all
                                  : k >= 1280 && k < 32000 ? std::max(seen_a, seen_from_1280)
                                                           : std::max(seen_a, seen_from_32000);
        const std::uint64_t shortest = ap_ref_adjust(k) + 2;
        if (m >= shortest && m > bar) {
          // Two prefix bits, eight low bits of the distance, and the gamma code of its high part.
          // After a single byte the high part is moved up by 3, because the value 2 there means a
          // repeat; after a match no repeat is possible and 2 is enough.
          const std::uint64_t head = 10 + ap_ref_gamma(k / 256 + (s == 0 ? 3 : 2));
          for (std::uint64_t len = shortest; len <= m; ++len) {
            relax(len, 1, head + ap_ref_gamma(len - ap_ref_adjust(k)),
                  {Kind::normal, static_cast<std::uint32_t>(len), dist}, k);
          }
        }
        seen_all = std::max(seen_all, m);
        if (k < 128) seen_a = std::max(seen_a, m);
        if (k >= 1280) seen_from_1280 = std::max(seen_from_1280, m);
        if (k >= 32000) seen_from_32000 = std::max(seen_from_32000, m);
      }
    }
    // Every distance up to `reach` is written at each position and `reach`
    // never shrinks, so the lengths past it are still the first zeros.
    std::swap(prev, cur);
  }
  std::vector<AplibToken> out;
  // The data may end in either state, and a tie goes to state 0.
  int s = node[2 * n + 1].cost < node[2 * n].cost ? 1 : 0;
  // The walk runs backwards from the end and stops at position 1, since byte 0 has no token. The
  // tokens come out last first and are reversed below.
  for (std::uint64_t p = n; p > 1;) {
    const ApRefNode& x = node[2 * p + static_cast<std::uint64_t>(s)];
    out.push_back(x.token);
    s = x.from;
    p -= x.token.length;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Random bytes with copies of earlier stretches at distances of every band
// (up to `far`), runs of one byte, short periods and zero bytes.
ByteVec ap_mixed_input(std::size_t size, std::uint64_t far, unsigned seed) {
  // The seed fixes the bytes, so a failing case can be run again.
  std::mt19937 rng(seed);
  ByteVec d;
  while (d.size() < size) {
    const auto what = static_cast<unsigned>(rng() % 8);
    // Three draws in eight give fresh bytes, and so does every draw until 64 bytes exist to copy
    // from.
    if (what < 3 || d.size() < 64) {
      for (auto i = static_cast<unsigned>(rng() % 24 + 1); i > 0; --i) d.push_back(static_cast<std::uint8_t>(rng() % 6 == 0 ? 0 : rng()));
      continue;
    }
    if (what == 3) {
      // A run of 2 to 41 bytes of value 0, 1 or 2.
      d.insert(d.end(), rng() % 40 + 2, static_cast<std::uint8_t>(rng() % 3));
      continue;
    }
    static constexpr std::uint64_t kBands[][2] = {{1, 127}, {128, 1279}, {1280, 31999}, {32000, 65536}};
    const auto& band = kBands[what - 4];
    // The upper end is held to the bytes that exist so far, which keeps the copy's source index
    // from going below zero. A band that starts beyond it is skipped and the loop draws again.
    const std::uint64_t hi = std::min<std::uint64_t>({band[1], d.size(), far});
    if (band[0] > hi) continue;
    const std::uint64_t k = band[0] + rng() % (hi - band[0] + 1);
    // The copy grows byte by byte and reads from the vector as it grows, so a distance shorter
    // than the copy repeats itself: k = 1 gives a run of the last byte.
    for (std::uint64_t i = rng() % 12 + 2; i > 0; --i) d.push_back(d[d.size() - k]);
  }
  // The last stretch may run past the wanted size and is cut here.
  d.resize(size);
  return d;
}

// A file that can't be read gives an empty vector and no failure, so a test that depends on the
// text has to check for that itself.
ByteVec ap_corpus_text(std::size_t most) {
  auto text = ::vq::testing::read_file(::vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  if (!text) return {};
  if (text->size() > most) text->resize(most);
  return *text;
}

// The sweep's scope: `Whole` runs every row, each `Quick` row one of them
// (the optimised test stage runs the whole table, the sanitizer stage the
// quick rows; cmake/vq.cmake chooses). The quick rows take every window and
// every kind of input but the one far enough for the band from 32,000 on:
// its plain search is nine tenths of the sweep, and the far band's check
// holds only where that row runs.
class AplibParseSweep : public ::testing::TestWithParam<::vq::testing::SweepScope> {};

// The tokens are compared, not the sizes: an indexed parse that finds an equally cheap path with
// other tokens fails. Its tie-breaking has to follow the plain search as well.
TEST_P(AplibParseSweep, IndexedParsesGiveThePlainSearchsTokens) {
  VQ_REQUIRE_CORPUS();
  const ::vq::testing::SweepScope& scope = GetParam();
  const ByteVec text = ap_corpus_text(5000);
  ASSERT_FALSE(text.empty()) << "corpus text missing";
  struct Case {
    std::string name;
    ByteVec data;
    std::uint32_t window;
  };
  std::vector<Case> cases = {
      {"corpus text", text, 65536},
      {"corpus text, window 200", text, 200},
      {"corpus text, window 1500", text, 1500},
      {"corpus text, window 0", ByteVec(text.begin(), text.begin() + 300), 0},
      {"zeros past the optimal cap", ByteVec(2500, 0), 65536},
      {"period 3", [] {
         ByteVec v;
         for (int i = 0; i < 1500; ++i) v.push_back(static_cast<std::uint8_t>("abc"[i % 3]));
         return v;
       }(), 65536},
      {"mixed, near bands", ap_mixed_input(6000, 6000, 1), 65536},
      {"mixed, near bands again", ap_mixed_input(6000, 6000, 2), 65536},
      // Far enough for the band from 32,000 on.
      {"mixed, every band", ap_mixed_input(34000, 65536, 3), 65536},
  };
  // Counts the rows the scope picked. Without it, a row renamed here but not in the quick list
  // would leave a test that compares nothing and still passes.
  std::size_t ran = 0;
  for (const Case& c : cases) {
    if (!::vq::testing::takes(scope.inputs, c.name)) continue;
    ++ran;
    EXPECT_EQ(ap_tokens_text(aplib_parse_fast(c.data, c.window)), ap_tokens_text(ap_ref_fast(c.data, c.window)))
        << c.name << " fast";
    EXPECT_EQ(ap_tokens_text(aplib_parse_optimal(c.data, c.window)), ap_tokens_text(ap_ref_optimal(c.data, c.window)))
        << c.name << " optimal";
  }
  ASSERT_GT(ran, 0u) << scope.name << ": no row of the table is named";
  // The far band really is used there, in both parses.
  if (!::vq::testing::takes(scope.inputs, cases.back().name)) return;
  // Both checks below read the last row of the table, so the input that reaches distances of
  // 32,000 and more has to stay last.
  const auto far_used = [](const std::vector<AplibToken>& tokens) {
    return std::ranges::any_of(tokens, [](const AplibToken& t) { return t.kind == Kind::normal && t.distance >= 32000; });
  };
  EXPECT_TRUE(far_used(aplib_parse_fast(cases.back().data, 65536)));
  EXPECT_TRUE(far_used(aplib_parse_optimal(cases.back().data, 65536)));
}

INSTANTIATE_TEST_SUITE_P(Whole, AplibParseSweep, ::testing::Values(::vq::testing::SweepScope{"every_row", {}, {}}),
                         ::vq::testing::sweep_scope_name);

// Each scope names one row of the table in the test, and the names must be kept in step with it.
INSTANTIATE_TEST_SUITE_P(Quick, AplibParseSweep,
                         ::testing::Values(::vq::testing::SweepScope{"corpus_text_window_200", {"corpus text, window 200"}, {}},
                                           ::vq::testing::SweepScope{"corpus_text_window_0", {"corpus text, window 0"}, {}},
                                           ::vq::testing::SweepScope{"zeros_past_the_optimal_cap", {"zeros past the optimal cap"}, {}},
                                           ::vq::testing::SweepScope{"period_3", {"period 3"}, {}},
                                           ::vq::testing::SweepScope{"mixed_near_bands", {"mixed, near bands"}, {}},
                                           ::vq::testing::SweepScope{"corpus_text", {"corpus text"}, {}},
                                           ::vq::testing::SweepScope{"corpus_text_window_1500", {"corpus text, window 1500"}, {}}),
                         ::vq::testing::sweep_scope_name);

// --- The bytes written over inputs of corpus size -----------------------

// Both parses write, over the corpus programs, picture and text and over
// generated data, at the full window and at a short one, the bytes they
// wrote when these rows were taken: the plain search above is too slow for
// inputs of this size, and a faster index must change no token. A row that
// differs is printed as the table holds it.
TEST(AplibPack, BytesOfCorpusSizedInputs) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  VQ_LOAD_CORPUS(picture, "packed/test_neo.raw");
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  // The sizes and digests below belong to this exact text, so a different corpus file stops the
  // test here and not as a list of changed rows.
  ASSERT_EQ(text.size(), 152089u);
  std::mt19937 rng(11);
  ByteVec random(20000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  ByteVec period;
  for (int i = 0; i < 9000; ++i) period.push_back(static_cast<std::uint8_t>("abcab"[i % 5]));
  // The keys are the names the rows use; `at` throws on a row whose input is not listed here.
  const std::map<std::string, ByteVec> inputs = {
      {"MINIMAL.PRG", minimal},
      {"GEMDOS.PRG", gemdos},
      {"test_neo.raw", picture},
      {"test_C1.raw", text},
      {"test_C1.raw 79872", ByteVec(text.begin(), text.begin() + 79872)},
      {"far repeats", testing::far_repeats(90000, 60000)},
      {"zeros", ByteVec(70000, 0)},
      {"random", random},
      {"period 5", period},
  };
  struct Row {
    const char* input;
    bool optimal;
    std::uint32_t window;
    std::size_t size;
    const char* digest;  // the first 8 bytes of the container's SHA-256
  };
  // A larger file is not a sign of a wrong row. The optimal parse stops at 1,024 bytes a match, so
  // 70,000 zeros take it 265 bytes against 25 for the fast one, and on random bytes the fast parse
  // does slightly worse with the full window (22,137) than with 1,500 (22,107).
  const Row rows[] = {
      {"MINIMAL.PRG", false, 65536, 4711, "0975f93257be5f7c"},
      {"MINIMAL.PRG", false, 1500, 4769, "04f3c628fb5c4ccd"},
      {"MINIMAL.PRG", true, 65536, 4571, "01883d8100b19732"},
      {"MINIMAL.PRG", true, 1500, 4656, "521949d773ba5539"},
      {"GEMDOS.PRG", false, 65536, 4933, "b5b80856c0a394c3"},
      {"GEMDOS.PRG", false, 1500, 4995, "0bbd648d650cdbba"},
      {"GEMDOS.PRG", true, 65536, 4776, "daea3f9645d42715"},
      {"GEMDOS.PRG", true, 1500, 4869, "c4cf979766b17471"},
      {"test_neo.raw", false, 65536, 1396, "eff6986590c91373"},
      {"test_neo.raw", false, 1500, 1799, "4eb18c78f0a79185"},
      {"test_neo.raw", true, 65536, 1291, "7b3f1240f3ece040"},
      {"test_neo.raw", true, 1500, 1636, "eeaaf52f48688790"},
      {"test_C1.raw", false, 65536, 63353, "df763060e27285eb"},
      {"test_C1.raw", false, 1500, 78875, "72a50618f21b9020"},
      {"test_C1.raw", true, 65536, 56876, "428058f3c0415b7a"},
      {"test_C1.raw", true, 1500, 74299, "6062915107e9b439"},
      {"test_C1.raw 79872", false, 65536, 34462, "4456c1ebe5746693"},
      {"test_C1.raw 79872", false, 1500, 42177, "176473edd033a256"},
      {"test_C1.raw 79872", true, 65536, 31174, "818936b5dd3a9330"},
      {"test_C1.raw 79872", true, 1500, 39725, "927607b6722f71a9"},
      {"far repeats", false, 65536, 21199, "4413c84e80bcb955"},
      {"far repeats", false, 1500, 25730, "5eb5d87dcc5b8620"},
      {"far repeats", true, 65536, 20331, "69ff00332470764d"},
      {"far repeats", true, 1500, 25576, "09608ec0aa1533c7"},
      {"zeros", false, 65536, 25, "60a33389875b33a4"},
      {"zeros", false, 1500, 25, "60a33389875b33a4"},
      {"zeros", true, 65536, 265, "76f6422d663c4d8a"},
      {"zeros", true, 1500, 265, "76f6422d663c4d8a"},
      {"random", false, 65536, 22137, "f96c55f1c9951e2b"},
      {"random", false, 1500, 22107, "06a0ab5b39b045ed"},
      {"random", true, 65536, 22099, "0e9f39379ac9881d"},
      {"random", true, 1500, 22105, "7240a10918c11c3b"},
      {"period 5", false, 65536, 23, "1f174f260b82abfd"},
      {"period 5", false, 1500, 23, "1f174f260b82abfd"},
      {"period 5", true, 65536, 51, "50bed7e1281bb4f9"},
      {"period 5", true, 1500, 51, "50bed7e1281bb4f9"},
  };
  for (const Row& r : rows) {
    const AplibOptions options{PackMode::data, r.optimal ? AplibLevel::optimal : AplibLevel::fast, r.window};
    const auto packed = pack_aplib(inputs.at(r.input), options);
    ASSERT_TRUE(packed) << r.input << ": " << packed.error().debug();
    const Sha256Digest d = sha256(*packed);
    std::string digest;
    for (std::size_t i = 0; i < 8; ++i) digest += fmt::format("{:02x}", d[i]);
    EXPECT_TRUE(packed->size() == r.size && digest == r.digest)
        << "differs from its row:\n{\"" << r.input << "\", " << (r.optimal ? "true" : "false") << ", " << r.window << ", " << packed->size()
        << ", \"" << digest << "\"},";
  }
}

// The index under both parses: every suffix in its place, against a sort
// that compares the suffixes themselves, on the strings whose runs of
// alike stretches need the order of a shorter string of names (small
// alphabets, periods), on the smallest inputs and on text.
TEST(AplibParse, SuffixArrayOrdersEverySuffix) {
  // The array holds one entry per byte and none for the empty suffix, so empty input gives an
  // empty array. A suffix that is the start of another sorts before it: "banana" gives 5, 3, 1, 0,
  // 4, 2.
  VQ_REQUIRE_CORPUS();
  const auto sorted = [](const ByteVec& d) {
    std::vector<std::int32_t> sa(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) sa[i] = static_cast<std::int32_t>(i);
    // Bytes compare as unsigned values, so FF sorts after 00. The row of bytes 255 and 0 would
    // show an index that reads them as signed.
    std::sort(sa.begin(), sa.end(), [&d](std::int32_t a, std::int32_t b) {
      return std::lexicographical_compare(d.begin() + a, d.end(), d.begin() + b, d.end());
    });
    return sa;
  };
  const auto bytes = [](std::string_view s) { return ByteVec(s.begin(), s.end()); };
  std::vector<std::pair<std::string, ByteVec>> cases = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"banana", bytes("banana")},
      {"mississippi", bytes("mississippi")},
      {"zeros", ByteVec(100, 0)},
      {"bytes 255 and 0", from_hex("FF00FF00FFFF00")},
      {"period 2", bytes("abababababababababababababababa")},
      {"period 3 with a break", bytes("abcabcabcabcabcXabcabcabcabc")},
      {"corpus text", ap_corpus_text(20000)},
  };
  std::mt19937 rng(9);
  // Short strings of one to four letters are full of equal stretches, and a single letter gives
  // one long run. Few bytes and many strings also keep a failure small enough to read.
  for (int i = 0; i < 2000; ++i) {
    const std::size_t n = 1 + rng() % 80;
    const unsigned letters = 1 + rng() % 4;
    ByteVec d(n);
    for (auto& b : d) b = static_cast<std::uint8_t>('a' + rng() % letters);
    cases.emplace_back(fmt::format("random {} of {} letters", i, letters), std::move(d));
  }
  for (const auto& [name, data] : cases) {
    EXPECT_EQ(aplib_suffix_array(data), sorted(data)) << name << ": " << std::string(data.begin(), data.end());
  }
}

// --- Bit images --------------------------------------------------------------

TEST(AplibStream, GammaCodes) {
  // Each digit after the leading one is followed by 1 if more digits come and by 0 if not. 3 is 11
  // in binary and gives the bits 1 0, so 80; 8 is 1000 and gives 0 1 0 1 0 0, so 50. The value 1
  // has no digits left and writes nothing.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {1, ""}, {2, "00"}, {3, "80"}, {4, "40"}, {7, "E0"}, {8, "50"}, {255, "FFF8"},
  };
  for (const auto& [value, hex] : cases) {
    ByteVec out;
    AplibBitWriter w(out);
    write_aplib_gamma(w, value);
    // The output is read while the writer still exists and without any closing call, so bits have
    // to reach the vector as they are written, with zeros filling up the last byte.
    EXPECT_EQ(text(out), fmt::format("={}", hex)) << value;
  }
}

// The tokens are given by hand here, so the images test the emitter apart from both parses.
// Decoding the same stream then checks the table from the other side.
TEST(AplibStream, TokenImages) {
  struct Case {
    std::string_view name;
    // May be shorter than the decoded output: matches are written from length and distance alone,
    // so bytes are needed only where a literal stands.
    ByteVec data;  // the literals' bytes
    std::vector<AplibToken> tokens;
    std::string_view stream;
    std::string_view decoded;
  };
  // Flag bits gather in a byte that takes its place in the stream when its first bit is written;
  // whole bytes go in behind it. In the second row 51 holds 0 for the literal, 10 for the match,
  // 10 for gamma 3, 00 for the length 4 - 2, and the first bit of the end mark. Literal 42 and
  // distance 02 follow, then 80 with the mark's last two bits and its byte 00.
  const Case cases[] = {
      {"first byte and end only", from_hex("41"), {}, "41C000", "41"},
      {"literal, then a match after it: gamma 3", from_hex("4142"),
       {{Kind::literal, 1, 0}, {Kind::normal, 4, 2}}, "415142028000", "414241424142"},
      // Short 2 from 2, then after the match gamma 2 is offset 1.
      {"match after a match: gamma 2", from_hex("4142"),
       {{Kind::literal, 1, 0}, {Kind::short_match, 2, 2}, {Kind::normal, 4, 1}}, "41684204013000",
       "4142414242424242"},
      {"repeat after a literal", from_hex("4142414243"),
       {{Kind::literal, 1, 0}, {Kind::short_match, 2, 2}, {Kind::literal, 1, 0}, {Kind::repeat, 3, 2}},
       "41644204435800", "4142414243424342"},
      {"zero byte and nibble copy", from_hex("414200"),
       {{Kind::literal, 1, 0}, {Kind::zero, 1, 0}, {Kind::nibble, 1, 2}}, "417042E58000", "41420042"},
  };
  for (const Case& c : cases) {
    const ByteVec stream = aplib_emit_stream(c.data, c.tokens);
    EXPECT_EQ(text(stream), fmt::format("={}", c.stream)) << c.name;
    EXPECT_EQ(text(depack_aplib_stream(stream, std::nullopt)), fmt::format("={}", c.decoded)) << c.name;
  }
}

TEST(AplibPack, ContainersOfTheSmallestInputs) {
  for (const AplibOptions& o : {kApFast, kApOptimal}) {
    const char* mode = o.level == AplibLevel::fast ? "fast" : "optimal";
    // `text` turns a result into "=" and its bytes in hex, or into the error's debug form, so one
    // string comparison covers both outcomes. Empty input gives the 12-byte header alone, without
    // even an end mark.
    EXPECT_EQ(text(pack_aplib({}, o)), "=415030310000000000000000") << mode;
    EXPECT_EQ(text(pack_aplib(from_hex("41"), o)), "=41503031000000010000000341C000") << mode;
    // The zero costs 7 bits as 111 0000, 9 as a literal.
    EXPECT_EQ(text(pack_aplib(from_hex("410042"), o)), "=415030310000000300000005" "41E042C000") << mode;
    EXPECT_EQ(text(pack_aplib_stream({}, o)), "=") << mode;
  }
}

// --- The choices of each parse -----------------------------------------------

ByteVec ap_distinct(std::size_t n, std::uint8_t from) {
  // The values stay distinct while n is at most 256; past FF they wrap to 0. The callers start at
  // 80 and end at FD at the latest, which keeps the filler clear of the letters around it.
  ByteVec v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<std::uint8_t>(from + i));
  return v;
}

ByteVec ap_concat(std::initializer_list<ByteVec> parts) {
  ByteVec v;
  for (const ByteVec& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST(AplibParse, Choices) {
  const ByteVec xyz = testing::bytes("xyz");
  // "xyz", 124 other bytes, "xyz": distance 127.
  const ByteVec at127 = ap_concat({xyz, ap_distinct(124, 0x80), xyz});
  // Two bytes at distance 128 are allowed because nothing is taken off the length in that band.
  // The match costs 10 + 2 + 2 = 14 bits, against 18 for two literals.
  const ByteVec at128 = ap_concat({testing::bytes("xy"), ap_distinct(126, 0x80), testing::bytes("xy")});
  // A match of 6 at distance 7 sets the last offset, a literal clears the
  // match state; then two bytes repeat at distance 7 and five at 20.
  const ByteVec repeat_first = ap_concat({testing::bytes("abXYZ-abcdef+abcdef!abXYZ")});
  struct Case {
    std::string_view name;
    ByteVec data;
    bool optimal;
    std::string tail;  // the last tokens
  };
  const Case cases[] = {
      {"distance 127, length 3: short (fast)", at127, false, "lit short3@127"},
      {"distance 127, length 3: short (optimal)", at127, true, "lit short3@127"},
      {"distance 128, length 2: normal (fast)", at128, false, "lit match2@128"},
      {"distance 128, length 2: normal (optimal)", at128, true, "lit match2@128"},
      {"fast takes the repeat of 2 before a longer match", repeat_first, false, "match6@7 lit rep2@7 short3@20"},
      {"optimal weighs the longer match", repeat_first, true, "match6@7 lit match5@20"},
      // 70,000 zeros: the fast parse's longest match, then the rest; the
      // optimal one stops at 1,024 bytes a match.
      {"fast zeros", ByteVec(70000, 0), false, "match65535@1 match4464@1"},
  };
  for (const Case& c : cases) {
    const auto tokens = c.optimal ? aplib_parse_optimal(c.data, 65536) : aplib_parse_fast(c.data, 65536);
    const std::string all = ap_tokens_text(tokens);
    // Only the end of the token list is compared, as the filler before it turns into many literals
    // of no interest. A failure prints the last 120 characters.
    EXPECT_TRUE(all.ends_with(c.tail)) << c.name << ": " << all.substr(all.size() > 120 ? all.size() - 120 : 0);
  }
  const auto zeros = aplib_parse_optimal(ByteVec(3000, 0), 65536);
  EXPECT_TRUE(std::ranges::all_of(zeros, [](const AplibToken& t) { return t.length <= 1024; }));
}

// A repeat right after a match would read as a match at offset 0..255.
TEST(AplibParse, NoRepeatRightAfterAMatch) {
  VQ_REQUIRE_CORPUS();
  const std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"corpus text", ap_corpus_text(40000)}, {"mixed", ap_mixed_input(20000, 20000, 7)}};
  for (const auto& [name, data] : inputs) {
    ASSERT_FALSE(data.empty()) << name;
    for (const bool optimal : {false, true}) {
      const auto tokens = optimal ? aplib_parse_optimal(data, 65536) : aplib_parse_fast(data, 65536);
      // The counter shows that the inputs do produce repeats; without any, the check on the token
      // before would never run.
      std::size_t repeats = 0;
      for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i].kind != Kind::repeat) continue;
        ++repeats;
        const Kind before = tokens[i - 1].kind;
        EXPECT_TRUE(before == Kind::literal || before == Kind::zero || before == Kind::nibble)
            << name << " optimal " << optimal << " token " << i;
      }
      EXPECT_GT(repeats, 0u) << name << " optimal " << optimal;
    }
  }
}

// --- Round trips and limits --------------------------------------------------

TEST(AplibPack, RoundTrips) {
  VQ_REQUIRE_CORPUS();
  const ByteVec text = ap_corpus_text(std::size_t{1} << 20);
  ASSERT_FALSE(text.empty()) << "corpus text missing";
  std::mt19937 rng(5);
  ByteVec random(20000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  struct Case {
    std::string_view name;
    ByteVec data;
    bool optimal;
  };
  // The fast rows of zeros need more than two matches of the longest length, since 139,999 bytes
  // follow the first. The optimal parse gets smaller inputs.
  const Case cases[] = {
      {"corpus text", text, false},
      {"corpus text", ByteVec(text.begin(), text.begin() + std::min<std::size_t>(text.size(), 60000)), true},
      {"zeros", ByteVec(140000, 0), false},
      {"zeros", ByteVec(20000, 0), true},
      {"random", random, false},
      {"random", random, true},
      {"one byte", from_hex("00"), false},
      {"one byte", from_hex("00"), true},
      {"empty", {}, false},
      {"empty", {}, true},
  };
  for (const Case& c : cases) {
    const auto packed = pack_aplib(c.data, c.optimal ? kApOptimal : kApFast);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    const auto header = parse_aplib_header(*packed);
    ASSERT_TRUE(header) << c.name;
    EXPECT_EQ(header->unpacked_len, c.data.size()) << c.name;
    // The packed length in the header counts the stream only, not the 12 bytes of the header
    // itself.
    EXPECT_EQ(header->packed_len + 12, packed->size()) << c.name;
    const auto back = depack_aplib(*packed);
    ASSERT_TRUE(back) << c.name << " optimal " << c.optimal << ": " << back.error().debug();
    EXPECT_TRUE(*back == c.data) << c.name << " optimal " << c.optimal;
  }
  // On the same text the optimal parse is never longer than the greedy one.
  const ByteVec head(text.begin(), text.begin() + std::min<std::size_t>(text.size(), 60000));
  const std::size_t fast = pack_aplib(head, kApFast)->size();
  const std::size_t optimal = pack_aplib(head, kApOptimal)->size();
  // Holds for this text, not as a rule: on long runs the cap of 1,024 bytes a match makes the
  // optimal output the longer one, as the rows of zeros above show.
  EXPECT_LE(optimal, fast);
  EXPECT_LT(fast, head.size() * 3 / 5);
}

TEST(AplibPack, InputLimit) {
  // One byte more than the limit of 16,777,216, so the largest accepted size is not tried here.
  const ByteVec big((std::size_t{16} << 20) + 1, 0);
  for (const AplibOptions& o : {kApFast, kApOptimal}) {
    EXPECT_EQ(text(pack_aplib(big, o)), "PackFailed { detail: \"aPLib packing takes inputs of at most 16 MiB\" }");
  }
}

// --- Header -------------------------------------------------------------------

TEST(AplibHeader, ParseAndMagic) {
  struct Case {
    ByteVec input;
    bool magic;
    std::string header;
  };
  // The magic test needs four bytes and no more, so a cut header can pass it and still fail to
  // parse. Length is checked before magic. The two length fields are not held against the input:
  // 4,294,967,295 is returned as read, and a packed length of 7 is accepted with no stream behind
  // it.
  const Case cases[] = {
      {from_hex("415030"), false, "HeaderTooShort { need: 12, got: 3 }"},
      {from_hex("41503031"), true, "HeaderTooShort { need: 12, got: 4 }"},
      {from_hex("4150303100000005000000"), true, "HeaderTooShort { need: 12, got: 11 }"},
      {from_hex("415030310000000500000007"), true, "5 7"},
      {from_hex("41503332FFFFFFFF00000001FF"), true, "4294967295 1"},
      {from_hex("615030310000000500000007"), false, "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_aplib_magic(c.input), c.magic) << text(c.input);
    const auto h = parse_aplib_header(c.input);
    EXPECT_EQ(h ? fmt::format("{} {}", h->unpacked_len, h->packed_len) : h.error().debug(), c.header) << text(c.input);
  }
  // A byte is already in the vector, which shows that the header is appended and nothing is
  // overwritten. Both lengths are big-endian.
  ByteVec out{0xEE};
  write_aplib_header(out, 0x01020304, 0xA0B0C0D0);
  EXPECT_EQ(text(out), "=EE4150303101020304A0B0C0D0");
}

// --- Programs and the version unit -------------------------------------------

// A small program: TEXT of `text` bytes, BSS of `bss`, no relocations.
ByteVec ap_program(std::uint32_t text, std::uint32_t bss) {
  // The size is that of the whole file: 28 bytes of header, the TEXT, and a longword of zero that
  // says there are no relocations.
  ByteVec p = minimal_prg(28 + text + 4);
  testing::put_be32(p, 14, bss);
  return p;
}

TEST(AplibProgram, PackedProgramsComeBack) {
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const ByteVec odd_bss = [] {
    ByteVec p = ap_program(300, 0);
    // An odd BSS of 257 bytes, so that the footprint below has something to round: the file of 332
    // bytes and 258 for the BSS make 590.
    testing::put_be32(p, 10, 0x101);
    return p;
  }();
  for (const ByteVec* input : std::initializer_list<const ByteVec*>{&gemdos, &odd_bss}) {
    for (const AplibOptions& o : {kApFast, kApOptimal}) {
      const auto packed = pack_aplib_prg(*input, o);
      ASSERT_TRUE(packed) << packed.error().debug();
      const auto h = parse_prg_header(*packed);
      ASSERT_TRUE(h);
      EXPECT_EQ(h->text_len, 510u);
      const auto container = pack_aplib(*input, o);
      ASSERT_TRUE(container);
      // A container of odd length is followed by one more byte, which keeps the DATA length even.
      EXPECT_EQ(h->data_len, container->size() + (container->size() & 1));
      EXPECT_EQ(h->bss_len, 0u);
      // DATA starts at 538, after 28 bytes of header and 510 of stub code. The container lies
      // there unchanged, and four bytes of relocation data close the file.
      EXPECT_TRUE(std::equal(container->begin(), container->end(), packed->begin() + 538));
      EXPECT_EQ(packed->size(), 538 + h->data_len + 4);
      // The load footprint: the file and its BSS rounded up to even.
      const std::uint32_t bss = (*bytes_read_be_u32(*input, 10) + 1) & ~1u;
      // The footprint is the last longword of TEXT, at 538 - 4.
      EXPECT_EQ(*bytes_read_be_u32(*packed, 534), input->size() + bss);
      EXPECT_TRUE(is_aplib_prg(*packed));
      EXPECT_EQ(text(depack_aplib_prg(*packed)), text(*input));
      // The limit is inclusive: the exact size passes, and one byte less is refused with both
      // numbers in the error.
      EXPECT_EQ(text(depack_aplib_prg_limited(*packed, input->size())), text(*input));
      EXPECT_EQ(text(depack_aplib_prg_limited(*packed, input->size() - 1)),
                fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", input->size(), input->size() - 1));
      const auto m = identify_aplib_prg(*packed);
      ASSERT_TRUE(m);
      EXPECT_EQ(*m->unpacked_len, input->size());
      // The stub counts as header here, together with the container's own 12 bytes.
      EXPECT_EQ(*m->header_len, 538u + 12);
      EXPECT_TRUE(m->is_program);
    }
  }
}

TEST(AplibProgram, RefusalsAndOtherInputs) {
  ByteVec eleven = ap_program(8, 0);
  // Drops the relocation longword first, so that the DATA bytes added next follow the TEXT
  // directly. They carry the magic but are one byte short of a container header; the relocation
  // longword is then put back behind them.
  eleven.resize(28 + 8);
  testing::put_be32(eleven, 6, 11);
  const ByteVec ap01 = from_hex("4150303100000005000000");
  eleven.insert(eleven.end(), ap01.begin(), ap01.end());
  eleven.resize(eleven.size() + 4, 0);
  const ByteVec plain = ap_program(40, 0);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string depack;
    std::string limited;
  };
  // Both functions turn the same inputs away, but with different errors: the plain one says in
  // words what is missing, the limited one reports an unknown format.
  const Case cases[] = {
      {"11-byte DATA starting with AP01", eleven, "PackFailed { detail: \"not an aPLib PRG executable\" }",
       "UnknownFormat"},
      {"a program without the container", plain, "PackFailed { detail: \"not an aPLib PRG executable\" }",
       "UnknownFormat"},
      {"a bare container", *pack_aplib(from_hex("4142"), kApFast),
       "PackFailed { detail: \"not an aPLib PRG executable\" }", "UnknownFormat"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(is_aplib_prg(c.input)) << c.name;
    EXPECT_EQ(text(depack_aplib_prg(c.input)), c.depack) << c.name;
    EXPECT_EQ(text(depack_aplib_prg_limited(c.input, 1000)), c.limited) << c.name;
  }
  const std::string refusal = "InvalidOptions { id: \"aplib\", detail: \"PRG pack requires a GEMDOS executable input\" }";
  ByteVec short_prg = ap_program(40, 0);
  // One byte less than a program header. The other input has its full length but starts with 601B
  // in place of 601A.
  short_prg.resize(27);
  ByteVec no_magic = plain;
  no_magic[1] = 0x1B;
  for (const ByteVec* input : {&short_prg, &no_magic}) {
    EXPECT_EQ(text(pack_aplib_prg(*input, kApOptimal)), refusal) << input->size();
  }
  // A relocation stream that never ends has no footprint.
  ByteVec unended = ap_program(40, 0);
  // The closing zero longword gives way to a first relocation at offset 4 and one more step of 2,
  // without the zero byte that ends such a list.
  unended.resize(unended.size() - 4);
  unended.insert(unended.end(), {0x00, 0x00, 0x00, 0x04, 0x02});
  EXPECT_FALSE(pack_aplib_prg(unended, kApFast).has_value());
}

TEST(AplibProgram, Stub) {
  const auto stub = build_aplib_stub_prg();
  ASSERT_TRUE(stub) << stub.error().debug();
  ASSERT_EQ(stub->size(), 538u);
  // The bare stub has the magic and 26 zero bytes for a header, and the footprint longword is zero
  // as well. Packing has to fill in the section lengths and the footprint, which the test above
  // reads back.
  EXPECT_EQ(text(ByteVec(stub->begin(), stub->begin() + 28)), std::string("=601A").append(52, '0'));
  EXPECT_EQ(*bytes_read_be_u32(*stub, 534), 0u);
}

TEST(AplibVersion, PacksThroughTheRegistry) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const ByteVec text = ap_corpus_text(30000);
  ASSERT_FALSE(text.empty());
  // The optimal flag is honoured in both modes, the family's options too.
  for (const bool optimal : {false, true}) {
    const auto r = testing::round_trip("aplib", text, text, PackSettings{std::nullopt, PackOptions{}, optimal});
    EXPECT_TRUE(r.error.empty() && r.same) << optimal << ": " << r.error;
    // The bytes must equal those of a direct call, so a registry that ignored the flag would fail
    // in one of the two turns even though its output still unpacks.
    EXPECT_EQ(r.packed, *pack_aplib(text, optimal ? kApOptimal : kApFast)) << optimal;
  }
  const std::string_view texts[] = {"mode=prg", "level=fast"};
  auto settings = parse_options_for_format("aplib", texts);
  ASSERT_TRUE(settings) << settings.error().debug();
  // Set after parsing, against the explicit level=fast. The comparison below expects the fast
  // bytes, so a level given by name wins over the general flag.
  settings->optimal = true;
  const auto prg = testing::round_trip("aplib", minimal, minimal, *settings);
  EXPECT_TRUE(prg.error.empty() && prg.same) << prg.error;
  EXPECT_EQ(prg.packed, *pack_aplib_prg(minimal, AplibOptions{PackMode::prg, AplibLevel::fast}));
  EXPECT_TRUE(is_aplib_prg(prg.packed));
}

}  // namespace
}  // namespace vq::pack
