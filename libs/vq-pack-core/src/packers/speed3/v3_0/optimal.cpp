// The Speed Packer 3 optimal parse: two passes of the shared shortest-path
// engine over positions 0 to n - 2 (the last byte is stored raw), the first
// with fixed bit costs, the second with costs estimated from the first
// pass's commands. The second pass's items become the command stream; every
// table candidate is encoded and the shortest container kept.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "optimal/match_support.hpp"
#include "optimal/optimal_parse.hpp"
#include "packers/codec_support.hpp"
#include "packers/speed3/pack_internals.hpp"

namespace vq::pack {
namespace {

// Each base is the one before plus the number of values its width can hold: 32 + 64 = 96, 96 + 256
// = 352. Bases and widths must change together.
constexpr std::uint32_t kSpeed3OptWideBase[8] = {0, 32, 96, 352, 864, 1888, 3936, 8032};
constexpr std::uint32_t kSpeed3OptWideBits[8] = {5, 6, 8, 9, 10, 11, 12, 13};
// Caps the chain steps per position, counting sources that are then passed over, so long chains of
// a common byte pair cannot make the search quadratic.
constexpr std::uint64_t kSpeed3ChainDepth = 128;
constexpr std::uint64_t kSpeed3PeriodSkip = 63;

std::uint32_t speed3_opt_class(std::uint64_t v) {
  std::uint32_t k = 0;
  while (k < 7 && v >= kSpeed3OptWideBase[k + 1]) ++k;
  return k;
}

// The first byte of the command a match gets.
std::uint8_t speed3_command_byte(std::uint64_t length, std::uint64_t v) {
  // The limits are running sums of 16, 32 and 64 values, for the widths 4, 5 and 6. Value 50 falls
  // in the third class and gives 0x74.
  if (length == 2) return static_cast<std::uint8_t>(v < 16 ? 0x70 : v < 48 ? 0x72 : v < 112 ? 0x74 : 0x76);
  // Lengths 3 to 7 become classes 1 to 5, and all longer ones share class 6. Length 5 with value
  // 400 is length class 3 and value class 3, so the byte is 0x36.
  const std::uint32_t length_class = length <= 7 ? static_cast<std::uint32_t>(length - 2) : 6;
  return static_cast<std::uint8_t>((length_class << 4) + (speed3_opt_class(v) << 1));
}

// The following byte may differ by -7 to +8, modulo 256: from 250 to 2 is a step of 8 and passes.
// The reference is the next byte, as matches here also copy from later positions. It may not be
// the last byte of the data, and d must not be empty, or the size less one wraps.
bool speed3_delta_test(ByteSpan d, std::uint64_t i) {
  return i + 1 < d.size() - 1 && static_cast<std::uint8_t>(d[i + 1] - d[i] + 7) <= 15;
}

std::int64_t speed3_nearest_lg(double x) { return static_cast<std::int64_t>(std::round(std::log2(x))); }

// The engine's view of one pass.
struct Speed3PassModel {
  const Speed3Finder& finder;
  // Null in the first pass, which selects the fixed costs here and in the edge search.
  const Speed3CostModel* costs;
  std::uint64_t clamp = kSpeed3MaxLength;
  std::uint64_t shortest = 2;

  std::uint64_t literal_cost(std::uint64_t p) const {
    // The delta test comes first, so a byte that passes it is priced as a delta even when it is
    // also in the model's table.
    if (speed3_delta_test(finder.data, p)) return costs != nullptr ? costs->delta : 6;
    if (costs == nullptr) return 10;
    return costs->table[finder.data[p]] ? costs->table_literal : costs->raw_literal;
  }
  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    speed3_find_edges(finder, costs, p, table, list);
  }
  MatchCost cost(std::uint64_t length, std::uint64_t value) const {
    return costs != nullptr ? speed3_match_cost(*costs, length, value) : speed3_fixed_match_cost(length, value);
  }
};

std::vector<ParseToken> speed3_pass(const Speed3Finder& finder, const Speed3CostModel* costs) {
  if (finder.data.size() < 2) return {};
  Speed3PassModel model{finder, costs};
  // The engine gets one byte less than the finder. Matches may still read the last byte as a
  // source, but no item covers it.
  return optimal_parse(finder.data.first(finder.data.size() - 1), model);
}

}  // namespace

// Returns the price in bits, or nothing where no command fits. Length 300 with value 400 costs the
// command 0x66, 9 value bits and 26 length bits. The index into command is the byte
// speed3_command_byte forms, and the length bits equal those the encoder writes.
MatchCost speed3_match_cost(const Speed3CostModel& m, std::uint64_t length, std::uint64_t v) {
  if (v > 16224) return std::nullopt;
  if (length == 2) {
    if (v < 16) return m.command[0x70] + 4;
    if (v < 48) return m.command[0x72] + 5;
    if (v < 112) return m.command[0x74] + 6;
    if (v <= 368) return m.command[0x76] + 8;
    return std::nullopt;
  }
  if (length < 2 || length > kSpeed3MaxLength) return std::nullopt;
  const std::uint32_t k = speed3_opt_class(v);
  const std::uint32_t e = kSpeed3OptWideBits[k];
  if (length <= 7) return m.command[(length - 2) * 16 + 2 * k] + e;
  return m.command[0x60 + 2 * k] + e + (length < 23 ? 4u : length < 278 ? 12u : 26u);
}

// The stable sort keeps equal counts in ascending byte order, so the model's table is the same
// from run to run.
std::array<std::uint8_t, 256> speed3_sort_by_count(const std::array<std::uint32_t, 256>& counts) {
  std::array<std::uint8_t, 256> values{};
  std::iota(values.begin(), values.end(), std::uint8_t{0});
  std::stable_sort(values.begin(), values.end(), [&](std::uint8_t a, std::uint8_t b) { return counts[a] > counts[b]; });
  return values;
}

Speed3CostModel speed3_cost_model(ByteSpan input, std::span<const ParseToken> items) {
  std::array<std::uint64_t, 128> commands{};
  std::array<std::uint32_t, 256> literals{};
  std::uint64_t k = 0, raw = 0, deltas = 0;
  for (const ParseToken& t : items) {
    // Position 0 is emitted separately as the first literal and has no command to price.
    if (t.position == 0) continue;
    ++k;
    if (t.is_match) {
      ++commands[speed3_command_byte(t.length, t.distance)];
    } else {
      ++literals[t.byte];
      ++(speed3_delta_test(input, t.position) ? deltas : raw);
    }
  }
  Speed3CostModel m;
  // A command not seen in the first pass is priced as if used about once: log2 of the item count,
  // held to 4 to 7 bits. With 1000 items that is 10, cut to 7; with none it is 6.
  const auto fill = k == 0 ? 6u : static_cast<std::uint32_t>(std::clamp<std::int64_t>(speed3_nearest_lg(double(k)), 4, 7));
  m.command.fill(fill);
  for (std::size_t c = 0; c < commands.size(); ++c) {
    if (commands[c] == 0) continue;
    // A command seen 125 times in 1000 items costs log2(8) = 3 bits. The clamp keeps a price from
    // reaching 0 or passing 8.
    m.command[c] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(speed3_nearest_lg(double(k) / double(commands[c])), 1, 8));
  }
  const std::array<std::uint8_t, 256> ranked = speed3_sort_by_count(literals);
  std::uint64_t h = 0;
  // At most 24 bytes count as table literals, and a byte seen fewer than twice is left out even if
  // it ranks among them.
  for (std::size_t r = 0; r < 24; ++r) {
    if (literals[ranked[r]] < 2) continue;
    m.table[ranked[r]] = true;
    h += literals[ranked[r]];
  }
  m.raw_literal =
      raw > 0 ? static_cast<std::uint32_t>(std::clamp<std::int64_t>(speed3_nearest_lg(double(k) / double(raw)), 2, 6)) + 9 : 11;
  if (h > 0) {
    // h above 0 implies k above 0, and h is at most k, so the logarithm is defined and not
    // negative. The price runs from 6 to 9 bits: 500 table literals in 1000 items give 1 + 5 = 6.
    const std::int64_t q = speed3_nearest_lg(double(k) / double(h));
    m.table_literal = q == 0 ? 6 : static_cast<std::uint32_t>(std::min<std::int64_t>(q, 4)) + 5;
  }
  if (deltas > 0) {
    const std::int64_t q = speed3_nearest_lg(double(k) / double(deltas));
    m.delta = q == 0 ? 5 : static_cast<std::uint32_t>(std::min<std::int64_t>(q, 6)) + 4;
  }
  return m;
}

void speed3_add_edges_static(const Speed3CostModel* model, std::uint64_t i, std::uint64_t value, std::uint64_t longest,
                             const MinCostTable& table, std::vector<MatchCandidate>& list) {
  // These lengths have commands of their own with different prices, so each is offered. A model
  // may refuse a length for this value; the fixed pass offers all of them.
  for (std::uint64_t l = 3; l <= std::min<std::uint64_t>(7, longest); ++l) {
    if (model == nullptr || speed3_match_cost(*model, l, value)) list.push_back({l, value});
  }
  if (longest < 8) return;
  // From 8 bytes on a value's cost changes only at 23 and at 278 (by 8 and
  // by 14 bits, in both passes): the runs of one cost are these three, and
  // each is offered at its end of least node cost, the farthest of equals.
  for (const auto& [lo, hi] : {std::pair<std::uint64_t, std::uint64_t>{8, 22}, {23, 277}, {278, kSpeed3MaxLength}}) {
    if (lo > longest) break;
    // With i = 100 and longest = 50, the engine nodes 108 to 122 and 123 to 150 are searched, and
    // the third run is out of reach. Offering one end per run keeps the list short.
    const std::uint64_t q = min_cost_table_argmin(table, i + lo, i + std::min(hi, longest));
    list.push_back({q - i, value});
  }
}

void speed3_find_edges(const Speed3Finder& f, const Speed3CostModel* model, std::uint64_t i, const MinCostTable& table,
                       std::vector<MatchCandidate>& list) {
  const ByteSpan d = f.data;
  const std::uint64_t n = d.size();
  // Position 0 belongs to the first literal, and near the end there is no room for two bytes
  // before the raw last one.
  if (i == 0 || i + 2 >= n) return;
  const std::uint64_t e = n - 1 - i;  // the last byte stays uncovered

  const Speed3FinderIndex* index = f.index;
  const bool run = d[i + 1] == d[i];
  std::uint64_t r = 0;
  // r equal bytes from i allow a copy of r - 1 bytes from i + 1, which is value 0: five equal
  // bytes give a match of 4. The index holds the same r, worked out in advance.
  if (run) {
    r = index != nullptr ? index->run[i] : 1 + match_length_at(d, i, i + 1, n - i - 1);
    const std::uint64_t top = std::min(r - 1, e);
    if (r > 2 && top > 2) speed3_add_edges_static(model, i, 0, std::min(top, kSpeed3MaxLength), table, list);
  }

  std::uint64_t longest_period = 0;
  std::size_t slot = 0;
  for (const std::uint64_t p : {2, 3, 4, 8, 16}) {
    // The slot moves on before either continue, so it stays in step with the periods. The list of
    // periods must match the one in speed3_finder_index.
    const std::vector<std::uint16_t>* same = index != nullptr ? &index->period[slot++] : nullptr;
    if (i + 2 * p > n) continue;
    if (same != nullptr ? (*same)[i] < p : match_length_at(d, i, i + p, p) != p) continue;
    const std::uint64_t cap = std::min<std::uint64_t>(n - i, kSpeed3Reach);
    const std::uint64_t l = same != nullptr ? (p >= cap ? cap : p + std::min<std::uint64_t>((*same)[i], cap - p))
                                            : period_match_length(d, i, p, cap);
    // The distance is half the periodic stretch, rounded up to a multiple of p. With p = 3 and 20
    // periodic bytes, m is 10 and dist is 12, which leaves a match of 8 bytes with value 11.
    const std::uint64_t m = std::min({l / 2, n - i, kSpeed3MaxLength});
    const std::uint64_t dist = std::max(p, p * ((m + p - 1) / p));
    if (i + dist >= n) continue;
    const std::uint64_t v = std::min({n - i - dist, n - i, kSpeed3MaxLength});
    std::uint64_t w = 0;
    if (same != nullptr) {
      // The bytes of period p run on for p + same[i]; a match from a
      // multiple of p ends where they stop (saturated: beyond any v).
      const std::uint64_t extent = p + (*same)[i];
      w = std::min(v, extent > dist ? extent - dist : 0);
    } else {
      const std::uint64_t w0 = l > dist ? std::min(v, l - dist) : 0;
      w = w0 + (w0 < v ? match_length_at(d, i + w0, i + dist + w0, v - w0) : 0);
    }
    if (w <= 2 || dist - 1 > kSpeed3Reach) continue;
    longest_period = std::max(longest_period, w);
    const std::uint64_t offered = std::min(w, e);
    if (offered > 2) speed3_add_edges_static(model, i, dist - 1, offered, table, list);
  }

  // A run that reaches the limit, or a periodic match over 63 bytes, is taken as good enough, and
  // the chain walk is saved. On repetitive data that walk would cost the most.
  if ((run && r >= std::min(n - i, kSpeed3MaxLength)) || longest_period > kSpeed3PeriodSkip) return;
  if (i >= f.chains.size()) optimal_invariant_broken();
  std::int64_t c = f.chains[i];
  for (std::uint64_t seen = 0; c >= 0 && static_cast<std::uint64_t>(c) <= i + kSpeed3Reach && seen < kSpeed3ChainDepth;
       ++seen) {
    const auto source = static_cast<std::uint64_t>(c);
    if (source >= f.chains.size() || source <= i) optimal_invariant_broken();
    // Sources deeper inside the run are passed over, since value 0 already covers the run. The
    // source i + 1 is kept because the run edges start at length 3 and the two-byte match at
    // distance 1 comes from here.
    const bool in_run = run && source > i + 1 && source <= i + r;
    if (source < std::min(n, i + kSpeed3Reach) && !in_run) {
      const std::uint64_t m = match_length_at(d, i, source, std::min({n - source, n - i, kSpeed3MaxLength}));
      const std::uint64_t dist = source - i;
      if (m > 1 && dist <= f.gate) {
        if (model == nullptr || speed3_match_cost(*model, 2, dist - 1)) list.push_back({2, dist - 1});
      }
      if (m > 2 && dist - 1 <= kSpeed3Reach) speed3_add_edges_static(model, i, dist - 1, std::min(m, e), table, list);
    }
    c = f.chains[source];
  }
}

void speed3_find_edges_static(const Speed3Finder& finder, std::uint64_t position, const MinCostTable& table,
                              std::vector<MatchCandidate>& list) {
  speed3_find_edges(finder, nullptr, position, table, list);
}

// Filled from the end so that each entry builds on the one after it, in linear time. For "aaab"
// run is 3, 2, 1, 1. For "ababab" the entries for period 2 are 4, 3, 2, 1, 0, 0: how many
// positions in a row equal the byte p further on, held at 65535.
Speed3FinderIndex speed3_finder_index(ByteSpan d) {
  const std::size_t n = d.size();
  Speed3FinderIndex x;
  x.run.assign(n, 1);
  for (std::size_t i = n; i-- > 1;) {
    if (d[i - 1] == d[i]) x.run[i - 1] = x.run[i] + 1;
  }
  std::size_t slot = 0;
  for (const std::size_t p : {2, 3, 4, 8, 16}) {
    std::vector<std::uint16_t>& same = x.period[slot++];
    same.assign(n, 0);
    for (std::size_t i = n; i-- > 0;) {
      if (i + p < n && d[i] == d[i + p]) {
        same[i] = static_cast<std::uint16_t>(i + 1 < n ? std::min<std::uint32_t>(same[i + 1] + 1u, 0xFFFF) : 1);
      }
    }
  }
  return x;
}

std::vector<ParseToken> optimal_parse_speed3_v30_static(const Speed3Finder& finder) {
  return speed3_pass(finder, nullptr);
}

std::vector<ParseToken> optimal_parse_speed3_v30_model(const Speed3Finder& finder, const Speed3CostModel& model) {
  return speed3_pass(finder, &model);
}

PackResult<ByteVec> pack_speed3_v30_optimal(ByteSpan input, std::uint64_t gate, bool transform) {
  if (auto r = check_optimal_parse_input(input.size(), "speed3"); !r) return std::unexpected(std::move(r.error()));
  auto state = speed3_parse_state_new(input, gate);
  if (!state) return std::unexpected(std::move(state.error()));
  Speed3ParseState& s = *state;
  if (auto r = speed3_emit_first_literal(s, input[0]); !r) return std::unexpected(std::move(r.error()));

  const std::vector<std::int32_t> chains = build_pair_chains(input.first(input.size() - 1));
  const Speed3FinderIndex index = speed3_finder_index(input);
  // The finder takes in the input, the chains and the index, so these locals have to live through
  // both passes. The chains leave out the last byte, as the parse does.
  const Speed3Finder finder{input, chains, gate, &index};
  const std::vector<ParseToken> first = optimal_parse_speed3_v30_static(finder);
  const Speed3CostModel model = speed3_cost_model(input, first);
  const std::vector<ParseToken> items = optimal_parse_speed3_v30_model(finder, model);

  for (const ParseToken& t : items) {
    if (t.position == 0) continue;
    if (!t.is_match) {
      if (auto r = speed3_emit_delta_or_literal(s, t.position); !r) return std::unexpected(std::move(r.error()));
    } else if (t.length == 2) {
      if (t.distance > kSpeed3GateSeq2 - 1) return pack_failed("internal: Speed3 length-2 match beyond its classes");
      speed3_emit_short_match(s, static_cast<std::uint32_t>(t.distance));
    } else {
      if (t.distance > kSpeed3MaxValue) return pack_failed("internal: Speed3 match beyond its distance classes");
      speed3_emit_match(s, t.length, static_cast<std::uint32_t>(t.distance));
    }
  }
  // Literals may still be pending in the state after the last item, and the encoder reads the
  // command stream from it. They must be stored before the encoding starts.
  if (auto r = speed3_store_pending_literals(s); !r) return std::unexpected(std::move(r.error()));
  return speed3_encode_best(s, input, transform, Speed3Choice::by_length);
}

}  // namespace vq::pack
