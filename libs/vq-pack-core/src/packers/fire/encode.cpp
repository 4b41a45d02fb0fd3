#include <algorithm>
#include <array>
#include <bit>

#include "optimal/engine.hpp"
#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/fire/encode.hpp"
#include "vq/pack/packers/fire.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint32_t kMaxGroup = 1038;
constexpr std::uint64_t kMaxMatch = 340;
constexpr std::uint64_t kGreedyRun = 340;
constexpr std::uint64_t kRunScan = 69903;

// Match kinds by the decoder's code for them.
enum class Handler : std::uint16_t { pair = 3444, three = 3470, four = 3490, five = 3510, longer = 3530 };

struct DispatchRow {
  std::uint64_t length;  // 0: any length from 6 to 340
  std::uint32_t range;
  Handler handler;
  unsigned bits;
};
constexpr std::array<DispatchRow, 14> kDispatch = {{
    {2, 256, Handler::pair, 8},
    {3, 16, Handler::three, 4},
    {3, 256, Handler::three, 8},
    {3, 4096, Handler::three, 12},
    {4, 16, Handler::four, 4},
    {4, 256, Handler::four, 8},
    {4, 4096, Handler::four, 12},
    {5, 16, Handler::five, 4},
    {5, 256, Handler::five, 8},
    {5, 4096, Handler::five, 12},
    {0, 16, Handler::longer, 4},
    {0, 256, Handler::longer, 8},
    {0, 4096, Handler::longer, 12},
    {0, 65536, Handler::longer, 16},
}};

struct MatchChoice {
  std::uint64_t length = 0;
  const DispatchRow* row = nullptr;
  std::uint32_t value = 0;  // the offset within the row's range
};

// The first row for the length whose range holds d once the ranges of the
// earlier rows of that length are taken off.
std::optional<MatchChoice> dispatch(std::uint64_t length, std::uint64_t emitted, std::uint64_t d) {
  const std::uint64_t key = length > 5 ? 0 : length;
  std::uint64_t rest = d;
  for (const DispatchRow& row : kDispatch) {
    if (row.length != key) continue;
    if (rest < row.range) return MatchChoice{emitted, &row, static_cast<std::uint32_t>(rest)};
    rest -= row.range;
  }
  return std::nullopt;
}

// Windows fill from the top and are appended forward, so every code goes in
// as the exact reverse of the order the decoder reads it.
class FireWriter {
 public:
  FireWriter(ByteSpan data, bool word_mode) : data_(data), width_(word_mode ? 32u : 8u) {}

  void bit(unsigned b) {
    acc_ = (acc_ >> 1) | (std::uint32_t{b & 1u} << (width_ - 1));
    if (++count_ == width_) {
      append_window();
      acc_ = 0;
      count_ = 0;
    }
  }
  // The low `n` bits of v, least significant first.
  void value(std::uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit((v >> i) & 1u);
  }

  void flush_literals() {
    const std::uint32_t c = pending_;
    pending_ = 0;
    struct Group {
      std::uint32_t last;
      std::uint32_t base;
      unsigned width;
      unsigned total;
    };
    static constexpr Group kGroups[] = {{0, 0, 1, 1}, {1, 1, 1, 2}, {4, 2, 2, 4},
                                        {7, 5, 2, 6}, {14, 8, 3, 9}, {kMaxGroup, 15, 10, 19}};
    for (const Group& g : kGroups) {
      if (c <= g.last) {
        value((~0u << g.width) | (c - g.base), g.total);
        return;
      }
    }
  }

  PackResult<void> literal(std::uint64_t p) {
    if (p >= data_.size()) return pack_failed("Fire pack literal read out of bounds");
    const std::uint8_t b = data_[p];
    // These bytes have one-byte codes of their own and never go out as literals.
    if (b == 0x00) return special(8, 4);
    if (b == 0xFF) return special(0x3C, 6);
    if ((b & (b - 1)) == 0) return special(0x30u + static_cast<unsigned>(std::countr_zero(b)), 6);
    if (pending_ == kMaxGroup) {
      value(~0u, 19);
      value(0, 10);  // the empty run separates two groups
      pending_ = 0;
    }
    out_.push_back(b);
    ++pending_;
    return {};
  }

  void run(std::uint64_t a) {
    if (a == 1) {
      value(0x38, 6);
      return;
    }
    const std::uint64_t count = std::min<std::uint64_t>(a - 1, 69903);
    static constexpr std::uint64_t kBases[] = {0, 16, 272, 4368};
    static constexpr unsigned kBits[] = {4, 8, 12, 16};
    unsigned cls = count < 16 ? 0 : count < 272 ? 1 : count < 4368 ? 2 : 3;
    value(static_cast<std::uint32_t>(count - kBases[cls]), kBits[cls]);
    value(cls, 2);
    value(0, 4);
  }

  void offset(unsigned k, std::uint32_t v) {
    value(v, k);
    bit((k >> 2) & 1u);
    bit((k >> 3) & 1u);
  }

  PackResult<void> match(const MatchChoice& m) {
    if (m.row == nullptr) return pack_failed("Fire pack selected a match without a dispatch record");
    flush_literals();
    switch (m.row->handler) {
      case Handler::pair:
        value(m.value, 8);
        bit(1);
        bit(0);
        return {};
      case Handler::three:
        offset(m.row->bits, m.value);
        value(0b10, 2);
        return {};
      case Handler::four:
        offset(m.row->bits, m.value);
        value(0b1110, 4);
        return {};
      case Handler::five:
        offset(m.row->bits, m.value);
        value(0b1111, 4);
        return {};
      case Handler::longer: {
        value(m.value, m.row->bits);
        value(m.row->bits / 4 - 1, 2);
        const std::uint64_t l = m.length;
        if (l - 5 < 16) {
          value(static_cast<std::uint32_t>(l - 5), 4);
          value(1, 2);
        } else if (l - 21 < 64) {
          value(static_cast<std::uint32_t>(l - 21), 6);
          value(2, 2);
        } else {
          value(static_cast<std::uint32_t>(l - 85), 8);
          value(3, 2);
        }
        value(0, 2);
        return {};
      }
    }
    return pack_failed("Fire pack selected an unknown dispatch target");
  }

  ByteVec finish() {
    acc_ |= std::uint32_t{1} << (width_ - 1 - count_);
    append_window();
    return std::move(out_);
  }

 private:
  PackResult<void> special(std::uint32_t code, unsigned n) {
    flush_literals();
    value(code, n);
    return {};
  }

  void append_window() {
    for (int shift = static_cast<int>(width_) - 8; shift >= 0; shift -= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_ >> shift));
    }
  }

  ByteSpan data_;
  unsigned width_;
  std::uint32_t acc_ = 0;
  unsigned count_ = 0;
  std::uint32_t pending_ = 0;
  ByteVec out_;
};

std::uint64_t run_length_at(ByteSpan data, std::uint64_t p) {
  const std::uint64_t n = data.size();
  const std::uint64_t end = std::min(n, p + kRunScan);
  std::uint64_t r = 0;
  while (p + 2 + r < end && data[p + 1 + r] == data[p]) ++r;
  return r;
}

// A candidate source j for the match at p, measured and kept when it is
// longer than the best so far and has a dispatch row.
void consider_source(ByteSpan data, std::uint64_t p, std::uint64_t j, std::uint64_t e, MatchChoice& best) {
  const std::uint64_t limit = std::min(e - j, j - p);
  // Only a longer match replaces the best: the byte just past the best
  // length rules most candidates out before they are measured.
  if (limit <= best.length || data[p + best.length] != data[j + best.length]) return;
  const std::uint64_t l = match_length_at(data, p, j, limit);
  const std::uint64_t lc = std::min(l, kMaxMatch);
  if (lc <= best.length) return;
  // The row is chosen by the length measured, the offset counted from the
  // end of the length emitted.
  if (auto choice = dispatch(l, lc, (j - p) - lc)) best = *choice;
}

// The longest match at p whose source starts at or after p + 2 inside the
// window, nearest first among equals, that has a dispatch row: every
// position of the window whose first two bytes agree.
MatchChoice best_match_scan(ByteSpan data, std::uint64_t p, std::uint64_t window) {
  const std::uint64_t n = data.size();
  const std::uint64_t e = std::min(n, p + window);
  MatchChoice best{1, nullptr, 0};
  for (std::uint64_t j = p + 2; j < e; ++j) {
    if (data[j] != data[p] || (j + 1 < n && data[j + 1] != data[p + 1])) continue;
    consider_source(data, p, j, e, best);
    if (best.length == kMaxMatch) break;
  }
  return best;
}

// The same choice from the pair chain of p, which lists exactly the later
// positions whose two bytes agree, in rising order. The last position has
// no pair, but a source there holds at most one byte and never wins.
MatchChoice best_match_chained(ByteSpan data, std::span<const std::int32_t> chains, std::uint64_t p,
                               std::uint64_t window) {
  const std::uint64_t e = std::min<std::uint64_t>(data.size(), p + window);
  MatchChoice best{1, nullptr, 0};
  for (std::int32_t m = chains[p]; m >= 0; m = chains[static_cast<std::size_t>(m)]) {
    const auto j = static_cast<std::uint64_t>(m);
    if (j >= e) break;
    if (j < p + 2) continue;
    consider_source(data, p, j, e, best);
    if (best.length == kMaxMatch) break;
  }
  return best;
}

PackResult<ByteVec> pack_fire_greedy(ByteSpan input, std::uint64_t window, bool word_mode, bool chained) {
  const std::uint64_t n = input.size();
  if (n < 2) return pack_failed("Fire data pack requires at least two bytes");
  // Chains keep positions in 31 bits; an input that large is searched the
  // plain way.
  const bool use_chains = chained && n < kPairChainInputLimit;
  const std::vector<std::int32_t> chains = use_chains ? build_pair_chains(input) : std::vector<std::int32_t>{};
  FireWriter w(input, word_mode);
  std::uint64_t p = 0;
  while (p < n) {
    if (p + 1 == n) {
      if (auto r = w.literal(p); !r) return std::unexpected(r.error());
      ++p;
      continue;
    }
    const std::uint64_t run = run_length_at(input, p);
    if (run >= kGreedyRun) {
      w.flush_literals();
      w.run(run);
      p += run;
      continue;
    }
    const MatchChoice best =
        use_chains ? best_match_chained(input, chains, p, window) : best_match_scan(input, p, window);
    if (run > 0 && run >= best.length) {
      w.flush_literals();
      w.run(run);
      p += run;
    } else if (best.length == 1) {
      if (auto r = w.literal(p); !r) return std::unexpected(r.error());
      ++p;
    } else {
      if (auto r = w.match(best); !r) return std::unexpected(r.error());
      p += best.length;
    }
  }
  w.flush_literals();
  return w.finish();
}

}  // namespace

PackResult<ByteVec> pack_fire(ByteSpan input, std::uint64_t window, bool word_mode) {
  return pack_fire_greedy(input, window, word_mode, true);
}

PackResult<ByteVec> pack_fire_window_scan(ByteSpan input, std::uint64_t window, bool word_mode) {
  return pack_fire_greedy(input, window, word_mode, false);
}

// The least-bit parse of the shared engine: fills, matches with their
// dispatch rows, and literals.
PackResult<ByteVec> pack_fire_optimal(ByteSpan input, std::uint64_t window, bool word_mode) {
  if (input.size() < 2) return pack_failed("Fire data pack requires at least two bytes");
  if (auto ok = check_optimal_parse_input(input.size(), "Fire"); !ok) return std::unexpected(ok.error());
  const auto chains = build_pair_chains(input);
  FireWriter w(input, word_mode);
  for (const ParseToken& t : optimal_parse_fire(input, chains, window)) {
    if (!t.is_match) {
      if (auto r = w.literal(t.position); !r) return std::unexpected(r.error());
    } else if (t.distance == kFireFillDistance) {
      w.flush_literals();
      w.run(t.length);
    } else {
      const auto choice = dispatch(t.length, t.length, t.distance);
      if (!choice) return pack_failed("Fire pack selected a match without a dispatch record");
      if (auto r = w.match(*choice); !r) return std::unexpected(r.error());
    }
  }
  w.flush_literals();
  return w.finish();
}

ByteVec write_fire_header(ByteSpan stream, std::uint32_t unpacked_len) {
  ByteVec out{'F', 'I', 'R', 'E'};
  const auto total = static_cast<std::uint32_t>(stream.size() + 12);
  for (std::uint32_t v : {total, unpacked_len}) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  }
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

ByteVec write_fire_v101_header(ByteSpan stream, std::uint32_t unpacked_len) {
  ByteVec out(stream.begin(), stream.end());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(unpacked_len >> s));
  out.insert(out.end(), {'F', 'i', 'r', 'e'});
  return out;
}

PackResult<ByteVec> pack_fire_container(ByteSpan input, std::uint64_t window, bool word_mode, bool optimal) {
  // Both containers keep the unpacked length in 32 bits, and the "FIRE"
  // header its own length as well.
  constexpr std::uint64_t kField = 0xFFFFFFFF;
  if (input.size() > kField) return pack_failed("Fire input exceeds its 32-bit length field");
  auto stream = optimal ? pack_fire_optimal(input, window, word_mode) : pack_fire(input, window, word_mode);
  if (!stream) return stream;
  const auto unpacked = static_cast<std::uint32_t>(input.size());
  if (word_mode) return write_fire_v101_header(*stream, unpacked);
  if (stream->size() > kField - 12) return pack_failed("Fire input exceeds its 32-bit length field");
  return write_fire_header(*stream, unpacked);
}

PackResult<ByteVec> pack_fire_data(ByteSpan input) {
  return pack_fire_container(input, kFireDefaultWindow, false, false);
}
PackResult<ByteVec> pack_fire_data_optimal(ByteSpan input) {
  return pack_fire_container(input, kFireDefaultWindow, false, true);
}
PackResult<ByteVec> pack_fire_data_window(ByteSpan input, std::optional<std::uint64_t> window) {
  return pack_fire_container(input, window.value_or(kFireDefaultWindow), false, false);
}
PackResult<ByteVec> pack_fire_data_optimal_window(ByteSpan input, std::optional<std::uint64_t> window) {
  return pack_fire_container(input, window.value_or(kFireDefaultWindow), false, true);
}
PackResult<ByteVec> pack_fire_v101_data(ByteSpan input) {
  return pack_fire_container(input, kFireDefaultWindow, true, false);
}
PackResult<ByteVec> pack_fire_v101_data_optimal(ByteSpan input) {
  return pack_fire_container(input, kFireDefaultWindow, true, true);
}
PackResult<ByteVec> pack_fire_v101_data_window(ByteSpan input, std::optional<std::uint64_t> window) {
  return pack_fire_container(input, window.value_or(kFireDefaultWindow), true, false);
}
PackResult<ByteVec> pack_fire_v101_data_optimal_window(ByteSpan input, std::optional<std::uint64_t> window) {
  return pack_fire_container(input, window.value_or(kFireDefaultWindow), true, true);
}

std::uint64_t fire_run_length_at(ByteSpan input, std::uint64_t position) {
  return position < input.size() ? run_length_at(input, position) : 0;
}

}  // namespace vq::pack
