// The two 4-Packer encoders: the container's, which takes the longest copy
// at the nearest distance and lets a copy overlap its source, and the
// relocating layout's body encoder, whose copies never overlap and whose
// search ends at the first candidate that cannot beat the best. Both find
// their candidates through chains of earlier positions, nearest first,
// which give the tokens that trying every distance would.
#include <algorithm>
#include <array>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/match_chains.hpp"
#include "vq/pack/packers/fourpak.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kWindow = 1024;
constexpr std::uint64_t kMinMatch = 3;
constexpr std::uint64_t kMaxMatch = 34;
constexpr std::uint64_t kMaxRun = 127;
constexpr std::uint64_t kNone = ~std::uint64_t{0};

void put_match(ByteVec& out, std::uint64_t distance, std::uint64_t length) {
  const std::uint64_t v = kWindow - distance;
  out.push_back(static_cast<std::uint8_t>(0x80 + ((v >> 3) & 0x60) + (length - kMinMatch)));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void put_run(ByteVec& out, ByteSpan in, std::uint64_t from, std::uint64_t to) {
  if (to == from) return;
  out.push_back(static_cast<std::uint8_t>(to - from));
  out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(from), in.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace

PackResult<ByteVec> pack_fourpak(ByteSpan input) {
  if (input.size() > 0xFFFFFFFFu) return pack_failed("4-Packer input exceeds its 32-bit length field");
  const std::uint64_t n = input.size();
  ByteVec out;
  out.reserve(n + 32);
  out.insert(out.end(), {'4', 'P', 'A', 'K'});
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  // Nearest first over the chains of three-byte hashes, every source of
  // the window; a source that only shares the hash measures too short.
  HashChains<TripleHashKey> chains(input);
  const ChainScan scan{.window = kWindow, .longest = kMaxMatch, .shortest = kMinMatch};
  std::uint64_t pending = 0;
  std::uint64_t i = 0;
  while (i < n) {
    const ChainMatch m = i > 0 ? chains.nearest(i, scan) : ChainMatch{};
    const std::uint64_t best = m.length;
    const std::uint64_t distance = m.distance;
    if (best == 0) {
      chains.insert(i);
      ++i;
      if (i - pending == kMaxRun) {
        put_run(out, input, pending, i);
        pending = i;
      }
      continue;
    }
    put_run(out, input, pending, i);
    put_match(out, distance, best);
    for (std::uint64_t k = i; k < i + best; ++k) chains.insert(k);
    i += best;
    pending = i;
  }
  put_run(out, input, pending, n);
  out.push_back(0);
  return out;
}

FourpakBody encode_fourpak_body(ByteSpan body) {
  const std::uint64_t s = body.size();
  FourpakBody r{{}, -10, 0};
  ByteVec& out = r.stream;
  out.reserve(s + s / kMaxRun + 4);
  // The earlier positions of each byte value, the latest first.
  std::array<std::uint64_t, 256> head;
  head.fill(kNone);
  std::vector<std::uint64_t> prev(s, kNone);
  std::uint64_t inserted = 0;
  std::uint64_t p = 0;
  std::uint64_t q = 0;
  std::uint64_t w = 0;
  while (p < s) {
    for (; inserted < p; ++inserted) {
      prev[inserted] = head[body[inserted]];
      head[body[inserted]] = inserted;
    }
    std::uint64_t best = 2;
    std::uint64_t best_z = 0;
    const std::uint64_t reach = std::min(w + 2 * kWindow, s) - p;
    for (std::uint64_t c = head[body[p]]; c != kNone && p - c <= kWindow; c = prev[c]) {
      const std::uint64_t z = p - c;
      const std::uint64_t cap = std::min({z, reach, kMaxMatch});
      if (cap <= best) break;
      const std::uint64_t len = match_length_at(body, c, p, cap);
      if (len > best) {
        best = len;
        best_z = z;
      }
    }
    if (best >= kMinMatch) {
      put_run(out, body, q, p);
      put_match(out, best_z, best);
      p += best;
      q = p;
    } else {
      if (p - q == kMaxRun) {
        put_run(out, body, q, p);
        q = p;
      }
      ++p;
    }
    if (p >= w + kWindow || p == s) {
      const std::int64_t reached = static_cast<std::int64_t>(std::min(s, w + kWindow));
      const std::int64_t lag = reached - static_cast<std::int64_t>(out.size()) - static_cast<std::int64_t>(p - q) - 1;
      r.margin = std::max(r.margin, lag);
      w += kWindow;
    }
  }
  put_run(out, body, q, p);
  if (s > 0) {
    r.margin = std::max(r.margin, static_cast<std::int64_t>(s) - static_cast<std::int64_t>(out.size()) - 1);
  }
  r.tokens_len = out.size();
  out.push_back(0);
  if (r.tokens_len % 2 == 0) out.push_back(0);
  return r;
}

}  // namespace vq::pack
