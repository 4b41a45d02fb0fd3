#include <vector>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/match_chains.hpp"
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

// Every match of two bytes or more starts where the same two bytes do; the
// window is scanned from its far end, as the full scan of every distance
// does, so of equally long matches the farthest is taken.
constexpr ChainScan kPovScan{.window = kPovWindow, .longest = kPovLongest};

}  // namespace

PackResult<ByteVec> pack_pov(ByteSpan input) {
  const std::uint64_t n = input.size();
  if (n > 0xFFFFFFFFu) return pack_failed("pov input exceeds its 32-bit length field");
  if (auto fits = check_pair_chain_input(n, "pov"); !fits) return std::unexpected(std::move(fits.error()));
  OldestFirstPairs window(input);
  std::vector<PovToken> tokens;
  for (std::uint64_t e = 0; e < n;) {
    std::uint32_t run = 1;
    if (e + 1 < n) {
      while (run < 256 && e + run < n && input[e + run] == input[e]) ++run;
    }
    std::uint64_t best = 0;
    std::uint64_t best_distance = 0;
    if (e + 1 < n && e > 0) {
      const ChainMatch m = window.farthest(e, kPovScan);
      best = m.length;
      best_distance = m.distance;
    }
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
