// The Cranker encoder: a lazy parse over chains of exact two-byte keys, and
// the writers of the token stream.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/match_chains.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/cranker.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kLengthField = std::uint64_t{1} << 32;
constexpr std::uint64_t kLongestMatch = 2048;
// The last distance the far token can express: 32768 plus a 14-bit offset of 16383.
constexpr std::uint64_t kFarthest = 49151;
constexpr std::uint64_t kShortReach = 1024;
constexpr std::array<std::uint8_t, 4> kMagic = {'C', 'R', 'N', 'K'};
constexpr std::uint8_t kEndMarker[] = {0x11, 0x00, 0x00};

// A count above a token's own field: the zero bytes of 255 each, then the
// rest, which is never 0.
void put_extension(ByteVec& s, std::uint64_t rest) {
  // The loop stops at 256 and not 255, so that 255 is written as itself and 256 as 0, 1. The
  // caller must pass at least 1, because a final 0 would be read as one more continuation.
  while (rest >= 256) {
    s.push_back(0);
    rest -= 255;
  }
  s.push_back(static_cast<std::uint8_t>(rest));
}

}  // namespace

std::uint32_t cranker_chain_depth(std::uint8_t level) {
  switch (level) {
    case 1: return 16;
    case 2: return 32;
    case 3: return 64;
    case 4: return 128;
    case 5: return 256;
    // Levels outside 1 to 5, 0 included, search deepest.
    default: return 512;
  }
}

// Nearest first along the chain; a match of two bytes counts within 1,024
// bytes only.
CrankerMatch find_cranker_match(std::span<const std::uint32_t> links, std::uint64_t pos, ByteSpan input,
                                std::uint32_t min_len, std::uint32_t depth) {
  const std::uint64_t n = input.size();
  // The chains are keyed on two bytes, so the input's last byte has no key to search with.
  if (pos >= n || n - pos < 2) return {};
  const ChainScan scan{.window = kFarthest, .longest = kLongestMatch, .candidates = depth, .shortest = min_len};
  // Two-byte matches exist only in the token for state s2, whose distance ends at 1024. Accepting
  // a farther one would leave the writer without a form for it.
  const auto reach = [](std::size_t length, std::size_t distance) { return length != 2 || distance <= kShortReach; };
  const ChainMatch m = nearest_on_chain(input, pos, links[pos], links, scan, reach);
  return CrankerMatch{m.length, m.distance};
}

// Returns the state the decoder will be in after these literals, which the first match must be
// written with. Above 18 literals it uses the ordinary extended run, valid because the decoder
// starts in s0.
CrankerState emit_cranker_first_literals(ByteVec& stream, ByteSpan literals) {
  const std::uint64_t k = literals.size();
  if (k == 0) return CrankerState::s0;
  if (k <= 18) {
    stream.push_back(static_cast<std::uint8_t>(17 + k));
  } else {
    stream.push_back(0);
    put_extension(stream, k - 18);
  }
  stream.insert(stream.end(), literals.begin(), literals.end());
  return k <= 3 ? CrankerState::s2 : CrankerState::s1;
}

// Needs at least four literals and a decoder in s0, so the match before must carry no trailing
// ones. Three would write a 0, the sign of an extended run. For 300 literals the bytes are 0, 0,
// 27: 18 + 255 + 27.
void emit_cranker_literals(ByteVec& stream, ByteSpan literals) {
  const std::uint64_t k = literals.size();
  if (k <= 18) {
    stream.push_back(static_cast<std::uint8_t>(k - 3));
  } else {
    stream.push_back(0);
    put_extension(stream, k - 18);
  }
  stream.insert(stream.end(), literals.begin(), literals.end());
}

// Picks the shortest token that fits. `trailing` holds at most three bytes, since its size goes
// into two bits, and `state` must be the one the preceding token left. A match of length 2 is
// valid only in s2 within 1,024 bytes; the other forms cannot carry it.
void emit_cranker_match(ByteVec& stream, std::uint32_t distance, std::uint32_t length, ByteSpan trailing,
                        CrankerState state) {
  const std::uint32_t d = distance;
  const std::uint32_t l = length;
  const auto s = static_cast<std::uint32_t>(trailing.size());
  const auto put = [&stream](std::uint32_t b) { stream.push_back(static_cast<std::uint8_t>(b & 0xFF)); };
  if ((l == 3 && state == CrankerState::s1 && d >= 2049 && d <= 3072) ||
      (l == 2 && state == CrankerState::s2 && d <= 1024)) {
    put(((d - 1) & 3) << 2 | s);
    // The far form needs no subtraction of 2048: shifted right by two it is 512, which `put` masks
    // away. Distance 3000 writes 749 & 255 = 237, read back as 3 + 4 * 237 + 2049.
    put((d - 1) >> 2);
  } else if (l <= 8 && d <= 2048) {
    put((l - 1) << 5 | ((d - 1) & 7) << 2 | s);
    put((d - 1) >> 3);
  } else if (d <= 16384) {
    if (l - 2 < 32) {
      put(0x20 | (l - 2));
    } else {
      put(0x20);
      put_extension(stream, l - 33);
    }
    put((d - 1) << 2 | s);
    put((d - 1) >> 6);
  } else {
    // Both bases are multiples of 16384, so the low 14 bits of the distance are already the
    // offset. Distance 40000 takes 0x18 and stores 7232, and 32768 + 7232 restores it. Exactly
    // 16384 goes to the branch above, which keeps this one clear of the end marker.
    const std::uint32_t base = d >= 32768 ? 0x18 : 0x10;
    if (l - 2 < 8) {
      put(base | (l - 2));
    } else {
      put(base);
      put_extension(stream, l - 9);
    }
    put(d << 2 | s);
    put(d >> 6);
  }
  stream.insert(stream.end(), trailing.begin(), trailing.end());
}

PackResult<ByteVec> pack_cranker(ByteSpan input, const CrankerOptions& options) {
  const std::uint64_t n = input.size();
  if (n >= kLengthField) return pack_failed("cranker input exceeds its 32-bit length field");
  // Inputs of 2 GiB or more have always been refused here.
  if (n > std::uint64_t{INT32_MAX}) return pack_failed("cranker input exceeds its 31-bit match positions");
  const std::uint32_t depth = cranker_chain_depth(options.level);
  ByteVec stream;
  stream.reserve(n + n / 16 + 64);
  const auto span = [&input](std::uint64_t from, std::uint64_t to) { return input.subspan(from, to - from); };
  if (n > 0) {
    // Each position is entered before it is searched from; the search
    // starts at the entry it pushed aside.
    HashChains<PairKey> chains(input);
    const auto find = [&](std::uint64_t p, std::uint32_t min_len) {
      return find_cranker_match(chains.links(), p, input, min_len, depth);
    };
    std::uint64_t h = 0;
    // A match is held back until the next one is found, because its token must state how many
    // literals follow it.
    CrankerMatch pending;
    for (; h < n; ++h) {
      chains.insert(h);
      pending = find(h, 3);
      if (pending.length != 0) break;
    }
    if (pending.length == 0) {
      emit_cranker_first_literals(stream, input);
    } else {
      CrankerState state = emit_cranker_first_literals(stream, span(0, h));
      for (;;) {
        // Positions inside the match are entered too, so that later searches can start a match
        // there.
        for (std::uint64_t p = h + 1; p < h + pending.length; ++p) chains.insert(p);
        h += pending.length;
        if (h >= n) break;
        chains.insert(h);
        // With no literals in between the state becomes s0, which has no two-byte match token;
        // hence the minimum of 3.
        if (const CrankerMatch next = find(h, 3); next.length != 0) {
          emit_cranker_match(stream, pending.distance, pending.length, {}, state);
          state = CrankerState::s0;
          pending = next;
          continue;
        }
        std::uint64_t j = 1;
        CrankerMatch next;
        for (; h + j < n; ++j) {
          chains.insert(h + j);
          // Up to three literals can trail the pending match and leave s2, where a two-byte match
          // is writable. From the fourth on they need a run of their own, which leaves s1.
          next = find(h + j, j <= 3 ? 2 : 3);
          if (next.length != 0) break;
        }
        if (h + j >= n) break;
        if (j >= 4) {
          emit_cranker_match(stream, pending.distance, pending.length, {}, state);
          emit_cranker_literals(stream, span(h, h + j));
          state = CrankerState::s1;
        } else {
          emit_cranker_match(stream, pending.distance, pending.length, span(h, h + j), state);
          state = CrankerState::s2;
        }
        pending = next;
        h += j;
      }
      // `h` is where the pending match ends (the input's end when it reached it).
      const std::uint64_t end = std::min(h, n);
      // The tail follows the same split as the gaps between matches: up to three bytes ride on the
      // last match, four or more form a run. An empty tail takes the first branch.
      if (n - end < 4) {
        emit_cranker_match(stream, pending.distance, pending.length, span(end, n), state);
      } else {
        emit_cranker_match(stream, pending.distance, pending.length, {}, state);
        emit_cranker_literals(stream, span(end, n));
      }
    }
  }
  // Written for empty input as well, whose stream is just these three bytes. They are part of the
  // packed length stored in the header.
  stream.insert(stream.end(), std::begin(kEndMarker), std::end(kEndMarker));
  if (stream.size() >= kLengthField) return pack_failed("cranker input exceeds its 32-bit length field");
  ByteVec out;
  write_container_header(kMagic, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(stream.size()), out);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
