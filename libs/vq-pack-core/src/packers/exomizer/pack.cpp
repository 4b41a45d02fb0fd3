#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include <fmt/format.h>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/exomizer/parse.hpp"
#include "packers/match_chains.hpp"
#include "vq/pack/packers/exomizer.hpp"

namespace vq::pack {
namespace {

// The one set of tables the packer writes, in stream order: lengths 1 to
// 544; offsets 1 to 65535 for lengths of 2 and more; 1 to 149 for length 1.
constexpr std::array<std::uint8_t, 16> kLengthWidths = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8};
constexpr std::array<std::uint8_t, 16> kOffsetWidths = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::array<std::uint8_t, 4> kOffsets1Widths = {0, 2, 4, 7};

constexpr std::uint32_t kMaxLength = 544;
constexpr std::uint32_t kMaxOffset = 65535;
constexpr std::uint32_t kLiteralCost = 9;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kGreedyCandidates = 64;

template <std::size_t N>
constexpr std::array<ExomizerTableEntry, N> table_of(const std::array<std::uint8_t, N>& widths) {
  std::array<ExomizerTableEntry, N> t{};
  std::uint32_t base = 1;
  for (std::size_t i = 0; i < N; ++i) {
    t[i] = {base, widths[i]};
    base += std::uint32_t{1} << widths[i];
  }
  return t;
}

constexpr auto kLengths = table_of(kLengthWidths);
constexpr auto kOffsets3 = table_of(kOffsetWidths);
constexpr auto kOffsets2 = table_of(kOffsetWidths);
constexpr auto kOffsets1 = table_of(kOffsets1Widths);

// The entry that covers `v`, searched from entry 0; the count when none does.
template <std::size_t N>
std::size_t covering(const std::array<ExomizerTableEntry, N>& t, std::uint64_t v) {
  for (std::size_t i = 0; i < N; ++i) {
    if (v >= t[i].base && v - t[i].base < (std::uint64_t{1} << t[i].width)) return i;
  }
  return N;
}

// The packer's writer: literal bytes go straight to the output, so they
// land behind the bit byte open at that moment, where the reader takes them.
class BitWriter {
 public:
  explicit BitWriter(std::size_t capacity) : w_(exomizer_bit_writer_new(capacity)) {}
  void bit(std::uint32_t b) { exomizer_write_bits(w_, b, 1); }
  void bits(std::uint32_t v, unsigned n) { exomizer_write_bits(w_, v, n); }
  void literal(std::uint8_t b) { w_.out.push_back(b); }
  ByteVec& bytes() { return w_.out; }

 private:
  ExomizerBitWriter w_;
};

using Token = ExomizerToken;

PackResult<void> write_match(BitWriter& w, std::uint32_t length, std::uint32_t offset) {
  const std::size_t g = covering(kLengths, length);
  if (g == kLengths.size()) return pack_failed(fmt::format("match length {} exceeds Exomizer table", length));
  w.bit(0);
  w.bits(0, static_cast<unsigned>(g));
  w.bit(1);
  w.bits(length - kLengths[g].base, kLengths[g].width);
  const auto put_offset = [&](const auto& table, unsigned index_bits, std::string_view name) -> PackResult<void> {
    const std::size_t t = covering(table, offset);
    if (t == table.size()) return pack_failed(fmt::format("match offset {} exceeds {} table", offset, name));
    w.bits(static_cast<std::uint32_t>(t), index_bits);
    w.bits(offset - table[t].base, table[t].width);
    return {};
  };
  if (length == 1) return put_offset(kOffsets1, 2, "offsets1");
  if (length == 2) return put_offset(kOffsets2, 4, "offsets2");
  return put_offset(kOffsets3, 4, "offsets3");
}

void write_end(BitWriter& w) {
  w.bit(0);
  w.bits(0, 16);
  w.bit(1);
}

// The greedy parse's search: nearest first over the chains of equal
// two-byte keys.
constexpr ChainScan kGreedyScan{.window = kMaxOffset, .longest = kMaxLength, .candidates = kGreedyCandidates};

// Candidates walked per position: 32 at level 2, doubling up to 512 at 6.
std::size_t candidate_budget(unsigned level) {
  if (level >= 6) return 512;
  return std::size_t{32} << (std::max(level, 2u) - 2);
}

}  // namespace

std::vector<Token> exomizer_greedy_parse(ByteSpan input) {
  const std::size_t n = input.size();
  HashChains<PairKey> chains(input);
  std::vector<Token> tokens;
  std::size_t p = 0;
  while (p < n) {
    if (n - p < 2) {
      tokens.push_back({});
      ++p;
      continue;
    }
    const ChainMatch m = chains.nearest(p, kGreedyScan);
    chains.insert(p);
    const Token best{m.length, m.distance};
    if (best.length >= 2) {
      tokens.push_back(best);
      for (std::size_t q = p + 1; q < p + best.length; ++q) chains.insert(q);
      p += best.length;
    } else {
      tokens.push_back({});
      ++p;
    }
  }
  return tokens;
}

// The bit-cost optimal parse. Each position keeps its cost and the step
// that reaches it; the step's length gives its predecessor.
std::vector<Token> exomizer_optimal_parse(ByteSpan input, unsigned level, ExomizerLengthScan scan, ExomizerWalk walk) {
  const std::size_t n = input.size();
  const std::size_t budget = candidate_budget(level);
  const auto longest = static_cast<std::uint32_t>(std::min<std::size_t>(n, kMaxLength));

  // Flag, prefix code and extra bits of each length; length 0 has none.
  std::vector<ExomizerValueCost> costs;
  exomizer_value_costs(1, kMaxLength, kLengths, costs);
  std::array<std::uint32_t, kMaxLength + 1> lencost{};
  lencost[0] = kNone;
  for (std::uint32_t k = 1; k <= kMaxLength; ++k) lencost[k] = costs[k - 1].codable ? costs[k - 1].bits : kNone;

  std::vector<std::uint64_t> cost(n + 1, std::numeric_limits<std::uint64_t>::max());
  std::vector<Token> step(n + 1);
  cost[0] = 0;
  HashChains<PairKey> chains(input);
  // The candidates past the nearest one that can offer lengths agree on
  // three bytes at least, so they are walked on the chains of three bytes;
  // a pair's running count at each position tells which entry of the pair's
  // chain a candidate is, so that the budget stops the walk where the walk
  // of the pair chain alone stops.
  HashChains<TripleHashKey> triples(input);
  std::vector<std::uint32_t> pair_count(PairKey::kHeads, 0);
  std::vector<std::uint32_t> ordinal(n, 0);
  for (std::size_t p = 0; p < n; ++p) {
    const bool pair = p + 2 <= n;
    const std::uint32_t nearest = chains.first(p);
    const std::uint32_t nearest_triple = triples.first(p);
    chains.insert(p);
    triples.insert(p);
    if (pair) ordinal[p] = pair_count[PairKey::of(input.data() + p)]++;
    if (cost[p] == std::numeric_limits<std::uint64_t>::max()) continue;
    if (cost[p] + kLiteralCost < cost[p + 1]) {
      cost[p + 1] = cost[p] + kLiteralCost;
      step[p + 1] = {};
    }
    // The chain runs nearest first: past the farthest offset the tables
    // code, no candidate offers a length any more.
    if (!pair || nearest == kNoChainEntry || p - nearest > kMaxOffset) continue;
    const auto most = static_cast<std::uint32_t>(std::min<std::size_t>(n - p, longest));
    std::uint32_t best = 1;
    // Offers the lengths of candidate c past `best`; true when it matches
    // as far as the input allows, which ends the walk.
    const auto offer = [&](std::uint32_t c) {
      const auto u = static_cast<std::uint32_t>(match_length_at(input, p, c, most));
      if (u > best) {
        const auto d = static_cast<std::uint32_t>(p - c);
        // The offset widths grow with the distance, so a length that a
        // nearer candidate already offered costs no less from here: only
        // the lengths past that candidate's can improve a cost.
        const std::size_t t2 = covering(kOffsets2, d);
        const std::size_t t3 = covering(kOffsets3, d);
        const std::uint32_t first = scan == ExomizerLengthScan::every ? 2 : std::max<std::uint32_t>(2, best + 1);
        for (std::uint32_t k = first; k <= u; ++k) {
          const std::size_t t = k == 2 ? t2 : t3;
          if (t == kOffsets3.size()) continue;
          const auto& table = k == 2 ? kOffsets2 : kOffsets3;
          const std::uint64_t v = cost[p] + 4 + table[t].width + lencost[k];
          if (v < cost[p + k]) {
            cost[p + k] = v;
            step[p + k] = {k, d};
          }
        }
        best = u;
      }
      return u == most;
    };
    if (walk == ExomizerWalk::pairs) {
      std::size_t examined = 0;
      for (std::uint32_t c = nearest; c != kNoChainEntry && p - c <= kMaxOffset; c = chains.next(c)) {
        if (input[c + best] == input[p + best] && offer(c)) break;
        if (++examined == budget) break;
      }
      continue;
    }
    // The nearest candidate shares the pair and is longer than 1. After
    // it `best` is 2 or more, and the input has three bytes here unless
    // that candidate already ended the walk.
    if (offer(nearest)) continue;
    for (std::uint32_t c = nearest_triple; c != kNoChainEntry; c = triples.next(c)) {
      if (p - c > kMaxOffset) break;
      // Entries of another three bytes under the same hash, and the
      // nearest candidate, already offered, are passed over.
      if (c >= nearest || input[c] != input[p] || input[c + 1] != input[p + 1] || input[c + 2] != input[p + 2]) {
        continue;
      }
      // The pair chain's walk examines its first `budget` entries.
      if (ordinal[p] - ordinal[c] > budget) break;
      // Only a candidate longer than `best` offers lengths, and it must
      // agree at `best`.
      if (input[c + best] != input[p + best]) continue;
      if (offer(c)) break;
    }
  }

  std::vector<Token> tokens;
  for (std::size_t p = n; p > 0; p -= step[p].length) tokens.push_back(step[p]);
  std::reverse(tokens.begin(), tokens.end());
  return tokens;
}

ExomizerBitWriter exomizer_bit_writer_new(std::size_t capacity) {
  ExomizerBitWriter w;
  w.out.reserve(capacity);
  return w;
}

void exomizer_write_bits(ExomizerBitWriter& w, std::uint32_t value, unsigned count) {
  for (unsigned i = count; i-- > 0;) {
    if (!w.open) {
      w.out.push_back(0);
      w.open = w.out.size() - 1;
    }
    w.bits = static_cast<std::uint8_t>(w.bits | (value >> i & 1u) << w.count);
    w.out[*w.open] = w.bits;
    if (++w.count == 8) {
      w.open.reset();
      w.bits = 0;
      w.count = 0;
    }
  }
}

void exomizer_value_costs(std::uint32_t first, std::uint32_t last, std::span<const ExomizerTableEntry> table,
                          std::vector<ExomizerValueCost>& out) {
  const std::size_t entries = std::min<std::size_t>(table.size(), 16);
  for (std::uint64_t v = first; v <= last; ++v) {
    ExomizerValueCost c;
    for (std::size_t k = 0; k < entries; ++k) {
      if (v >= table[k].base && v - table[k].base < (std::uint64_t{1} << table[k].width)) {
        c = {true, static_cast<std::uint32_t>(table[k].width + k + 2)};
        break;
      }
    }
    out.push_back(c);
  }
}

void write_exomizer_header(std::string_view magic, std::uint32_t unpacked, std::uint32_t packed, ByteVec& out) {
  out.insert(out.end(), magic.begin(), magic.end());
  for (const std::uint32_t v : {unpacked, packed}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

PackResult<ByteVec> pack_exomizer(ByteSpan input, const ExomizerOptions& options) {
  // Positions live in 32-bit chain entries, and the length in a 32-bit field.
  if (input.size() > 0xFFFFFFFEu) return pack_failed("Exomizer input exceeds its 32-bit length field");
  BitWriter w(input.size() + 64);
  for (const auto* widths : {kLengthWidths.data(), kOffsetWidths.data(), kOffsetWidths.data()}) {
    for (std::size_t i = 0; i < 16; ++i) w.bits(widths[i], 4);
  }
  for (const std::uint8_t width : kOffsets1Widths) w.bits(width, 4);

  if (!input.empty()) {
    const std::vector<Token> tokens = options.level >= 2 ? exomizer_optimal_parse(input, options.level) : exomizer_greedy_parse(input);
    std::size_t p = 0;
    for (const Token& t : tokens) {
      if (t.offset == 0) {
        w.bit(1);
        w.literal(input[p]);
      } else if (auto ok = write_match(w, t.length, t.offset); !ok) {
        return std::unexpected(std::move(ok.error()));
      }
      p += t.length;
    }
  }
  write_end(w);
  const ByteVec& stream = w.bytes();
  if (stream.size() > 0xFFFFFFFFu) return pack_failed("Exomizer stream exceeds its 32-bit length field");

  ByteVec out;
  out.reserve(12 + stream.size());
  write_exomizer_header("EXO3", static_cast<std::uint32_t>(input.size()), static_cast<std::uint32_t>(stream.size()),
                        out);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
