// The Escape item: its decoder and its greedy packer.
#include <algorithm>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/escape/parse.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/escape.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::size_t kHeaderLen = 8;
constexpr std::size_t kLongest = 17;

// The positions of each two-byte key in increasing order, with the first
// one still inside the window; the window only moves forwards.
class KeyedPositions {
 public:
  KeyedPositions() : lists_(65536), first_(65536, 0) {}
  void enter(ByteSpan input, std::size_t k) { lists_[key(input, k)].push_back(static_cast<std::uint32_t>(k)); }
  // The key's positions from `from` on, farthest first.
  std::span<const std::uint32_t> from(ByteSpan input, std::size_t s, std::size_t from) {
    const std::size_t h = key(input, s);
    const std::vector<std::uint32_t>& list = lists_[h];
    std::size_t& i = first_[h];
    while (i < list.size() && list[i] < from) ++i;
    return std::span<const std::uint32_t>(list).subspan(i);
  }

 private:
  static std::size_t key(ByteSpan input, std::size_t k) { return std::size_t{input[k]} << 8 | input[k + 1]; }
  std::vector<std::vector<std::uint32_t>> lists_;
  std::vector<std::size_t> first_;
};

}  // namespace

// Of equally long candidates the farthest wins: candidates are tried from
// the far end of the window and only a strictly longer one replaces the
// best. A candidate of two bytes or more shares the next two bytes with the
// position, so the indexed search sees every candidate that can win.
std::vector<EscapeToken> escape_parse(ByteSpan input, std::uint16_t depth, EscapeSearch search) {
  const std::size_t n = input.size();
  const std::size_t window = std::min<std::size_t>(depth, kEscapeWindow);
  std::vector<EscapeToken> tokens;
  KeyedPositions keyed;
  std::size_t entered = 0;
  std::size_t s = 0;
  while (s < n) {
    if (s == 0 || n - s < 2 || window == 0) {
      tokens.push_back({});
      ++s;
      continue;
    }
    for (; entered < s; ++entered) keyed.enter(input, entered);
    const std::size_t most = std::min(n - s, kLongest);
    const std::size_t from = s > window ? s - window : 0;
    std::size_t best = 1;
    std::size_t best_k = 0;
    const auto consider = [&](std::size_t k) {
      const std::size_t u = match_length_at(input, s, k, most);
      if (u >= 2 && u > best) {
        best = u;
        best_k = k;
      }
      return u == most;
    };
    if (search == EscapeSearch::indexed) {
      for (const std::uint32_t k : keyed.from(input, s, from)) {
        if (consider(k)) break;
      }
    } else {
      for (std::size_t k = from; k < s; ++k) {
        if (consider(k)) break;
      }
    }
    if (best >= 2) {
      tokens.push_back({static_cast<std::uint16_t>(best), static_cast<std::uint16_t>(s - best_k)});
      s += best;
    } else {
      tokens.push_back({});
      ++s;
    }
  }
  return tokens;
}

PackResult<ByteVec> depack_escape(ByteSpan item, std::uint64_t limit) {
  if (item.size() < kHeaderLen) return corrupt(0, "Escape payload smaller than 8-byte header");
  if (!has_magic_at(item, 0, "ESCP")) return corrupt(0, "Escape invalid magic");
  const std::uint64_t n = be32_at(item, 4);
  if (n > limit) return std::unexpected(PackError(OutputTooLarge{n, limit}));
  // A group of 17 bytes gives at most 136: a header that declares more
  // than nine times the item cannot be met, and reserves no more than that.
  ByteVec out(std::min<std::uint64_t>(n, std::uint64_t{item.size()} * 9));
  std::uint64_t w = 0;
  std::size_t p = kHeaderLen;
  while (w < n && p < item.size()) {
    const unsigned flags = item[p++];
    for (int bit = 7; bit >= 0 && w < n; --bit) {
      if ((flags >> bit & 1u) == 0) {
        if (p == item.size()) return corrupt(p, "unexpected EOF in literal stream");
        out[w++] = item[p++];
        continue;
      }
      if (item.size() - p < 2) return corrupt(p, "unexpected EOF in match token");
      const unsigned word = unsigned{item[p]} << 8 | item[p + 1];
      const std::uint64_t distance = (word >> 4) + 1;
      if (distance > w) return corrupt(p + 2, "Escape match offset exceeds output buffer");
      // Byte by byte: an overlapping copy repeats its pattern.
      const std::uint64_t count = std::min<std::uint64_t>((word & 15u) + 2, n - w);
      for (std::uint64_t i = 0; i < count; ++i, ++w) out[w] = out[w - distance];
      p += 2;
    }
  }
  if (w != n) return corrupt(p, "Escape uncompressed length mismatch");
  return out;
}

PackResult<ByteVec> pack_escape(ByteSpan input, std::uint16_t depth) {
  // Positions live in 32-bit lists, and the length in a 32-bit field.
  if (input.size() > 0xFFFFFFFEu) return pack_failed("Escape input exceeds its 32-bit length field");
  const std::vector<EscapeToken> tokens = escape_parse(input, depth);
  ByteVec out;
  out.reserve(kHeaderLen + input.size() + input.size() / 8 + 1);
  out.insert(out.end(), {'E', 'S', 'C', 'P'});
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(input.size() >> s));
  std::size_t flag_at = 0;
  unsigned in_group = 8;
  std::size_t p = 0;
  for (const EscapeToken& t : tokens) {
    if (in_group == 8) {
      flag_at = out.size();
      out.push_back(0);
      in_group = 0;
    }
    if (t.distance == 0) {
      out.push_back(input[p]);
    } else {
      out[flag_at] = static_cast<std::uint8_t>(out[flag_at] | 0x80u >> in_group);
      const unsigned word = (t.distance - 1u) << 4 | (t.length - 2u);
      out.push_back(static_cast<std::uint8_t>(word >> 8));
      out.push_back(static_cast<std::uint8_t>(word));
    }
    ++in_group;
    p += t.length;
  }
  return out;
}

}  // namespace vq::pack
