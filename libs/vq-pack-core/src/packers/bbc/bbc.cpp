#include <algorithm>
#include <cstring>

#include "../codec_support.hpp"
#include "bbc_parse.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

PackResult<ByteVec> bbc_version_depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  return depack_bbc(input, limit);
}
PackResult<ByteVec> bbc_version_pack(ByteSpan input, const PackSettings&) { return pack_bbc(input); }

}  // namespace

const SingleVersionOps kBbcOps{probe_bbc, bbc_version_depack, bbc_version_pack};

// "BBC" and then "!" or the digit 2.
bool identify_bbc(ByteSpan input) {
  return input.size() >= 4 && has_magic_at(input, 0, "BBC") && (input[3] == '!' || input[3] == '2');
}

PackResult<PackMetadata> probe_bbc(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(CorruptInput{0, "BBC stream too short for header"}));
  if (!identify_bbc(input)) return std::unexpected(PackError(CorruptInput{0, "Missing BBC magic signature in header"}));
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = 12;
  m.version = "1_0";
  m.family = "bbc";
  m.codec = "bbc";
  m.input_len = input.size();
  return m;
}

std::vector<DetectHit> detect_bbc(ByteSpan input) {
  if (identify_bbc(input)) return {DetectHit{"bbc", "1_0", 0, 0}};
  return {};
}

namespace {

// Bits most significant first, through a 64-bit window over the stream.
class BbcBitReader {
 public:
  explicit BbcBitReader(ByteSpan stream) : stream_(stream) {}

  // The next `n` bits (at most 24) as a number, or false when the stream
  // ends first.
  bool take(unsigned n, std::uint32_t& v) {
    while (have_ < n) {
      if (next_ == stream_.size()) return false;
      acc_ = acc_ << 8 | stream_[next_++];
      have_ += 8;
    }
    have_ -= n;
    v = static_cast<std::uint32_t>(acc_ >> have_) & ((1u << n) - 1);
    return true;
  }

  // Bytes of which at least one bit has been read.
  std::uint64_t consumed() const { return next_ - have_ / 8; }

 private:
  ByteSpan stream_;
  std::uint64_t next_ = 0;
  std::uint64_t acc_ = 0;
  unsigned have_ = 0;
};

}  // namespace

// The declared length U is held to the limit (the default one when none is
// given) before it is reserved, so a hostile header costs nothing.
PackResult<ByteVec> depack_bbc(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (input.size() < 12) return corrupt(0, "BBC stream too short for header");
  if (!identify_bbc(input)) return corrupt(0, "Invalid BBC magic signature");
  const std::uint64_t target = be32_at(input, 4);
  if (target == 0) return ByteVec{};
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (target > bound) return std::unexpected(PackError(OutputTooLarge{target, bound}));
  auto made = decoder_output_new(target, target);
  if (!made) return std::unexpected(std::move(made.error()));
  DecoderOutput out = std::move(*made);
  BbcBitReader in(input.subspan(12));
  const auto ended = [&in] { return corrupt(in.consumed(), "Unexpected end of BBC compressed stream"); };
  std::uint32_t v = 0;
  while (out.size() < target) {
    if (!in.take(1, v)) return ended();
    if (v == 0) {
      if (!in.take(8, v)) return ended();
      if (auto ok = decoder_output_push(out, static_cast<std::uint8_t>(v)); !ok) return std::unexpected(ok.error());
      continue;
    }
    std::uint32_t length = 2;
    if (!in.take(1, v)) return ended();
    if (v == 1) {
      if (!in.take(1, v)) return ended();
      length = 3;
      if (v == 1) {
        if (!in.take(1, v)) return ended();
        const unsigned width = v == 0 ? 2 : 8;
        if (!in.take(width, v)) return ended();
        length = (width == 2 ? 4 : 8) + v;
      }
    }
    if (!in.take(1, v)) return ended();
    const unsigned width = v == 0 ? 7 : 13;
    if (!in.take(width, v)) return ended();
    const std::uint64_t offset = std::uint64_t{v} + 1;
    if (offset > out.size()) return corrupt(in.consumed(), "BBC match offset exceeds output window");
    // Byte by byte: an offset below the length repeats what it writes.
    const std::uint64_t n = std::min<std::uint64_t>(length, target - out.size());
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t b = out.bytes()[out.size() - offset];
      if (auto ok = decoder_output_push(out, b); !ok) return std::unexpected(ok.error());
    }
  }
  return out.take();
}

namespace {

// Hash chains over the sources in the window, walked from the nearest one
// outwards: the offsets come in increasing order, as the plain scan of
// offsets 1, 2, ... tries them, so keeping the first strictly longer match
// and stopping at the longest possible one picks the same token.
//
// The first chain holds every source that shares the first two bytes.
// Once the best match is w bytes long, only a source that shares the first
// w + 1 bytes can beat it, so the walk moves on to the chain of the next
// longer prefix (4, 8, 16 bytes), at the first source beyond the one it
// has reached: the sources skipped that way share too short a prefix.
// Without this, inputs of few byte values put thousands of sources on
// every pair's chain.
class BbcMatchFinder {
 public:
  explicit BbcMatchFinder(ByteSpan input) : input_(input) {
    for (std::size_t l = 0; l < kLevels; ++l) {
      levels_[l].head.assign(l == 0 ? 65536 : kHashedHeads, kNone);
      levels_[l].prev.assign(kRing, kNone);
    }
  }

  BbcToken longest(std::size_t p) {
    insert_up_to(p);
    const std::size_t max_len = std::min<std::size_t>(input_.size() - p, kBbcMaxMatch);
    BbcToken best{0, 0};
    std::size_t level = 0;
    std::uint32_t reached = static_cast<std::uint32_t>(p);
    std::uint32_t j = levels_[0].head[key(0, p)];
    while (j != kNone && p - j <= kBbcWindow) {
      if (j >= reached) {
        j = levels_[level].prev[j & (kRing - 1)];
        continue;
      }
      reached = j;
      // Only a source that also matches at the current best length can
      // beat it.
      if (input_[j + best.length] == input_[p + best.length]) {
        std::size_t len = 0;
        while (len < max_len && input_[j + len] == input_[p + len]) ++len;
        if (len > best.length) {
          best = BbcToken{static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(p - j)};
          if (len == max_len) break;
        }
      }
      if (level + 1 < kLevels && best.length >= kWidths[level + 1]) {
        while (level + 1 < kLevels && best.length >= kWidths[level + 1]) ++level;
        j = levels_[level].head[key(level, p)];
      } else {
        j = levels_[level].prev[j & (kRing - 1)];
      }
    }
    return best;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::size_t kLevels = 4;
  static constexpr std::size_t kWidths[kLevels] = {2, 4, 8, 16};
  static constexpr std::size_t kHashedHeads = 16384;
  // A source's link is overwritten only by one 16384 positions on, beyond
  // the window of any position that can still reach it.
  static constexpr std::size_t kRing = 16384;

  struct Level {
    std::vector<std::uint32_t> head;
    std::vector<std::uint32_t> prev;
  };

  // The first two bytes exactly; longer prefixes hashed, the compare
  // telling sources that only share the hash apart.
  std::uint32_t key(std::size_t level, std::size_t q) const {
    const std::uint8_t* at = input_.data() + q;
    if (level == 0) return std::uint32_t{at[0]} << 8 | at[1];
    std::uint64_t h = 0;
    if (level == 1) {
      std::uint32_t w = 0;
      std::memcpy(&w, at, 4);
      h = w * 0x9E3779B97F4A7C15ull;
    } else {
      std::uint64_t w[2] = {0, 0};
      std::memcpy(w, at, kWidths[level]);
      h = (w[0] * 0x9E3779B97F4A7C15ull ^ w[1]) * 0xC2B2AE3D27D4EB4Full;
    }
    return static_cast<std::uint32_t>(h >> 50);
  }

  void insert_up_to(std::size_t p) {
    for (; inserted_ < p; ++inserted_) {
      for (std::size_t l = 0; l < kLevels && inserted_ + kWidths[l] <= input_.size(); ++l) {
        std::uint32_t& h = levels_[l].head[key(l, inserted_)];
        levels_[l].prev[inserted_ & (kRing - 1)] = h;
        h = static_cast<std::uint32_t>(inserted_);
      }
    }
  }

  ByteSpan input_;
  Level levels_[kLevels];
  std::size_t inserted_ = 0;
};

class BbcBitWriter {
 public:
  void put(std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      cur_ = static_cast<std::uint8_t>(cur_ << 1 | (v >> i & 1));
      if (++used_ == 8) {
        out_.push_back(cur_);
        cur_ = 0;
        used_ = 0;
      }
    }
  }
  // The last byte is filled with zero bits.
  ByteVec finish() {
    if (used_ > 0) out_.push_back(static_cast<std::uint8_t>(cur_ << (8 - used_)));
    return std::move(out_);
  }

 private:
  ByteVec out_;
  std::uint8_t cur_ = 0;
  unsigned used_ = 0;
};

}  // namespace

std::vector<BbcToken> bbc_greedy_parse(ByteSpan input) {
  std::vector<BbcToken> tokens;
  if (input.empty()) return tokens;
  // The chains hold 32-bit positions; longer inputs are refused by the
  // packer's length field before they get here.
  BbcMatchFinder finder(input);
  std::size_t p = 0;
  while (p < input.size()) {
    BbcToken t{1, 0};
    if (p > 0 && input.size() - p >= 2) {
      const BbcToken m = finder.longest(p);
      if (m.length >= 2) t = m;
    }
    tokens.push_back(t);
    p += t.length;
  }
  return tokens;
}

PackResult<ByteVec> pack_bbc(ByteSpan input) {
  if (input.size() > 0xFFFFFFFFu) return pack_failed("BBC input exceeds its 32-bit length field");
  BbcBitWriter w;
  std::size_t p = 0;
  for (const BbcToken& t : bbc_greedy_parse(input)) {
    if (t.offset == 0) {
      w.put(input[p], 9);  // a 0 flag, then the byte
    } else {
      w.put(1, 1);
      if (t.length == 2) {
        w.put(0, 1);
      } else if (t.length == 3) {
        w.put(0b10, 2);
      } else if (t.length < 8) {
        w.put(0b110, 3);
        w.put(t.length - 4, 2);
      } else {
        w.put(0b111, 3);
        w.put(t.length - 8, 8);
      }
      if (t.offset <= 128) {
        w.put(t.offset - 1, 8);  // a 0 flag, then 7 bits
      } else {
        w.put(1, 1);
        w.put(t.offset - 1, 13);
      }
    }
    p += t.length;
  }
  ByteVec stream = w.finish();
  if (stream.size() > 0xFFFFFFFFu) return pack_failed("BBC packed length exceeds its 32-bit length field");
  ByteVec out(12);
  out[0] = 'B';
  out[1] = 'B';
  out[2] = 'C';
  out[3] = '!';
  for (int i = 0; i < 4; ++i) {
    out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(input.size() >> (24 - 8 * i));
    out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(stream.size() >> (24 - 8 * i));
  }
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
