#include <algorithm>
#include <string_view>
#include <vector>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/idragon.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kTag = "PAWN";
constexpr int kOffsetBits[] = {8, 10, 12, 13};
constexpr std::uint32_t kOffsetBase[] = {0, 256, 1280, 5376};
constexpr std::uint32_t kLengthBase[] = {0, 3, 18, 81};
constexpr std::size_t kMaxLiterals = 336;

// Longwords from the last towards the first. The first word's highest set
// bit is a marker, every later word gives all 32 bits, bit 0 first. The
// look-ahead word may lie before the stream's start; once such a word is
// needed the stream has ended, which a cut file must not turn into zeros.
class BackwardBits {
 public:
  explicit BackwardBits(ByteSpan s) : s_(s), words_(s.size() / 4) {
    bits_ = fetch();
    next_ = fetch();
  }
  std::uint32_t bit() {
    std::uint32_t b = bits_ & 1;
    bits_ >>= 1;
    if (bits_ == 0) {
      if (fetched_ > words_) ended_ = true;
      bits_ = next_;
      next_ = fetch();
      b = bits_ & 1;
      bits_ = (bits_ >> 1) | 0x80000000u;
    }
    return b;
  }
  bool ended() const { return ended_; }
  std::uint32_t bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }

 private:
  // Counts the words asked for, those before the start too.
  std::uint32_t fetch() {
    if (fetched_++ >= words_) return 0;
    return *bytes_read_be_u32(s_, s_.size() - 4 * fetched_);
  }
  ByteSpan s_;
  std::size_t words_;
  std::size_t fetched_ = 0;
  bool ended_ = false;
  std::uint32_t bits_ = 0;
  std::uint32_t next_ = 0;
};

std::uint32_t distance(BackwardBits& in) {
  const std::uint32_t c = in.bits(2);
  return kOffsetBase[c] + in.bits(kOffsetBits[c]);
}

std::uint32_t length_value(BackwardBits& in) {
  const std::uint32_t k = in.bits(2);
  return kLengthBase[k] + in.bits(static_cast<int>(2 * k + 2));
}

// Bits in the order the decoder reads them; a token goes into the stream
// reversed, so the decoder, reading backwards, meets them in this order.
class Token {
 public:
  void field(std::uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) bits_.push_back(static_cast<std::uint8_t>((v >> i) & 1));
  }
  void distance(std::uint32_t d) {
    std::uint32_t c = 0;
    while (c < 3 && d >= kOffsetBase[c + 1]) ++c;
    field(c, 2);
    field(d - kOffsetBase[c], kOffsetBits[c]);
  }
  void length(std::uint32_t v) {
    std::uint32_t k = 0;
    while (k < 3 && v > kLengthBase[k + 1]) ++k;
    field(k, 2);
    field(v - kLengthBase[k], static_cast<int>(2 * k + 2));
  }
  const std::vector<std::uint8_t>& bits() const { return bits_; }

 private:
  std::vector<std::uint8_t> bits_;
};

class Writer {
 public:
  void token(const Token& t) {
    const auto& b = t.bits();
    for (auto it = b.rbegin(); it != b.rend(); ++it) bit(*it);
  }
  void literals(ByteSpan bytes) {
    if (bytes.size() < 8) {
      for (std::uint8_t b : bytes) {
        Token t;
        t.field(0, 1);
        t.field(b, 8);
        token(t);
      }
      return;
    }
    Token t;
    t.field(0b111, 3);
    t.length(static_cast<std::uint32_t>(bytes.size() - 8));
    // The decoder writes each byte at the next lower index: the run's last
    // byte comes first.
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) t.field(*it, 8);
    token(t);
  }
  ByteVec finish(std::uint32_t unpacked) {
    put(a_);
    put(unpacked);
    return std::move(out_);
  }

 private:
  void bit(std::uint8_t b) {
    if ((a_ & 0x80000000u) != 0) {
      put((a_ << 1) | b);
      a_ = 1;
    } else {
      a_ = (a_ << 1) | b;
    }
  }
  void put(std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out_.push_back(static_cast<std::uint8_t>(v >> s));
  }
  ByteVec out_;
  std::uint32_t a_ = 1;
};

}  // namespace

PackResult<ByteVec> depack_idragon_stream(ByteSpan stream, std::uint64_t unpacked_len) {
  if (unpacked_len == 0) return ByteVec{};
  if (stream.size() < 4) return std::unexpected(PackError(HeaderTooShort{4, stream.size()}));
  BackwardBits in(stream);
  // Kept in the order produced (index 0 = the last byte), growing with the
  // tokens; the callers have compared the declared length with their limit.
  ByteVec out;
  out.reserve(static_cast<std::size_t>(std::min(unpacked_len, kDefaultDepackLimit)));
  constexpr std::string_view kEnded = "Ivory Dragon stream ended before the declared length";
  const auto copy = [&](std::uint32_t count, std::uint32_t d) -> PackResult<void> {
    if (in.ended()) return corrupt(0, kEnded);
    for (std::uint32_t k = 0; k < count; ++k) {
      if (out.size() == unpacked_len) return corrupt(0, "match overran the plaintext start");
      // The source lies d above the byte written next: beyond the end when
      // more than the bytes produced; d = 0 reads the unwritten zero.
      if (d > out.size()) return corrupt(0, "match source outside the plaintext");
      out.push_back(d == 0 ? 0 : out[out.size() - d]);
    }
    return {};
  };
  while (out.size() < unpacked_len) {
    PackResult<void> step;
    if (in.bit() == 0) {
      const auto b = static_cast<std::uint8_t>(in.bits(8));
      if (in.ended()) return corrupt(0, kEnded);
      out.push_back(b);
      continue;
    }
    if (in.bit() == 0) {
      if (in.bit() == 0) {
        step = copy(1, in.bits(4) + 1);
      } else {
        const std::uint32_t z = in.bits(3);
        step = z == 0 ? copy(2, in.bits(9)) : copy(z + 2, distance(in));
      }
    } else if (in.bit() == 0) {
      const std::uint32_t v = length_value(in);
      step = copy(v + 10, distance(in));
    } else {
      const std::uint32_t count = length_value(in) + 8;
      for (std::uint32_t k = 0; k < count && step; ++k) {
        if (out.size() == unpacked_len) {
          step = corrupt(0, "literal run overran the plaintext start");
        } else {
          const auto b = static_cast<std::uint8_t>(in.bits(8));
          if (in.ended()) {
            step = corrupt(0, kEnded);
          } else {
            out.push_back(b);
          }
        }
      }
    }
    if (!step) return std::unexpected(step.error());
  }
  std::reverse(out.begin(), out.end());
  return out;
}

bool is_idragon_pawn(ByteSpan data) {
  return data.size() >= 8 && std::equal(kTag.begin(), kTag.end(), data.end() - 4);
}

PackResult<IdragonPawnTrailer> parse_idragon_pawn_trailer(ByteSpan input) {
  if (input.size() < 8) return std::unexpected(PackError(HeaderTooShort{8, input.size()}));
  if (!is_idragon_pawn(input)) return std::unexpected(PackError(MagicMismatch{input.size() - 4}));
  return IdragonPawnTrailer{*bytes_read_be_u32(input, input.size() - 8), input.size() - 8};
}

PackResult<ByteVec> depack_idragon(ByteSpan input) {
  VQ_PACK_TRY(t, parse_idragon_pawn_trailer(input));
  VQ_PACK_TRY(out, depack_idragon_stream(input.first(static_cast<std::size_t>(t.stream_len)), t.unpacked_len));
  if (out.size() != t.unpacked_len) return corrupt(0, "unpacked length mismatch");
  return out;
}

PackResult<ByteVec> pack_idragon_original(ByteSpan input, IdragonSpeed speed) {
  const std::size_t n = input.size();
  if (n == 0 || n > 65536) {
    return std::unexpected(PackError(InvalidOptions{"idragon", "original Data encoding requires 1..=65536 input bytes"}));
  }
  static constexpr std::size_t kWindows[] = {13567, 9216, 4096};
  const std::size_t window = kWindows[static_cast<std::size_t>(speed)];
  const auto at = [&](std::size_t j) -> std::uint8_t { return j < n ? input[j] : 0; };
  // Beyond the eleven nearest sources only a source whose two bytes are
  // those at pos can give a match: the search walks the chain of each
  // position's next equal pair there instead of every position.
  const std::vector<std::int32_t> next_pair = build_pair_chains(input);
  Writer w;
  std::size_t pos = 0;
  std::size_t pending = 0;
  while (pos < n) {
    std::size_t len = 0;
    std::size_t stored = 0;
    std::size_t dist = 0;
    if (pos + 1 < n) {
      const std::size_t limit = std::min(n, pos + window);
      const std::uint8_t c0 = input[pos];
      const std::uint8_t c1 = input[pos + 1];
      const auto consider = [&](std::size_t q) {
        const std::size_t d = q - pos;
        if (input[q] != c0) return;
        if (at(q + 1) != c1) {
          if (len == 0 && q + 1 < limit && d < 12) {
            len = 1;
            stored = d;
            dist = d;
          }
          return;
        }
        const std::size_t most = limit - q + 1;
        std::size_t m = 0;
        while (m < most && at(pos + m) == at(q + m)) ++m;
        const std::size_t l = std::min({m, limit - q, kMaxLiterals});
        if (l <= len || (d >= 11 && l == 1) || (d >= 512 && l == 2)) return;
        len = l;
        dist = d;
        stored = l == 1 ? d + 1 : d;
      };
      const std::size_t near_end = std::min(limit, pos + 12);
      for (std::size_t q = pos + 1; q < near_end && len < kMaxLiterals; ++q) consider(q);
      // The chain holds the sources up to n - 2, nearest first. The last
      // byte, paired with the zero read past the end, is at the window's
      // end: a match there keeps one byte, which counts only nearer than 12.
      for (std::int32_t q = next_pair[pos]; q >= 0 && static_cast<std::size_t>(q) < limit && len < kMaxLiterals;
           q = next_pair[static_cast<std::size_t>(q)]) {
        if (static_cast<std::size_t>(q) >= near_end) consider(static_cast<std::size_t>(q));
      }
    }
    if (len == 0) {
      ++pos;
      if (++pending == kMaxLiterals) {
        w.literals(input.subspan(pos - pending, pending));
        pending = 0;
      }
      continue;
    }
    if (pos + len + stored > n) {
      return std::unexpected(PackError(InvalidOptions{"idragon", "original match would read beyond the plaintext end"}));
    }
    w.literals(input.subspan(pos - pending, pending));
    pending = 0;
    Token t;
    if (len == 1) {
      t.field(0b100, 3);
      t.field(static_cast<std::uint32_t>(stored - 1), 4);
    } else if (len == 2) {
      t.field(0b101, 3);
      t.field(0, 3);
      t.field(static_cast<std::uint32_t>(dist), 9);
    } else if (len <= 9) {
      t.field(0b101, 3);
      t.field(static_cast<std::uint32_t>(len - 2), 3);
      t.distance(static_cast<std::uint32_t>(dist));
    } else {
      t.field(0b110, 3);
      t.length(static_cast<std::uint32_t>(len - 10));
      t.distance(static_cast<std::uint32_t>(dist));
    }
    w.token(t);
    pos += len;
  }
  w.literals(input.subspan(pos - pending, pending));
  ByteVec out = w.finish(static_cast<std::uint32_t>(n));
  if (out.size() >= n) {
    return std::unexpected(
        PackError(InvalidOptions{"idragon", "original Data producer does not write a non-shrinking stream"}));
  }
  out.insert(out.end(), kTag.begin(), kTag.end());
  return out;
}

}  // namespace vq::pack
