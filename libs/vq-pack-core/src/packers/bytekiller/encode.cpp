#include <algorithm>
#include <limits>
#include <vector>

#include "packers/codec_support.hpp"
#include "vq/pack/packers/bytekiller.hpp"

namespace vq::pack {
namespace {

constexpr std::size_t kMaxDistance = 4095;
constexpr std::uint32_t kMaxCopy = 256;
constexpr std::size_t kMaxRun = 264;

// The decoder reads the bit list backwards, so every command goes in
// reversed: its fields lowest bit first, then its prefix.
class BitList {
 public:
  void field(std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) bits_.push_back(static_cast<std::uint8_t>((v >> i) & 1));
  }
  void prefix(std::initializer_list<std::uint8_t> bits) { bits_.insert(bits_.end(), bits); }
  std::size_t size() const { return bits_.size(); }

  void run_header(std::size_t r) {
    if (r == 0) return;
    if (r <= 8) {
      field(static_cast<std::uint32_t>(r - 1), 3);
      prefix({0, 0});
    } else {
      field(static_cast<std::uint32_t>(r - 9), 8);
      prefix({1, 1, 1});
    }
  }

  void copy(std::uint32_t length, std::uint32_t d) {
    if (length == 3) {
      field(d, 9);
      prefix({0, 0, 1});
    } else if (length == 4) {
      field(d, 10);
      prefix({1, 0, 1});
    } else {
      field(d, 12);
      field(length - 1, 8);
      prefix({0, 1, 1});
    }
  }

  // Longwords of 32 bits, earliest bit in bit 31; the last one keeps its
  // marker above the bits still pending.
  std::vector<std::uint32_t> longwords() const {
    std::vector<std::uint32_t> out;
    out.reserve(bits_.size() / 32 + 1);
    std::uint32_t m = 1;
    for (std::uint8_t b : bits_) {
      if ((m & 0x80000000u) != 0) {
        out.push_back((m << 1) | b);
        m = 1;
      } else {
        m = (m << 1) | b;
      }
    }
    out.push_back(m);
    return out;
  }

 private:
  std::vector<std::uint8_t> bits_;
};

struct Copy {
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
};

// Every position from i + 1 within 4095 bytes ahead, nearest first, whose
// next three bytes equal those at i: only they can give a copy of 3 or more.
// `next` links each position to the following one with the same three bytes.
Copy best_copy(ByteSpan in, std::size_t i, const std::vector<std::uint32_t>& next) {
  const std::size_t len = in.size();
  const std::size_t n = std::min(len - i, kMaxDistance);
  Copy best;
  for (std::uint32_t j = next[i]; j != 0 && j - i <= n; j = next[j]) {
    const std::size_t d = j - i;
    if (j + 1 >= len) break;
    // The last input byte never belongs to a copy source.
    std::uint32_t m = 0;
    for (std::size_t k = 0; k < kMaxCopy; ++k) {
      if (in[i + k] != in[j + k]) break;
      ++m;
      if (j + k + 2 >= len) break;
    }
    std::uint32_t effective = 0;
    if (m >= 5) {
      effective = m;
    } else if (m == 4 && d < 1024) {
      effective = 4;
    } else if (m == 3 && d < 512) {
      effective = 3;
    }
    if (effective > best.length) best = {effective, static_cast<std::uint32_t>(d)};
    if (best.length == kMaxCopy) break;
  }
  return best;
}

std::vector<std::uint32_t> forward_chains(ByteSpan in) {
  // Chained by a 16-bit hash of the three bytes: a candidate of another
  // triple only costs a comparison that finds fewer than three equal bytes.
  std::vector<std::uint32_t> next(in.size(), 0);
  if (in.size() < 3) return next;
  std::vector<std::uint32_t> last(1u << 16, 0);  // position + 1; 0: none yet
  for (std::size_t p = in.size() - 2; p-- > 0;) {
    const std::uint32_t key = ((std::uint32_t{in[p]} << 8) ^ (std::uint32_t{in[p + 1]} << 4) ^ in[p + 2]) & 0xFFFF;
    if (last[key] != 0) next[p] = last[key] - 1;
    last[key] = static_cast<std::uint32_t>(p + 1);
  }
  return next;
}

}  // namespace

PackResult<ByteVec> pack_bytekiller(ByteSpan input) {
  std::int64_t margin = 0;
  return pack_bytekiller_measured(input, margin);
}

PackResult<ByteVec> pack_bytekiller_measured(ByteSpan input, std::int64_t& margin) {
  if (input.empty()) return pack_failed("Input must not be empty");
  // Both lengths go into 32-bit header fields.
  if (input.size() > 0xFFFFFFFFu) return pack_failed("Bytekiller input exceeds its 32-bit length field");
  const std::vector<std::uint32_t> next = forward_chains(input);
  BitList bits;
  std::size_t pending = 0;
  std::size_t i = 0;
  // The decoder has loaded the longword of a command's first bit by the
  // time it writes the command's bytes, the lowest of them at i.
  margin = std::numeric_limits<std::int64_t>::max();
  const auto measure = [&] {
    const auto loaded = static_cast<std::int64_t>(bits.size() / 32 * 4);
    margin = std::min(margin, static_cast<std::int64_t>(i) - loaded);
  };
  while (i < input.size()) {
    const Copy c = best_copy(input, i, next);
    measure();
    if (c.length >= 3) {
      bits.run_header(pending);
      pending = 0;
      bits.copy(c.length, c.distance);
      i += c.length;
      continue;
    }
    bits.field(input[i], 8);
    if (++pending == kMaxRun) {
      bits.run_header(pending);
      pending = 0;
    }
    ++i;
  }
  bits.run_header(pending);

  const std::vector<std::uint32_t> words = bits.longwords();
  if (words.size() > 0xFFFFFFFFu / 4) return pack_failed("Bytekiller input exceeds its 32-bit length field");
  std::uint32_t checksum = 0;
  for (std::uint32_t w : words) checksum ^= w;
  ByteVec out;
  out.reserve(12 + words.size() * 4);
  const auto put = [&out](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  };
  put(static_cast<std::uint32_t>(words.size() * 4));
  put(static_cast<std::uint32_t>(input.size()));
  put(checksum);
  for (std::uint32_t w : words) put(w);
  return out;
}

}  // namespace vq::pack
