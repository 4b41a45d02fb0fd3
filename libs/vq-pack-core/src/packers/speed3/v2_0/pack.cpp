// The SP20 packer: a greedy parse from the first byte to the last, written
// so that the backward decoder meets every token in reading order, then
// proven by decoding the container in the decoder's own work buffer. The
// 68000 depacker unpacks in place, 80 bytes above its packed data; a stream
// that would overwrite bytes it has not read yet fails that proof.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/speed3/pack_internals.hpp"
#include "vq/pack/packers/speed3.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kSp20MaxOffset = 65535;
constexpr std::uint64_t kSp20MaxMatch = 256;
constexpr std::uint64_t kSp20MaxRun = 65537;

// Every position of each two-byte key, ascending: one counting sort.
struct Sp20PairIndex {
  std::vector<std::uint32_t> starts;  // 65,537 bucket starts
  std::vector<std::uint32_t> positions;

  explicit Sp20PairIndex(ByteSpan data) : starts(65537, 0) {
    const std::size_t n = data.size();
    if (n < 2) return;
    const auto key = [&](std::size_t i) { return (std::size_t{data[i]} << 8) | data[i + 1]; };
    for (std::size_t i = 0; i + 1 < n; ++i) ++starts[key(i) + 1];
    for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    positions.resize(n - 1);
    std::vector<std::uint32_t> cursor(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) positions[cursor[key(i)]++] = static_cast<std::uint32_t>(i);
  }
};

// The bits and raw bytes of one token in the order the decoder reads them;
// count 0 stands for a raw byte.
struct Sp20Read {
  std::uint8_t count = 0;
  std::uint32_t value = 0;
};

class Sp20Writer {
 public:
  ByteVec bytes;

  // One token, appended in the reverse of its reading order.
  void token(std::initializer_list<Sp20Read> reads) {
    for (auto r = std::rbegin(reads); r != std::rend(reads); ++r) {
      if (r->count == 0) {
        bytes.push_back(static_cast<std::uint8_t>(r->value));
        continue;
      }
      for (unsigned i = 0; i < r->count; ++i) put_bit((r->value >> i) & 1u);
    }
  }

  // The value's selector and parts in reading order, as one token tail.
  void long_value_token(std::initializer_list<Sp20Read> head, std::uint32_t v) {
    std::vector<Sp20Read> reads(head);
    if (v < 16) {
      reads.insert(reads.end(), {{2, 0}, {4, v}});
    } else if (v < 256) {
      reads.insert(reads.end(), {{2, 1}, {0, v}});
    } else if (v < 4096) {
      reads.insert(reads.end(), {{2, 2}, {0, v >> 4}, {4, v & 15}});
    } else {
      reads.insert(reads.end(), {{2, 3}, {0, v >> 8}, {8, v & 255}});
    }
    for (auto r = reads.rbegin(); r != reads.rend(); ++r) token({*r});
  }

  void flush() { append_acc(); }

 private:
  void put_bit(unsigned b) {
    const bool marker_leaves = (acc_ & 1u) != 0;
    acc_ = (std::uint32_t{b} << 31) | (acc_ >> 1);
    if (marker_leaves) {
      append_acc();
      acc_ = 0x80000000;
    }
  }

  void append_acc() {
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<std::uint8_t>(acc_ >> s));
  }

  std::uint32_t acc_ = 0x80000000;
};

// The selector of a short value: 4 bits below 16, a byte below 256, else a
// byte and 4 bits.
void sp20_short_copy(Sp20Writer& w, std::uint32_t head, unsigned head_bits, std::uint32_t f) {
  if (f < 16) {
    w.token({{static_cast<std::uint8_t>(head_bits), head}, {2, 1}, {4, f}});
  } else if (f < 256) {
    w.token({{static_cast<std::uint8_t>(head_bits), head}, {2, 2}, {0, f}});
  } else {
    w.token({{static_cast<std::uint8_t>(head_bits), head}, {2, 3}, {0, f >> 4}, {4, f & 15}});
  }
}

class Sp20Parse {
 public:
  Sp20Parse(ByteSpan data, bool full_scan)
      : d_(data), n_(data.size()), index_(data), run_(data.size(), 1), full_scan_(full_scan) {
    // The equal bytes from each position on: a run test in one read.
    for (std::size_t i = n_ - 1; i-- > 0;) {
      if (d_[i] == d_[i + 1]) run_[i] = run_[i + 1] + 1;
    }
  }

  ByteVec run() {
    std::uint64_t p = 0;
    while (p + 1 < n_) p += step(p);
    w_.token({{1, 0}, {0, d_[n_ - 1]}});
    w_.flush();
    return std::move(w_.bytes);
  }

 private:
  struct Best {
    std::uint64_t length = 0;
    std::uint64_t offset = 0;
  };

  void consider(Best& best, std::uint64_t length, std::uint64_t offset) const {
    if (offset <= kSp20MaxOffset && length > best.length) best = {length, offset};
  }

  std::uint64_t step(std::uint64_t p) {
    const std::uint8_t t = d_[p];
    const std::uint64_t az = run_[p];
    const std::uint64_t ay = az - 1;

    // The candidates: later positions of the same pair, ascending.
    const std::size_t key = (std::size_t{t} << 8) | d_[p + 1];
    const auto first = index_.positions.begin() + index_.starts[key];
    const auto last = index_.positions.begin() + index_.starts[key + 1];
    bool has2 = false, has3 = false;
    std::uint64_t f2 = 0, f3 = 0;
    Best best;
    const bool run_search = az >= 5 && az <= 255;
    for (auto it = std::upper_bound(first, last, static_cast<std::uint32_t>(p + 1)); it != last; ++it) {
      const std::uint64_t e = *it;
      // Past this no copy can be taken: every offset would exceed 65,535
      // even for the longest match. The full scan stays for comparison.
      if (!full_scan_ && e - p > kSp20MaxOffset + kSp20MaxMatch) break;
      // No later candidate is longer than the longest match there is, and
      // the nearest of equals has won; the short copies came from the first
      // candidates, ahead of any match.
      if (!full_scan_ && best.length == kSp20MaxMatch) break;
      if (!has2 && e + 2 <= n_) {
        has2 = true;
        f2 = e - p - 2;
      }
      if (e + 2 >= n_ || d_[e + 2] != d_[p + 2]) continue;
      if (!has3 && e >= p + 3) {
        has3 = true;
        f3 = e - p - 3;
      }
      if (!run_search) {
        if (e < p + 4) continue;
        const std::uint64_t limit = std::min({e - p, n_ - p, n_ - e, kSp20MaxMatch});
        if (limit < 4) continue;
        const std::uint64_t length = match_length_at(d_, p, e, limit);
        if (length >= 4) consider(best, length, e - p - length);
        continue;
      }
      if (e < p + az) continue;
      if (e + az > n_) break;
      if (run_[e] < az || d_[e] != t) continue;
      consider(best, az, e - p - az);
      if (e + az < n_ && p + az < n_ && d_[e + az] != t && d_[e + az] == d_[p + az]) {
        if (e > p + az) consider(best, az + 1, e - p - az - 1);
        if (az + 1 < n_ - p) {
          const std::uint64_t bound = std::min({n_ - e, e - p, kSp20MaxMatch});
          for (std::uint64_t k = az + 1; k < bound && d_[p + k] == d_[e + k]; ++k) consider(best, k + 1, e - p - k - 1);
        }
      }
    }

    if (best.length != 0) {
      bool take = true;
      if (az >= 5) {
        if (best.length == az) {
          take = best.offset <= (az == 5 ? 255u : 15u);
        } else if (best.length == az + 1) {
          take = best.offset <= 4095;
        } else {
          take = best.length > ay;
        }
      }
      if (take) {
        const auto f = static_cast<std::uint32_t>(best.offset);
        if (best.length == 4) {
          if (f <= 4095) {
            sp20_short_copy(w_, 0b11100, 5, f);
            return 4;
          }
          if (has3 && f3 <= 4095) {
            sp20_short_copy(w_, 0b110, 3, static_cast<std::uint32_t>(f3));
            return 3;
          }
          if (has2 && f2 <= 255) {
            w_.token({{3, 0b100}, {0, static_cast<std::uint32_t>(f2)}});
            return 2;
          }
        } else if (best.length == 5) {
          w_.long_value_token({{5, 0b11101}}, f);
          return 5;
        } else {
          const auto l = static_cast<std::uint32_t>(best.length - 2);
          const std::uint8_t ss = l < 16 ? 1 : l < 64 ? 2 : 3;
          w_.long_value_token({{4, 0b1011}, {2, ss}, {static_cast<std::uint8_t>(2 * ss + 2), l}}, f);
          return best.length;
        }
      }
    }

    if (ay <= 3) {
      if (has3 && f3 <= 4095) {
        sp20_short_copy(w_, 0b110, 3, static_cast<std::uint32_t>(f3));
        return 3;
      }
      if (ay != 3 && has2 && f2 <= 255) {
        w_.token({{3, 0b100}, {0, static_cast<std::uint32_t>(f2)}});
        return 2;
      }
    }
    if (az >= 3) {
      // The last run covers at least 2 bytes.
      std::uint64_t left = ay;
      while (left > kSp20MaxRun) {
        const std::uint64_t c = std::min(left - 2, kSp20MaxRun);
        w_.long_value_token({{6, 0b101100}}, static_cast<std::uint32_t>(c - 2));
        left -= c;
      }
      w_.long_value_token({{6, 0b101100}}, static_cast<std::uint32_t>(left - 2));
      return ay;
    }
    if (az == 2) {
      w_.token({{7, 0b1110000}});
      return 1;
    }
    const auto delta = static_cast<std::uint8_t>(d_[p + 1] - t);
    if (t == 0) {
      w_.token({{5, 0b11000}});
    } else if ((t & (t - 1)) == 0) {
      w_.token({{4, 0b1111}, {3, static_cast<std::uint32_t>(std::countr_zero(t))}});
    } else if (delta >= 248 || delta <= 8) {
      // t = next - delta: next + d with d = -delta.
      const unsigned v = delta <= 8 ? 2u * (delta - 1u) : 2u * (256u - delta - 1u) + 1u;
      w_.token({{4, 0b1010}, {4, v}});
    } else {
      w_.token({{1, 0}, {0, t}});
    }
    return 1;
  }

  ByteSpan d_;
  std::uint64_t n_;
  Sp20PairIndex index_;
  std::vector<std::uint32_t> run_;
  bool full_scan_;
  Sp20Writer w_;
};

}  // namespace

PackResult<ByteVec> pack_speed3_v20_scan(ByteSpan input, std::uint16_t flash, bool full_scan) {
  if (input.empty()) return pack_failed("SP20 pack requires at least one byte");
  if (input.size() > 0xFFFFFFFFu) return pack_failed("speed3 input exceeds its 32-bit length field");
  ByteVec payload = Sp20Parse(input, full_scan).run();
  if (payload.size() > 0xFFFFFFFFu) return pack_failed("speed3 input exceeds its 32-bit length field");

  ByteVec out = {'S', 'P', '2', '0', 0, 0, static_cast<std::uint8_t>(flash >> 8), static_cast<std::uint8_t>(flash)};
  for (const std::uint64_t v : {std::uint64_t{payload.size()}, std::uint64_t{input.size()}}) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  }
  out.insert(out.end(), payload.begin(), payload.end());

  // The proof: the decoder's work buffer is the 68000's memory when it
  // unpacks in place.
  const auto back = depack_speed3_v20(out, input.size());
  if (!back) return pack_failed("SP20 stream is not in-place decodable (input too incompressible for the container)");
  if (!std::equal(back->begin(), back->end(), input.begin(), input.end())) {
    return pack_failed("SP20 pack produced a stream that does not decode back to the input");
  }
  return out;
}

PackResult<ByteVec> pack_speed3_v20(ByteSpan input, std::uint16_t flash) {
  return pack_speed3_v20_scan(input, flash, false);
}

}  // namespace vq::pack
