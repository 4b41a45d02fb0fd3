#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "packers/codec_support.hpp"
#include "packers/length_class_window.hpp"
#include "packers/match_chains.hpp"
#include "packers/pucrunch/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

// The PUcrunch encoder: the cheapest parse in bits over literals, runs of
// the run byte and chain matches, found position by position; then the
// stream with its bit bytes where the decoder looks for them.
namespace vq::pack {
namespace {

constexpr std::uint64_t kPucUnreached = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kPucFarthest = 65536;
constexpr std::size_t kPucLongest = 1024;
constexpr std::uint64_t kPucLoaderLen = 408;
constexpr std::uint64_t kPucFootprintAt = 404;
constexpr unsigned kPucWindowClass = 4;  // lengths 17 to 32 and beyond

constexpr char kPucrunchLoaderHex[] =
#include "packers/pucrunch/loaders/pucrunch.hex.inc"
    ;

unsigned puc_lg(std::uint64_t x) { return static_cast<unsigned>(std::bit_width(x)) - 1; }

enum class PucKind : std::uint8_t { literal, run, match };

// The token that reaches a position.
struct PucStep {
  std::uint32_t length = 0;    // bytes the token makes
  std::uint32_t distance = 0;  // a match's
  PucKind kind = PucKind::literal;
};

// The lengths `first` to `last` that one chain candidate offers.
struct PucSegment {
  std::size_t first = 0;
  std::size_t last = 0;
  std::uint32_t distance = 0;
};

// Bit bytes opened at the end of the output when a bit needs one; literal
// bytes appended where they are written.
class PucWriter {
 public:
  explicit PucWriter(std::size_t capacity) { out_.reserve(capacity); }
  void bit(unsigned b) {
    if (mask_ == 0) {
      at_ = out_.size();
      out_.push_back(0);
      mask_ = 0x80;
    }
    if (b != 0) out_[at_] = static_cast<std::uint8_t>(out_[at_] | mask_);
    mask_ >>= 1;
  }
  void byte(std::uint8_t b) { out_.push_back(b); }
  // lg v zero bits, then the bits of v from its leading one.
  void gamma(std::uint64_t v) {
    const unsigned z = puc_lg(v);
    for (unsigned k = 0; k < z; ++k) bit(0);
    for (unsigned k = z + 1; k-- > 0;) bit(static_cast<unsigned>(v >> k & 1u));
  }
  ByteVec take() { return std::move(out_); }

 private:
  ByteVec out_;
  std::size_t at_ = 0;
  unsigned mask_ = 0;
};

// The cheapest run offer into a position of a run of run bytes. A run of m
// from j costs cost[j] + 10 + 2 lg m, the same for every m of one class
// [2^k, 2^(k+1)); per class the sources form a window that moves on by one
// with the target, and a deque of increasing costs gives each window's
// cheapest source, the earliest of equally cheap ones. This offers each
// target the run that the rule (every m from every source, the first
// strictly cheaper kept) keeps, in n log n.
class PucRunOffers {
 public:
  void start(std::size_t first) {
    first_ = first;
    classes_.clear();
  }
  // The best run into t (first < t), every cost below t final.
  bool best(std::size_t t, const std::vector<std::uint64_t>& cost, std::uint64_t& best_cost, std::size_t& best_from) {
    bool found = false;
    for (unsigned k = 0; (std::size_t{1} << k) <= t - first_; ++k) {
      if (k == classes_.size()) classes_.emplace_back();
      std::deque<std::size_t>& q = classes_[k];
      // The sources of class k: j with 2^k <= t - j < 2^(k+1), from first_ on.
      const std::size_t hi = t - (std::size_t{1} << k);
      if (q.empty() || q.back() < hi) {
        while (!q.empty() && cost[q.back()] > cost[hi]) q.pop_back();
        q.push_back(hi);
      }
      const std::size_t span = (std::size_t{1} << (k + 1)) - 1;
      const std::size_t lo = t > span ? std::max(first_, t - span) : first_;
      while (q.front() < lo) q.pop_front();
      const std::uint64_t c = cost[q.front()] + 10 + 2 * k;
      if (!found || c < best_cost || (c == best_cost && q.front() < best_from)) {
        best_cost = c;
        best_from = q.front();
        found = true;
      }
    }
    return found;
  }

 private:
  std::size_t first_ = 0;
  std::vector<std::deque<std::size_t>> classes_;
};

}  // namespace

PackResult<PucrunchStream> pack_pucrunch_stream(ByteSpan input, std::uint8_t level, bool rle) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("pucrunch input exceeds its 32-bit length field");
  }
  const std::size_t n = input.size();
  PucrunchStream result;
  if (rle) {
    std::array<std::uint64_t, 256> counts{};
    for (std::uint8_t b : input) ++counts[b];
    const auto most = std::max_element(counts.begin(), counts.end());  // the first, the lowest value, on a tie
    if (*most >= 17) {
      result.run_byte = static_cast<std::uint8_t>(most - counts.begin());
      result.rle = true;
    }
  }
  const std::size_t depth = level <= 6 ? 16 : 64;
  std::vector<std::uint64_t> cost(n + 1, kPucUnreached);
  std::vector<PucStep> step(n + 1);
  cost[0] = 0;
  // Ties: the offer made first stays, and offers are made position by
  // position, each position's runs (or literal) before its matches; so of
  // equally cheap offers into a position the one from the earlier source
  // stays, and a run before a match from the same source.
  const auto offer = [&](std::size_t to, std::uint64_t c, PucStep s) {
    if (c < cost[to]) {
      cost[to] = c;
      step[to] = s;
    }
  };
  // A match that reaches every length of a class lowers the costs of its
  // window with one entry (a run of zeros reached 1,023 lengths from every
  // position); the least entry is weighed when its target comes up, after
  // the offers made one by one, and wins over them only when strictly
  // cheaper or from an earlier source: the order in which the offers would
  // have been made.
  std::vector<LengthClassWindow> windows;
  for (std::size_t k = 0; (std::size_t{2} << k) <= kPucLongest; ++k) {
    windows.emplace_back((std::size_t{1} << k) + 1, std::size_t{2} << k);
  }
  // The windows that hold entries, one bit each: on data without long
  // matches most are idle, and asking them all at every position showed.
  unsigned busy = 0;
  const auto settle_matches = [&](std::size_t j) {
    for (unsigned left = busy; left != 0; left &= left - 1) {
      const auto k = static_cast<unsigned>(std::countr_zero(left));
      LengthClassWindow& w = windows[k];
      const ClassOffer o = w.at(j);
      if (w.idle()) busy &= ~(1u << k);
      if (o.cost == kPucUnreached) continue;
      const std::size_t recorded_from = j - step[j].length;
      if (o.cost < cost[j] || (o.cost == cost[j] && o.start < recorded_from)) {
        cost[j] = o.cost;
        step[j] = PucStep{static_cast<std::uint32_t>(j - o.start), o.distance, PucKind::match};
      }
    }
  };
  HashChains<PairHashKey> finder(input);
  PucRunOffers runs;
  std::size_t run_end = 0;  // the end of the run of run bytes being offered, or 0
  std::vector<PucSegment> segments;
  for (std::size_t j = 0; j <= n; ++j) {
    if (j > 0) settle_matches(j);
    // The runs into j, now that every cost before j is final.
    if (run_end != 0 && j <= run_end) {
      std::uint64_t c = 0;
      std::size_t from = 0;
      if (runs.best(j, cost, c, from)) {
        const std::size_t recorded_from = j - step[j].length;
        if (c < cost[j] || (c == cost[j] && from <= recorded_from)) {
          cost[j] = c;
          step[j] = PucStep{static_cast<std::uint32_t>(j - from), 0, PucKind::run};
        }
      }
    }
    if (j == n) break;
    if (result.rle && input[j] == result.run_byte) {
      if (run_end == 0 || j >= run_end) {
        run_end = j;
        while (run_end < n && input[run_end] == result.run_byte) ++run_end;
        runs.start(j);
        // The runs from the run's first byte are offered now, as the rule
        // offers every source's runs before its matches; the later
        // sources' runs are weighed as each target comes up.
        for (std::size_t m = 1; m <= run_end - j; ++m) {
          offer(j + m, cost[j] + 10 + 2 * puc_lg(m), PucStep{static_cast<std::uint32_t>(m), 0, PucKind::run});
        }
      }
    } else {
      run_end = 0;
      offer(j + 1, cost[j] + 9, PucStep{1, 0, PucKind::literal});
    }
    if (n - j >= 2) {
      // Per length the first candidate that reaches it: the nearest, whose
      // distance costs least (candidates come nearest first). The lengths
      // one candidate gives form one segment.
      const std::size_t limit = std::min(n - j, kPucLongest);
      std::size_t covered = 1;
      std::size_t seen = 0;
      segments.clear();
      for (std::uint32_t c = finder.first(j); c != kNoChainEntry && seen < depth && covered < limit;
           c = finder.next(c), ++seen) {
        const std::size_t d = j - c;
        if (d > kPucFarthest) break;
        if (input[c + covered] != input[j + covered]) continue;
        const std::size_t l = match_length_at(input, c, j, limit);
        if (l > covered) segments.push_back({covered + 1, l, static_cast<std::uint32_t>(d)});
        covered = std::max(covered, l);
      }
      // Within a segment, the lengths of one class of lg(L - 1) cost the
      // same; most such offers lose (on long runs all of them do), so a
      // stretch is first tested whole, in a loop without branches.
      for (const PucSegment& seg : segments) {
        for (std::size_t from = std::max<std::size_t>(seg.first, 2); from <= seg.last;) {
          const unsigned k = puc_lg(from - 1);
          const std::size_t to = std::min(seg.last, (std::size_t{2} << k));
          const std::uint64_t c = cost[j] + 3 + 2 * k + 2 * puc_lg(seg.distance);
          // Classes of fewer than 16 lengths cost less lowered one by one.
          if (k >= kPucWindowClass && from == (std::size_t{1} << k) + 1 && to == (std::size_t{2} << k)) {
            windows[k].add({c, static_cast<std::uint32_t>(j), seg.distance});
            busy |= 1u << k;
          } else {
            bool gains = false;
            for (std::size_t len = from; len <= to; ++len) gains |= c < cost[j + len];
            if (gains) {
              for (std::size_t len = from; len <= to; ++len) {
                offer(j + len, c, PucStep{static_cast<std::uint32_t>(len), seg.distance, PucKind::match});
              }
            }
          }
          from = to + 1;
        }
      }
      finder.insert(j);
    }
  }

  std::vector<std::uint32_t> ends;
  for (std::size_t p = n; p > 0; p -= step[p].length) ends.push_back(static_cast<std::uint32_t>(p));
  PucWriter w(n / 2 + 16);
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    const PucStep& s = step[*end];
    switch (s.kind) {
      case PucKind::literal:
        w.bit(0);
        w.byte(input[*end - 1]);
        break;
      case PucKind::run:
        w.bit(0);
        w.byte(result.run_byte);
        w.gamma(s.length);
        break;
      case PucKind::match:
        w.bit(1);
        w.gamma(s.length - 1);
        w.gamma(s.distance);
        break;
    }
  }
  result.stream = w.take();
  return result;
}

void write_pucrunch_header(std::uint32_t unpacked, std::uint32_t packed, std::uint8_t run_byte, bool rle,
                           ByteVec& out) {
  out.insert(out.end(), {'P', 'U', 'C', '!'});
  for (std::uint32_t v : {unpacked, packed}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  out.insert(out.end(), {run_byte, static_cast<std::uint8_t>(rle ? 1 : 0), 0, 0});
}

PackResult<ByteVec> pack_pucrunch(ByteSpan input, const PucrunchOptions& options) {
  auto stream = pack_pucrunch_stream(input, options.level, options.rle);
  if (!stream) return std::unexpected(std::move(stream.error()));
  if (stream->stream.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("pucrunch stream exceeds its 32-bit length field");
  }
  ByteVec out;
  out.reserve(16 + stream->stream.size());
  write_pucrunch_header(static_cast<std::uint32_t>(input.size()), static_cast<std::uint32_t>(stream->stream.size()),
                        stream->run_byte, stream->rle, out);
  out.insert(out.end(), stream->stream.begin(), stream->stream.end());
  return out;
}

std::string_view pucrunch_loader_text() { return {kPucrunchLoaderHex, sizeof kPucrunchLoaderHex - 1}; }

PackResult<ByteVec> pucrunch_prg_stub() {
  const PrgStubRow* row = find_prg_stub("PUcrunch");
  if (row == nullptr) return pack_failed("internal: no PUcrunch PRG stub row");
  return prg_stub_template(*row);
}

PackResult<ByteVec> build_pucrunch_prg(ByteSpan loader, ByteSpan program, const PucrunchOptions& options) {
  if (loader.size() != kPucLoaderLen) return pack_failed("internal: pucrunch loader is not 408 bytes");
  auto container = pack_pucrunch(program, options);
  if (!container) return container;
  auto footprint = prg_load_footprint(program);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_with_patch(loader, *container, PrgPatch{kPucFootprintAt, *footprint});
}

PackResult<ByteVec> pack_pucrunch_prg(ByteSpan program, const PucrunchOptions& options) {
  if (!has_program_header(program)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"pucrunch", "PRG pack requires a GEMDOS executable input"}));
  }
  auto loader = pucrunch_prg_stub();
  if (!loader) return std::unexpected(std::move(loader.error()));
  return build_pucrunch_prg(*loader, program, options);
}

}  // namespace vq::pack
