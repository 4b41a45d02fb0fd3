// The two MarlPack stages in both directions: the escape-byte run-length
// stream and the byte-aligned LZ77B stream.
#include <algorithm>
#include <array>
#include <vector>

#include "packers/codec_support.hpp"
#include "vq/pack/packers/godpack.hpp"

namespace vq::pack {
namespace {

// A declared size is never reserved beyond what the stream could produce:
// a few header bytes cannot claim gigabytes up front, and the output still
// grows to whatever the stream really holds.
std::uint64_t marl_reserve_bound(std::uint64_t declared, std::uint64_t stream_len, std::uint64_t per_byte) {
  return std::min(declared, (stream_len + 1) * per_byte);
}

// The longest LZ77B token, Symbol 2, gives 8196 bytes from 4, and its
// trailing literals one each.
constexpr std::uint64_t kMarlLz77bMaxGain = 8196 / 4 + 1;
// A run of 255 from three run-length bytes.
constexpr std::uint64_t kMarlRleMaxGain = 255 / 3 + 1;

constexpr std::uint64_t kMarlWindow = 16383;
constexpr std::uint64_t kMarlMaxLength = 8196;
constexpr unsigned kMarlChainSteps = 64;

}  // namespace

PackResult<ByteVec> depack_marlpack_lz77b(ByteSpan s, std::uint64_t size) {
  ByteVec out;
  if (size == 0) return out;
  out.reserve(marl_reserve_bound(size, s.size(), kMarlLz77bMaxGain));
  std::uint64_t p = 0;
  for (;;) {
    if (p >= s.size()) return corrupt(p, "truncated LZ77B input stream");
    const std::uint8_t t = s[p];
    if (t >= 0xE0) {
      const std::uint64_t count = std::min<std::uint64_t>((t & 0x1Fu) * 4u + 4u, size - out.size());
      if (s.size() - (p + 1) < count) return corrupt(p + 1, "truncated LZ77B literal block");
      out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(p + 1),
                 s.begin() + static_cast<std::ptrdiff_t>(p + 1 + count));
      p += 1 + count;
      if (out.size() >= size) return out;
      continue;
    }
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    unsigned trailing = 0;
    std::uint64_t token_len = 0;
    if (t < 0x80) {
      token_len = 2;
      if (s.size() - p < token_len) return corrupt(p, "truncated LZ77B Symbol 0 token");
      const std::uint8_t b1 = s[p + 1];
      offset = std::uint64_t{t} * 4 + (b1 >> 6);
      length = ((b1 >> 2) & 15u) + 3u;
      trailing = b1 & 3u;
    } else if (t < 0xC0) {
      token_len = 3;
      if (s.size() - p < token_len) return corrupt(p, "truncated LZ77B Symbol 1 token");
      offset = std::uint64_t{t & 0x3Fu} * 256 + s[p + 1];
      length = (s[p + 2] >> 2) + 4u;
      trailing = s[p + 2] & 3u;
    } else {
      token_len = 4;
      if (s.size() - p < token_len) return corrupt(p, "truncated LZ77B Symbol 2 token");
      const std::uint8_t b2 = s[p + 2];
      const std::uint8_t b3 = s[p + 3];
      offset = std::uint64_t{t & 0x1Fu} * 512 + std::uint64_t{s[p + 1]} * 2 + (b2 >> 7);
      length = std::uint64_t{b2 & 0x7Fu} * 64 + (b3 >> 2) + 5;
      trailing = b3 & 3u;
    }
    p += token_len;
    if (s.size() - p < trailing) return corrupt(p, "truncated LZ77B match trailing literals");
    // The trailing literals are the stream's own bytes: they go out whole
    // even past the declared size.
    out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(p),
               s.begin() + static_cast<std::ptrdiff_t>(p + trailing));
    p += trailing;
    if (offset == 0 || offset > out.size()) {
      return corrupt(out.size(), "MarlPack match offset outside destination buffer");
    }
    const std::uint64_t n = out.size() <= size ? std::min(length, size - out.size()) : length;
    // Byte by byte: an offset below the length repeats its pattern.
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(out[out.size() - offset]);
    if (out.size() >= size) return out;
  }
}

PackResult<ByteVec> depack_marlpack_rle(ByteSpan s, std::uint64_t size) {
  ByteVec out;
  if (size == 0) return out;
  if (s.empty()) return corrupt(0, "empty RLE bitstream");
  out.reserve(marl_reserve_bound(size, s.size(), kMarlRleMaxGain));
  const std::uint8_t escape = s[0];
  std::uint64_t p = 1;
  while (out.size() < size) {
    if (p >= s.size()) return corrupt(p, "truncated RLE bitstream");
    const std::uint8_t b = s[p];
    if (b != escape) {
      out.push_back(b);
      ++p;
      continue;
    }
    if (p + 1 >= s.size()) return corrupt(p + 1, "truncated RLE escape sequence");
    const std::uint8_t count = s[p + 1];
    if (count == 0) {
      out.push_back(escape);
      p += 2;
      continue;
    }
    if (p + 2 >= s.size()) return corrupt(p + 2, "truncated RLE repeat value");
    out.insert(out.end(), std::min<std::uint64_t>(count, size - out.size()), s[p + 2]);
    p += 3;
  }
  return out;
}

ByteVec pack_marlpack_rle(ByteSpan in) {
  ByteVec out;
  if (in.empty()) return out;
  out.reserve(in.size() + 1);
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t b : in) ++counts[b];
  // The first of the least frequent values: the smallest one on ties.
  const auto escape = static_cast<std::uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());
  out.push_back(escape);
  const std::size_t n = in.size();
  std::size_t j = 0;
  while (j < n) {
    const std::uint8_t v = in[j];
    if (j + 1 < n) {
      std::size_t g = 1;
      while (j + g < n && in[j + g] == v) ++g;
      if (g >= 4) {
        // A remainder of 1 to 3 after a full 255 is still a run.
        for (std::size_t left = g; left > 0;) {
          const std::size_t c = std::min<std::size_t>(left, 255);
          out.insert(out.end(), {escape, static_cast<std::uint8_t>(c), v});
          left -= c;
        }
        j += g;
        continue;
      }
    }
    out.push_back(v);
    if (v == escape) out.push_back(0);
    ++j;
  }
  return out;
}

namespace {

enum class MarlKind { symbol0, symbol1, symbol2 };

class MarlLz77bWriter {
 public:
  explicit MarlLz77bWriter(ByteSpan in) : in_(in) { out_.reserve(in.size() + 16); }

  // Full blocks while more than 3 bytes wait; what is left rides with the
  // next match.
  void flush_blocks(std::size_t& start, std::size_t end) {
    while (end - start > 3) {
      const std::size_t g = std::min<std::size_t>((end - start) / 4 - 1, 31);
      out_.push_back(static_cast<std::uint8_t>(0xE0 + g));
      append(start, (g + 1) * 4);
      start += (g + 1) * 4;
    }
  }
  void match(MarlKind kind, std::size_t distance, std::size_t length, std::size_t lit_start, std::size_t lit_count) {
    const auto trail = static_cast<std::uint8_t>(lit_count);
    switch (kind) {
      case MarlKind::symbol0:
        out_.push_back(static_cast<std::uint8_t>(distance >> 2));
        out_.push_back(static_cast<std::uint8_t>((distance & 3) << 6 | (length - 3) << 2 | trail));
        break;
      case MarlKind::symbol1:
        out_.push_back(static_cast<std::uint8_t>(0x80 | distance >> 8));
        out_.push_back(static_cast<std::uint8_t>(distance & 0xFF));
        out_.push_back(static_cast<std::uint8_t>((length - 4) << 2 | trail));
        break;
      case MarlKind::symbol2:
        out_.push_back(static_cast<std::uint8_t>(0xC0 | distance >> 9));
        out_.push_back(static_cast<std::uint8_t>((distance >> 1) & 0xFF));
        out_.push_back(static_cast<std::uint8_t>((distance & 1) << 7 | (length - 5) >> 6));
        out_.push_back(static_cast<std::uint8_t>(((length - 5) & 63) << 2 | trail));
        break;
    }
    append(lit_start, lit_count);
  }
  // 1 to 3 last bytes: the block byte announces 4 and the decoder cuts it
  // at the declared size.
  void short_block(std::size_t start, std::size_t count) {
    out_.push_back(0xE0);
    append(start, count);
  }
  ByteVec take() { return std::move(out_); }

 private:
  void append(std::size_t start, std::size_t count) {
    out_.insert(out_.end(), in_.begin() + static_cast<std::ptrdiff_t>(start),
                in_.begin() + static_cast<std::ptrdiff_t>(start + count));
  }
  ByteSpan in_;
  ByteVec out_;
};

}  // namespace

ByteVec pack_marlpack_lz77b(ByteSpan in) {
  const std::size_t n = in.size();
  if (n == 0) return {};
  std::vector<std::int64_t> head(65536, -1);
  std::vector<std::int64_t> link(n, -1);
  auto hash = [&](std::size_t p) {
    return ((std::uint32_t{in[p]} * 256 + std::uint32_t{in[p + 1]} * 16) & 0xFFFFu) ^ in[p + 2];
  };
  auto insert = [&](std::size_t p) {
    if (n - p < 3) return;
    const std::uint32_t h = hash(p);
    link[p] = head[h];
    head[h] = static_cast<std::int64_t>(p);
  };
  MarlLz77bWriter w(in);
  std::size_t pending = 0;
  std::size_t b = 0;
  while (b < n) {
    std::size_t best = 0;
    std::size_t best_distance = 0;
    MarlKind kind = MarlKind::symbol0;
    if (n - b >= 3) {
      const std::size_t cap = std::min<std::size_t>(n - b, kMarlMaxLength);
      std::int64_t cand = head[hash(b)];
      for (unsigned steps = 0; cand >= 0 && steps < kMarlChainSteps; ++steps, cand = link[static_cast<std::size_t>(cand)]) {
        const auto c = static_cast<std::size_t>(cand);
        const std::size_t distance = b - c;
        if (distance > kMarlWindow) break;
        // Two bytes a step, then the odd last one.
        std::size_t L = 0;
        while (L + 1 < cap && in[c + L] == in[b + L] && in[c + L + 1] == in[b + L + 1]) L += 2;
        if (L < cap && in[c + L] == in[b + L]) ++L;
        if (L <= best) continue;
        if (distance < 512 && L >= 3) {
          const std::size_t l = std::min<std::size_t>(L, 18);
          if (l > best) best = l, kind = MarlKind::symbol0, best_distance = distance;
        }
        if (L >= 4) {
          const std::size_t l = std::min<std::size_t>(L, 67);
          if (l > best || (l == best && kind == MarlKind::symbol2)) best = l, kind = MarlKind::symbol1, best_distance = distance;
          if (L >= 5) {
            const std::size_t l2 = std::min<std::size_t>(L, kMarlMaxLength);
            if (l2 > best) best = l2, kind = MarlKind::symbol2, best_distance = distance;
          }
        }
      }
    }
    if (best > 0) {
      w.flush_blocks(pending, b);
      for (std::size_t i = b; i < b + best; ++i) insert(i);
      w.match(kind, best_distance, best, pending, b - pending);
      b += best;
      pending = b;
      continue;
    }
    insert(b);
    ++b;
  }
  w.flush_blocks(pending, n);
  if (n > pending) w.short_block(pending, n - pending);
  return w.take();
}

}  // namespace vq::pack
