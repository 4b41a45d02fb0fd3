/*
 * Packs bytes into the bare NRV stream that depack_nrv reads, without a header. A greedy pass over
 * hash chains first turns the input into literals and matches; a second pass writes these tokens
 * as interleaved bits and bytes. The passes share only the token list, and the repeated-distance
 * state belongs to the second.
 */
#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

#include "packers/codec_support.hpp"
#include "packers/interleaved_bits.hpp"
#include "packers/match_chains.hpp"
#include "vq/pack/packers/nrv.hpp"

namespace vq::pack {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Distance 65536 is sent as gamma 255 + 3 = 258 and low byte 255.
constexpr std::uint64_t kFarthest = 65536;
constexpr std::uint64_t kLongest = 65536;
// Must equal the 0xD00 that depack_nrv tests, or the two sides disagree on the length of far
// matches.
constexpr std::uint64_t kNear = 3328;  // farther matches are one byte longer than their code

// Levels outside 1 to 6, 0 included, get the deepest search.
std::uint32_t chain_depth(std::uint8_t level) {
  if (level >= 1 && level <= 3) return 8;
  if (level >= 4 && level <= 6) return 32;
  return 128;
}

struct Token {
  std::uint32_t distance = 0;  // 0: a literal
  std::uint32_t length = 0;
  std::uint8_t literal = 0;
};

// Farther matches must be one byte longer, as their code is.
struct NrvUsable {
  // A far match of 2 would leave a length code of 1, which none of the coders can express.
  bool operator()(std::size_t length, std::size_t distance) const { return length >= (distance > kNear ? 3u : 2u); }
};

// Each bit below the leading 1 before a bit that says whether more follow.
void put_nrv_gamma(InterleavedBitWriter& w, std::uint64_t g) {
  // Needs g of 2 or more: for 1 nothing is written, while the reader expects at least one pair of
  // bits. 6 is binary 110 and gives 1, 1, 0, 0.
  for (int i = static_cast<int>(std::bit_width(g)) - 2; i >= 0; --i) {
    w.bit(static_cast<unsigned>((g >> i) & 1));
    w.bit(i > 0 ? 1 : 0);
  }
}

void write_length(NrvCoder coder, InterleavedBitWriter& w, std::uint64_t length, bool far) {
  const std::uint64_t code = length - (far ? 1 : 0);
  switch (coder) {
    case NrvCoder::n2b: {
      // f is at least 1 here, so the two bits are never both 0, the pair that announces a gamma
      // code. Length 5 gives f = 4 and gamma 2, which match_length turns back into 2 + 3.
      const std::uint64_t f = code - 1;
      if (f <= 3) {
        w.bit(static_cast<unsigned>(f >> 1));
        w.bit(static_cast<unsigned>(f & 1));
      } else {
        w.bit(0);
        w.bit(0);
        put_nrv_gamma(w, f - 2);
      }
      return;
    }
    case NrvCoder::n2d:
      if (code == 2) {
        w.bit(1);
      } else if (code == 3) {
        w.bit(0);
        w.bit(1);
      } else {
        w.bit(0);
        w.bit(0);
        put_nrv_gamma(w, code - 2);
      }
      return;
    case NrvCoder::n2e:
      for (std::uint64_t short_code = 2; short_code <= 4; ++short_code) {
        if (code == short_code) {
          w.bit(1);
          return;
        }
        w.bit(0);
      }
      put_nrv_gamma(w, code - 3);
      return;
  }
}

}  // namespace

PackResult<ByteVec> pack_nrv(NrvCoder coder, ByteSpan input, std::uint8_t level) {
  // Positions are held in 32 bits, as is the header's unpacked length.
  if (input.size() >= kNone) return pack_failed("input is longer than the header's 32-bit length words");
  const std::uint64_t n = input.size();
  // Nearest first over the chains of the pairs' hashes.
  const ChainScan scan{.window = kFarthest, .longest = kLongest, .candidates = chain_depth(level)};
  HashChains<PairHashKey> finder(input);
  std::vector<Token> tokens;
  for (std::uint64_t i = 0; i < n;) {
    // The last byte has no pair to look up.
    if (i + 2 > n) {
      tokens.push_back({0, 0, input[i++]});
      continue;
    }
    const ChainMatch found = finder.nearest(i, scan, NrvUsable{});
    const Token m{found.distance, found.length};
    // Inserted after the search, so that a position is not offered as its own source.
    finder.insert(i);
    if (m.length == 0) {
      tokens.push_back({0, 0, input[i++]});
      continue;
    }
    tokens.push_back(m);
    // The positions inside the match are entered too, so later matches can start there.
    for (std::uint64_t p = i + 1; p < i + m.length; ++p) {
      finder.insert(p);
    }
    i += m.length;
  }
  InterleavedBitWriter w;
  std::uint32_t last = 1;
  for (const Token& t : tokens) {
    if (t.distance == 0) {
      w.bit(0);
      w.byte(t.literal);
      continue;
    }
    w.bit(1);
    if (t.distance == last) {
      put_nrv_gamma(w, 2);
    } else {
      // The order is distance gamma, low byte, length, as depack_nrv takes them.
      put_nrv_gamma(w, ((t.distance - 1) >> 8) + 3);
      w.byte(static_cast<std::uint8_t>((t.distance - 1) & 0xFF));
      last = t.distance;
    }
    write_length(coder, w, t.length, t.distance > kNear);
  }
  return w.take();
}

}  // namespace vq::pack
