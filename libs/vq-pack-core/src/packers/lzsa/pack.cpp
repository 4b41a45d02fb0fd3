#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/lzsa.hpp"

// The LZSA packers: a greedy parse over bounded hash chains, one token per
// literal run and the match that ends it.
namespace vq::pack {
namespace {

constexpr std::uint64_t kLongestMatch = 65535;
// A candidate this long is taken without looking further.
constexpr std::uint64_t kGoodEnough = 255;
constexpr std::uint64_t kLzsa1MaxLiterals = 65791;
constexpr std::uint64_t kLzsa2MaxLiterals = 65792;

std::uint32_t hash_lzsa1(ByteSpan d, std::uint64_t i) {
  const std::uint32_t v =
      std::uint32_t{d[i]} << 16 | std::uint32_t{d[i + 1]} << 8 | d[i + 2];
  return (v * 0x9E3779B1u) >> 16;
}

std::uint32_t hash_lzsa2(ByteSpan d, std::uint64_t i) {
  const std::uint32_t v = d[i] | std::uint32_t{d[i + 1]} << 8;
  return (v * 0x9E37u) >> 4 & 0xFFFFu;
}

// Equal bytes at i and at i - distance, at most `cap`.
std::uint64_t match_length(ByteSpan d, std::uint64_t i, std::uint64_t distance,
                           std::uint64_t cap) {
  const std::uint8_t *a = d.data() + i;
  const std::uint8_t *b = a - distance;
  std::uint64_t n = 0;
  while (n < cap && a[n] == b[n])
    ++n;
  return n;
}

struct Match {
  std::uint64_t length = 0;
  std::uint64_t distance = 0;
};

void insert(LzsaMatchFinder &f, std::uint32_t hash, std::uint64_t i) {
  f.chain[i] = f.heads[hash];
  f.heads[hash] = static_cast<std::uint32_t>(i);
}

// Inserts i and walks the chain from the head it replaced, the nearest
// candidate first; a candidate replaces `best` only when strictly longer.
Match search(LzsaMatchFinder &f, ByteSpan d, std::uint64_t i,
             std::uint32_t hash, std::uint64_t min_len, Match best) {
  std::uint32_t c = f.heads[hash];
  insert(f, hash, i);
  const std::uint64_t lowest = i > f.window ? i - f.window : 0;
  const std::uint64_t cap =
      std::min<std::uint64_t>(d.size() - i, kLongestMatch);
  for (std::uint32_t step = 0;
       step < f.steps && c != kLzsaNoPosition && c >= lowest; ++step) {
    const std::uint64_t distance = i - c;
    const std::uint64_t len = match_length(d, i, distance, cap);
    if (len >= min_len && len > best.length) {
      best = {len, distance};
      if (len > kGoodEnough)
        break;
    }
    c = f.chain[c];
  }
  return best;
}

std::uint32_t steps_for(const LzsaOptions &options) {
  return options.level < 7 ? 4 : 32;
}

void put_le16(ByteVec &out, std::uint64_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The header with a parameter word of 0, reserved for the whole input;
// the block length replaces that word once the block is written.
PackResult<ByteVec> container_header(std::string_view magic, ByteSpan data) {
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("lzsa input exceeds its 32-bit length field");
  }
  ByteVec out;
  out.reserve(data.size() + kLzsaHeaderLen);
  const std::array<std::uint8_t, 4> m = {
      static_cast<std::uint8_t>(magic[0]), static_cast<std::uint8_t>(magic[1]),
      static_cast<std::uint8_t>(magic[2]), static_cast<std::uint8_t>(magic[3])};
  write_container_header(m, static_cast<std::uint32_t>(data.size()), 0, out);
  return out;
}

// The LZSA2 token stream with its shared nibble bytes: a nibble goes into
// the low half of the byte that the previous nibble left half full,
// wherever that byte is by now, else into the high half of a new byte.
class Lzsa2Writer {
public:
  explicit Lzsa2Writer(ByteVec &out) : out_(out) {}
  void byte(std::uint64_t v) { out_.push_back(static_cast<std::uint8_t>(v)); }
  void nibble(std::uint64_t v) {
    if (half_) {
      out_[*half_] = static_cast<std::uint8_t>(out_[*half_] | (v & 15));
      half_.reset();
    } else {
      half_ = out_.size();
      out_.push_back(static_cast<std::uint8_t>((v & 15) << 4));
    }
  }
  // The inverse of the decoder's count: a nibble, then a byte, then a u16.
  void count(std::uint64_t n, std::uint64_t base) {
    if (n - base < 15)
      return nibble(n - base);
    nibble(15);
    if (n - base - 15 < 239)
      return byte(n - base - 15);
    byte(239);
    put_le16(out_, n - base - 254);
  }

private:
  ByteVec &out_;
  std::optional<std::size_t> half_;
};

PackResult<void> lzsa1_token(ByteVec &out, ByteSpan d, std::uint64_t g,
                             std::uint64_t i, const Match *match) {
  const std::uint64_t n = i - g;
  if (n > kLzsa1MaxLiterals)
    return pack_failed(
        "LZSA1 literal run exceeds the 65791-byte format maximum");
  std::uint64_t token = std::min<std::uint64_t>(n, 7) << 4;
  if (match != nullptr) {
    token |= match->length <= 17 ? match->length - 3 : 15;
    if (match->distance > 256)
      token |= 0x80;
  }
  out.push_back(static_cast<std::uint8_t>(token));
  if (n >= 256) {
    out.push_back(249);
    put_le16(out, n - 256);
  } else if (n >= 7) {
    out.push_back(static_cast<std::uint8_t>(n - 7));
  }
  out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(g),
             d.begin() + static_cast<std::ptrdiff_t>(i));
  if (match == nullptr)
    return {};
  if (match->distance > 256) {
    put_le16(out, match->distance);
  } else {
    out.push_back(static_cast<std::uint8_t>(match->distance)); // 256 as 0
  }
  if (match->length >= 267) {
    out.push_back(249);
    put_le16(out, match->length - 267);
  } else if (match->length >= 18) {
    out.push_back(static_cast<std::uint8_t>(match->length - 18));
  }
  return {};
}

PackResult<ByteVec> lzsa1_block(ByteSpan d, std::uint32_t steps) {
  const std::uint64_t e = d.size();
  ByteVec out;
  out.reserve(e);
  if (e == 0)
    return out;
  LzsaMatchFinder f = new_lzsa_match_finder(e, steps);
  std::uint64_t g = 0;
  std::uint64_t i = 0;
  while (i < e) {
    Match best;
    if (e - i >= 3)
      best = search(f, d, i, hash_lzsa1(d, i), 3, best);
    if (best.length < 3) {
      ++i;
      continue;
    }
    for (std::uint64_t k = i + 1; k < i + best.length && e - k >= 3; ++k)
      insert(f, hash_lzsa1(d, k), k);
    if (auto ok = lzsa1_token(out, d, g, i, &best); !ok)
      return std::unexpected(std::move(ok.error()));
    g = i + best.length;
    i = g;
  }
  if (g < e) {
    if (auto ok = lzsa1_token(out, d, g, e, nullptr); !ok)
      return std::unexpected(std::move(ok.error()));
  }
  return out;
}

PackResult<void> lzsa2_token(Lzsa2Writer &w, ByteVec &out, ByteSpan d,
                             std::uint64_t g, std::uint64_t i,
                             const Match *match, std::uint64_t &previous) {
  const std::uint64_t n = i - g;
  if (n > kLzsa2MaxLiterals)
    return pack_failed(
        "LZSA2 literal run exceeds the 65792-byte format maximum");
  std::uint64_t mode = 0;
  if (match != nullptr && match->distance != previous) {
    mode = match->distance <= 16     ? 1
           : match->distance <= 272  ? 2
           : match->distance <= 4368 ? 3
                                     : 4;
  }
  std::uint64_t token = mode << 5 | std::min<std::uint64_t>(n, 3) << 3;
  if (match != nullptr)
    token |= match->length <= 8 ? match->length - 2 : 7;
  w.byte(token);
  if (n >= 3)
    w.count(n, 3);
  out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(g),
             d.begin() + static_cast<std::ptrdiff_t>(i));
  if (match == nullptr)
    return {};
  const std::uint64_t distance = match->distance;
  switch (mode) {
  case 1:
    w.nibble(distance - 1);
    break;
  case 2:
    w.nibble(0);
    w.byte(distance - 17);
    break;
  case 3:
    w.nibble((distance - 273) >> 8);
    w.byte((distance - 273) & 0xFF);
    break;
  case 4:
    put_le16(out, distance);
    break;
  default:
    break;
  }
  if (match->length >= 9)
    w.count(match->length, 9);
  previous = distance;
  return {};
}

PackResult<ByteVec> lzsa2_block(ByteSpan d, std::uint32_t steps) {
  const std::uint64_t e = d.size();
  ByteVec out;
  out.reserve(e);
  if (e == 0)
    return out;
  Lzsa2Writer w(out);
  LzsaMatchFinder f = new_lzsa_match_finder(e, steps);
  std::uint64_t previous = 0;
  std::uint64_t g = 0;
  std::uint64_t i = 0;
  while (i < e) {
    Match best;
    if (e - i >= 2) {
      // The previous distance first: reusing it costs no offset field.
      if (previous != 0 && i >= previous) {
        const std::uint64_t len = match_length(
            d, i, previous, std::min<std::uint64_t>(e - i, kLongestMatch));
        if (len >= 2)
          best = {len, previous};
      }
      best = search(f, d, i, hash_lzsa2(d, i), 2, best);
    }
    if (best.length < 2) {
      ++i;
      continue;
    }
    for (std::uint64_t k = i + 1; k < i + best.length && e - k >= 2; ++k)
      insert(f, hash_lzsa2(d, k), k);
    if (auto ok = lzsa2_token(w, out, d, g, i, &best, previous); !ok)
      return std::unexpected(std::move(ok.error()));
    g = i + best.length;
    i = g;
  }
  if (g < e) {
    if (auto ok = lzsa2_token(w, out, d, g, e, nullptr, previous); !ok)
      return std::unexpected(std::move(ok.error()));
  }
  return out;
}

PackResult<ByteVec>
pack_container(std::string_view magic, ByteSpan data, std::uint32_t steps,
               PackResult<ByteVec> (*block)(ByteSpan, std::uint32_t)) {
  auto out = container_header(magic, data);
  if (!out)
    return out;
  auto body = block(data, steps);
  if (!body)
    return std::unexpected(std::move(body.error()));
  const auto block_len = static_cast<std::uint32_t>(body->size());
  out->insert(out->end(), body->begin(), body->end());
  for (int k = 0; k < 4; ++k)
    (*out)[8 + static_cast<std::size_t>(k)] =
        static_cast<std::uint8_t>(block_len >> (24 - 8 * k));
  return out;
}

} // namespace

LzsaMatchFinder new_lzsa_match_finder(std::uint64_t input_len,
                                      std::uint32_t steps) {
  LzsaMatchFinder f;
  f.heads.assign(65536, kLzsaNoPosition);
  f.chain.assign(static_cast<std::size_t>(input_len), kLzsaNoPosition);
  f.steps = steps;
  return f;
}

PackResult<ByteVec> pack_lzsa1(ByteSpan data, const LzsaOptions &options) {
  return pack_container("LZS1", data, steps_for(options), lzsa1_block);
}

PackResult<ByteVec> pack_lzsa2(ByteSpan data, const LzsaOptions &options) {
  return pack_container("LZS2", data, steps_for(options), lzsa2_block);
}

} // namespace vq::pack
