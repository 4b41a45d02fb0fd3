#include <algorithm>
#include <array>
#include <string_view>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/bytekiller.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kTrailerLen = 12;
constexpr std::uint64_t kMaxUnpacked = 0x1000000;

std::uint16_t be16(ByteSpan b, std::uint64_t at) {
  return static_cast<std::uint16_t>(b[static_cast<std::size_t>(at)] << 8 | b[static_cast<std::size_t>(at) + 1]);
}

// Words from the one below the first word downwards; the register keeps a
// marker bit above the bits not read yet.
class WordBits {
 public:
  WordBits(ByteSpan in, std::uint64_t first) : in_(in), pos_(first), reg_(be16(in, first)) {}

  PackResult<std::uint32_t> bit() {
    if (reg_ >= 2) {
      const std::uint32_t b = reg_ & 1u;
      reg_ >>= 1;
      return b;
    }
    if (pos_ < 2) return corrupt(0, "Byte Killer v2.0r stream underran the container");
    pos_ -= 2;
    const std::uint16_t w = be16(in_, pos_);
    reg_ = static_cast<std::uint16_t>((reg_ & 1u) << 15 | w >> 1);
    return w & 1u;
  }

  PackResult<std::uint32_t> bits(int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      VQ_PACK_TRY(b, bit());
      v = v << 1 | b;
    }
    return v;
  }

 private:
  ByteSpan in_;
  std::uint64_t pos_;
  std::uint16_t reg_;
};

// Bits are written in the reverse of the reading order: a field from its
// lowest bit, then the prefix. A full register goes out as one word.
class WordWriter {
 public:
  void put(std::uint32_t bit) {
    if (reg_ & 0x8000u) {
      const auto w = static_cast<std::uint16_t>(reg_ << 1 | bit);
      out_.push_back(static_cast<std::uint8_t>(w >> 8));
      out_.push_back(static_cast<std::uint8_t>(w));
      reg_ = 1;
    } else {
      reg_ = static_cast<std::uint16_t>(reg_ << 1 | bit);
    }
  }
  void field(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) put(value >> i & 1u);
  }
  void prefix(std::initializer_list<std::uint32_t> bits) {
    for (std::uint32_t b : bits) put(b);
  }
  void run_header(std::uint32_t pending) {
    if (pending == 0) return;
    if (pending <= 8) {
      field(pending - 1, 3);
      prefix({0, 0});
    } else {
      field(pending - 9, 8);
      prefix({1, 1, 1});
    }
  }
  ByteVec finish() {
    out_.push_back(static_cast<std::uint8_t>(reg_ >> 8));
    out_.push_back(static_cast<std::uint8_t>(reg_));
    return std::move(out_);
  }

 private:
  ByteVec out_;
  std::uint16_t reg_ = 1;
};

void put_be32(ByteVec& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The distance a copy of `length` bytes may reach in its short or long form.
std::uint64_t distance_limit(std::uint64_t length) {
  return length == 2 ? 256 : length == 3 ? 512 : length == 4 ? 1024 : 8192;
}

}  // namespace

JpmTrailer parse_bytekiller_v20r_trailer(ByteSpan input) {
  constexpr std::string_view kMagic = "JPM!";
  JpmTrailer t;
  if (input.size() < 14) return t;
  t.total_len = *bytes_read_be_u32(input, input.size() - 12);
  t.unpacked_len = *bytes_read_be_u32(input, input.size() - 8);
  t.valid = std::equal(kMagic.begin(), kMagic.end(), input.end() - 4) && t.total_len == input.size() &&
            t.unpacked_len != 0 && t.unpacked_len <= kMaxUnpacked;
  return t;
}

std::optional<std::uint32_t> bytekiller_v20r_trailer_unpacked_len(ByteSpan input) {
  const JpmTrailer t = parse_bytekiller_v20r_trailer(input);
  if (!t.valid) return std::nullopt;
  return t.unpacked_len;
}

PackResult<ByteVec> depack_bytekiller_v20r(ByteSpan input, std::optional<std::uint64_t> limit) {
  const JpmTrailer t = parse_bytekiller_v20r_trailer(input);
  if (!t.valid) return std::unexpected(PackError(UnknownFormat{}));
  if (limit && t.unpacked_len > *limit) return std::unexpected(PackError(OutputTooLarge{t.unpacked_len, *limit}));
  const std::uint64_t u = t.unpacked_len;
  ByteVec out(static_cast<std::size_t>(u), 0);
  std::uint64_t p = u;
  WordBits in(input, input.size() - 14);
  // Stores `count` bytes, literals from the stream or copies from `distance`
  // above the byte being written.
  const auto store = [&](std::uint32_t count, std::optional<std::uint32_t> distance) -> PackResult<void> {
    for (std::uint32_t k = 0; k < count; ++k) {
      if (p == 0) return corrupt(0, "Byte Killer v2.0r literal run overran the output");
      std::uint8_t byte = 0;
      if (distance) {
        const std::uint64_t source = p - 1 + *distance;
        if (source >= u) return corrupt(p - 1, "Byte Killer v2.0r match source out of bounds");
        byte = out[static_cast<std::size_t>(source)];
      } else {
        VQ_PACK_TRY(b, in.bits(8));
        byte = static_cast<std::uint8_t>(b);
      }
      out[static_cast<std::size_t>(--p)] = byte;
    }
    return {};
  };
  while (p > 0) {
    VQ_PACK_TRY(first, in.bit());
    PackResult<void> step;
    if (first == 0) {
      VQ_PACK_TRY(second, in.bit());
      if (second == 0) {
        VQ_PACK_TRY(n, in.bits(3));
        step = store(n + 1, std::nullopt);
      } else {
        VQ_PACK_TRY(d, in.bits(8));
        step = store(2, d);
      }
    } else {
      VQ_PACK_TRY(kind, in.bits(2));
      if (kind == 0 || kind == 1) {
        VQ_PACK_TRY(d, in.bits(kind == 0 ? 9 : 10));
        step = store(kind + 3, d);
      } else if (kind == 2) {
        VQ_PACK_TRY(n, in.bits(8));
        VQ_PACK_TRY(d, in.bits(13));
        step = store(n + 1, d);
      } else {
        VQ_PACK_TRY(n, in.bits(8));
        step = store(n + 9, std::nullopt);
      }
    }
    if (!step) return std::unexpected(step.error());
  }
  return out;
}

namespace {

struct JpmMatch {
  std::uint64_t length = 1;
  std::uint64_t distance = 0;
};

// One candidate of the scan: the leading equal bytes of input[i ..] and
// input[q ..], counting only source bytes up to end - 2. It is taken when it
// is longer than the best (uncapped against capped) and its distance fits
// the form of its capped length. The scan goes on at q + m + 1.
std::uint64_t jpm_candidate(ByteSpan input, std::uint64_t i, std::uint64_t q, std::uint64_t end, JpmMatch& best) {
  std::uint64_t m = 0;
  while (q + m <= end - 2 && input[i + m] == input[q + m]) ++m;
  const std::uint64_t length = std::min<std::uint64_t>(m, 256);
  if (m > best.length && q - i < distance_limit(length)) best = {length, q - i};
  return q + m + 1;
}

// The search as its format fixes it: every position from i + 1 whose two
// bytes equal those at i is a candidate, and a compared run is skipped whole.
JpmMatch jpm_scan(ByteSpan input, std::uint64_t i, std::uint64_t end) {
  JpmMatch best;
  if (i + 2 >= end) return best;
  for (std::uint64_t q = i + 1; q + 1 < end;) {
    if (input[q] != input[i] || input[q + 1] != input[i + 1]) {
      ++q;
      continue;
    }
    q = jpm_candidate(input, i, q, end, best);
  }
  return best;
}

// The same candidates in the same order, found through the chain of the
// positions that start with the same two bytes: a position inside a skipped
// run is passed over, as the scan passes over it.
JpmMatch jpm_chained(ByteSpan input, std::uint64_t i, std::uint64_t end, const std::vector<std::uint32_t>& next) {
  JpmMatch best;
  if (i + 2 >= end) return best;
  std::uint64_t allowed = i + 1;
  for (std::uint64_t q = next[i]; q != 0 && q + 1 < end && allowed + 1 < end; q = next[q]) {
    if (q < allowed) continue;
    allowed = jpm_candidate(input, i, q, end, best);
  }
  return best;
}

// For each position, the next one with the same two bytes (0: none).
std::vector<std::uint32_t> jpm_pair_chains(ByteSpan input) {
  std::vector<std::uint32_t> next(input.size(), 0);
  if (input.size() < 2) return next;
  std::vector<std::uint32_t> last(1u << 16, 0);
  for (std::size_t p = input.size() - 1; p-- > 0;) {
    const std::uint32_t key = std::uint32_t{input[p]} << 8 | input[p + 1];
    next[p] = last[key];
    last[key] = static_cast<std::uint32_t>(p);
  }
  return next;
}

template <typename Search>
PackResult<ByteVec> jpm_pack(ByteSpan input, BytekillerCompression compression, const Search& search) {
  const std::uint64_t n = input.size();
  if (n == 0 || n > kMaxUnpacked) return pack_failed("Byte Killer v2.0r requires 1..=16777216 input bytes");
  static constexpr std::array<std::uint64_t, 3> kWindows = {8192, 2048, 1024};
  const std::uint64_t window = kWindows[static_cast<std::size_t>(compression)];
  WordWriter w;
  std::uint32_t pending = 0;
  for (std::uint64_t i = 0; i < n;) {
    const JpmMatch best = search(i, std::min(n, i + window));
    if (best.length >= 2) {
      w.run_header(pending);
      pending = 0;
      const auto d = static_cast<std::uint32_t>(best.distance);
      if (best.length == 2) {
        w.field(d, 8);
        w.prefix({1, 0});
      } else if (best.length == 3) {
        w.field(d, 9);
        w.prefix({0, 0, 1});
      } else if (best.length == 4) {
        w.field(d, 10);
        w.prefix({1, 0, 1});
      } else {
        w.field(d, 13);
        w.field(static_cast<std::uint32_t>(best.length - 1), 8);
        w.prefix({0, 1, 1});
      }
      i += best.length;
    } else {
      w.field(input[i], 8);
      if (++pending == 264) {
        w.run_header(pending);
        pending = 0;
      }
      ++i;
    }
  }
  w.run_header(pending);
  ByteVec out = w.finish();
  put_be32(out, static_cast<std::uint32_t>(out.size() + kTrailerLen));
  put_be32(out, static_cast<std::uint32_t>(n));
  out.insert(out.end(), {'J', 'P', 'M', '!'});
  return out;
}

}  // namespace

PackResult<ByteVec> pack_bytekiller_v20r(ByteSpan input, BytekillerCompression compression) {
  if (input.empty() || input.size() > kMaxUnpacked) {
    return pack_failed("Byte Killer v2.0r requires 1..=16777216 input bytes");
  }
  const std::vector<std::uint32_t> next = jpm_pair_chains(input);
  return jpm_pack(input, compression,
                  [&](std::uint64_t i, std::uint64_t end) { return jpm_chained(input, i, end, next); });
}

PackResult<ByteVec> pack_bytekiller_v20r_reference(ByteSpan input, BytekillerCompression compression) {
  return jpm_pack(input, compression, [&](std::uint64_t i, std::uint64_t end) { return jpm_scan(input, i, end); });
}

PackResult<ByteVec> pack_bytekiller_v20r_default(ByteSpan input) {
  return pack_bytekiller_v20r(input, BytekillerCompression::max);
}

PackResult<PackMetadata> identify_bytekiller_v20r_as(ByteSpan input, std::string_view version_id) {
  const JpmTrailer t = parse_bytekiller_v20r_trailer(input);
  if (!t.valid) return std::unexpected(PackError(UnknownFormat{}));
  PackMetadata m;
  m.packed_len = input.size() - kTrailerLen;
  m.unpacked_len = t.unpacked_len;
  m.header_len = 12;
  m.version = std::string(version_id);
  m.family = "bytekiller";
  m.codec = "bytekiller";
  m.input_len = input.size();
  return m;
}

}  // namespace vq::pack
