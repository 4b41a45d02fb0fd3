#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/packers/loader_families.hpp"

// The POV packer: greedy, each position's longest match in the 4096-byte
// window, the farthest of equally long ones.
namespace vq::pack {
namespace {

constexpr std::uint64_t kPovWindow = 4096;
constexpr std::uint64_t kPovLongest = 272;

struct PovToken {
  std::uint32_t distance = 0;  // 0 for a literal or a run
  std::uint32_t length = 0;    // of a match or a run; 0 for a literal
  std::uint8_t byte = 0;       // of a literal or a run
};

void pov_put_token(ByteVec& out, const PovToken& t) {
  if (t.length == 0) {
    out.push_back(t.byte);
  } else if (t.distance == 0) {
    out.insert(out.end(), {std::uint8_t{0}, t.byte, static_cast<std::uint8_t>(t.length - 1)});
  } else {
    const std::uint32_t d = t.distance - 1;
    out.push_back(static_cast<std::uint8_t>((t.length < 17 ? t.length - 2 : 15) | ((d >> 8) << 4)));
    out.push_back(static_cast<std::uint8_t>(d & 255));
    if (t.length >= 17) out.push_back(static_cast<std::uint8_t>(t.length - 17));
  }
}

std::size_t pov_pair_key(ByteSpan in, std::uint64_t at) { return std::size_t{in[at]} << 8 | in[at + 1]; }

// Every match of two bytes or more starts where the same two bytes do, so
// the window's candidates are the positions of one pair chain. Each pair
// keeps the oldest of its positions still in the window, and a walk from
// there meets the candidates farthest first, as the full scan of the window
// does: a candidate replaces the best only when strictly longer, and the
// first to reach the longest length ends the walk.
class PovWindowChains {
 public:
  explicit PovWindowChains(ByteSpan in) : in_(in), next_(build_pair_chains(in)), oldest_(65536, -1) {
    for (std::uint64_t x = in.size() < 2 ? 0 : in.size() - 1; x-- > 0;) {
      oldest_[pov_pair_key(in, x)] = static_cast<std::int32_t>(x);
    }
  }

  // The best {length, distance} for position e (0 < e, e + 1 < n).
  std::pair<std::uint64_t, std::uint64_t> longest(std::uint64_t e) {
    const std::uint64_t limit = std::min<std::uint64_t>(in_.size() - e, kPovLongest);
    const std::int64_t lo = e > kPovWindow ? static_cast<std::int64_t>(e - kPovWindow) : 0;
    std::int32_t& first = oldest_[pov_pair_key(in_, e)];
    while (first >= 0 && first < lo) first = next_[static_cast<std::size_t>(first)];
    std::uint64_t best = 0;
    std::uint64_t distance = 0;
    for (std::int64_t j = first; j >= 0 && static_cast<std::uint64_t>(j) < e; j = next_[static_cast<std::size_t>(j)]) {
      const auto from = static_cast<std::uint64_t>(j);
      // Only a candidate that also matches at the best length can beat it.
      if (best >= 2 && in_[from + best] != in_[e + best]) continue;
      const std::uint64_t l = match_length_at(in_, from, e, limit);
      if (l > best) {
        best = l;
        distance = e - from;
        if (l == limit) break;
      }
    }
    return {best, distance};
  }

 private:
  ByteSpan in_;
  std::vector<std::int32_t> next_;
  std::vector<std::int32_t> oldest_;
};

}  // namespace

PackResult<ByteVec> pack_pov(ByteSpan input) {
  const std::uint64_t n = input.size();
  if (n > 0xFFFFFFFFu) return pack_failed("pov input exceeds its 32-bit length field");
  if (auto fits = check_pair_chain_input(n, "pov"); !fits) return std::unexpected(std::move(fits.error()));
  PovWindowChains window(input);
  std::vector<PovToken> tokens;
  for (std::uint64_t e = 0; e < n;) {
    std::uint32_t run = 1;
    if (e + 1 < n) {
      while (run < 256 && e + run < n && input[e + run] == input[e]) ++run;
    }
    std::uint64_t best = 0;
    std::uint64_t best_distance = 0;
    if (e + 1 < n && e > 0) std::tie(best, best_distance) = window.longest(e);
    if (e + 1 < n && run >= 4 && run >= best) {
      tokens.push_back(PovToken{0, run, input[e]});
      e += run;
    } else if (best < 2 || (best == 2 && best_distance <= 256)) {
      // A two-byte match this near would need the tag 0, which is a run's.
      tokens.push_back(PovToken{0, 0, input[e]});
      ++e;
    } else {
      tokens.push_back(PovToken{static_cast<std::uint32_t>(best_distance), static_cast<std::uint32_t>(best), 0});
      e += best;
    }
  }
  ByteVec out = {'P', 'O', 'V', '1'};
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  for (std::size_t g = 0; g < tokens.size(); g += 8) {
    const std::size_t control_at = out.size();
    out.push_back(0);
    for (std::size_t j = 0; j < 8 && g + j < tokens.size(); ++j) {
      if (tokens[g + j].length != 0) out[control_at] |= static_cast<std::uint8_t>(0x80 >> j);
      pov_put_token(out, tokens[g + j]);
    }
  }
  return out;
}

}  // namespace vq::pack
