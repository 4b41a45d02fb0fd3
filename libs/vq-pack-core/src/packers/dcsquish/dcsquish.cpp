#include "vq/pack/packers/dcsquish.hpp"

#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/prg.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kLengthNote =
    "Original producer rounds file length up to an even byte count. The complete recovered image retains the "
    "stored padding; the exact original file length is not preserved.";

struct Release {
  std::uint32_t text_len;
  std::string_view digits;
  std::string_view id;
};
constexpr Release kReleases[] = {{724, "10", "1_0"}, {798, "11", "1_1"}, {872, "14", "1_4"}};

PackResult<PackMetadata> identify(ByteSpan input) {
  if (input.size() < 2) return std::unexpected(PackError(HeaderTooShort{16, input.size()}));
  if (!is_dcsquish_prg(input)) return identify_dcsquish(input);
  auto layout = dcsquish_prg_layout(input);
  if (!layout) return std::unexpected(std::move(layout.error()));
  const auto version = dcsquish_prg_version(input);
  PackMetadata m = program_metadata(input, "dcsquish", version.value_or(""), layout->payload_end - layout->loader_len - 28,
                                    layout->unpacked_len, layout->loader_len + 28);
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (is_dcsquish_prg(input)) return depack_dcsquish_prg(input, limit);
  return depack_dcsquish(input, limit);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings&) { return pack_dcsquish(input); }

}  // namespace

const SingleVersionOps kDcsquishOps{identify, depack, pack, PackSettingsCheck::RefuseOptimal, dcsquish_depack_notes};

bool is_dcsquish_prg(ByteSpan input) {
  return input.size() > 45 && input[0] == 0x60 && input[1] == 0x1A && has_magic_at(input, 38, "DCSquish");
}

std::optional<std::string_view> dcsquish_prg_version(ByteSpan input) {
  if (input.size() < 60 || !is_dcsquish_prg(input) || input[2] != 0 || input[3] != 0) return std::nullopt;
  const std::uint32_t text = be32_at(input, 2);
  for (const Release& r : kReleases) {
    if (r.text_len == text && has_magic_at(input, 58, r.digits)) return r.id;
  }
  return std::nullopt;
}

PackResult<DcsquishPrgLayout> dcsquish_prg_layout(ByteSpan input) {
  if (!is_dcsquish_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  if (!dcsquish_prg_version(input)) {
    return std::unexpected(PackError(CorruptInput{2, "unsupported DC-Squish executable stub or version"}));
  }
  const std::uint64_t text = be32_at(input, 2);
  const std::uint64_t end = 28 + text + std::uint64_t{be32_at(input, 6)};
  if (end > input.size()) return std::unexpected(PackError(CorruptInput{text + 28, "truncated DC-Squish executable data"}));
  return DcsquishPrgLayout{end, be32_at(input, 30), text};
}

std::vector<PostDepackNote> dcsquish_depack_notes(ByteSpan input, ByteSpan output) {
  if (!is_dcsquish_prg(input)) return {};
  std::vector<std::uint64_t> lengths;
  if (!output.empty() && output.back() == 0) lengths.push_back(output.size() - 1);
  lengths.push_back(output.size());
  return {PostDepackNote{std::move(lengths), "dcsquish", std::string(dcsquish_prg_version(input).value_or("unknown")),
                         kLengthNote}};
}

std::vector<DetectHit> detect_dcsquish(ByteSpan input) {
  if (is_dcsquish_prg(input)) {
    const auto release = dcsquish_prg_version(input);
    if (release == "1_0") return {DetectHit{"dcsquish", "1_0", 0, 0}};
    return {DetectHit{"dcsquish", std::nullopt, 0, 0}};
  }
  if (input.size() >= 16 && ends_with_magic(input, "DCSQ")) return {DetectHit{"dcsquish", "1_0", 0, 0}};
  return {};
}

PackResult<std::uint32_t> dcsquish_read_bit(DcsquishBitReader& reader) {
  const std::uint32_t a = reader.buffer;
  reader.buffer = a >> 1;
  if (a >= 2) return a & 1u;
  // Only the marker (or nothing) was left: the next word lies below.
  if (reader.pos < 4) return corrupt(reader.pos, "unexpected end of bitstream in refill");
  reader.pos -= 4;
  const std::uint32_t w = be32_at(reader.input, reader.pos);
  reader.buffer = (w >> 1) | 0x80000000u;
  return w & 1u;
}

namespace {

// Bits still under the marker are taken in place; only a refill goes
// through the reader's own step, which may fail.
inline PackResult<std::uint32_t> dcsquish_read_field(DcsquishBitReader& reader, unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    const std::uint32_t a = reader.buffer;
    if (a >= 2) {
      reader.buffer = a >> 1;
      v = (v << 1) | (a & 1u);
      continue;
    }
    auto b = dcsquish_read_bit(reader);
    if (!b) return std::unexpected(std::move(b.error()));
    v = (v << 1) | *b;
  }
  return v;
}

}  // namespace

// The trailer's length is held to the limit before anything is reserved: a
// limit below it is refused rather than answered with the tail of the data.
PackResult<ByteVec> depack_dcsquish(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (input.size() < 16) return std::unexpected(PackError(HeaderTooShort{16, input.size()}));
  const std::uint64_t len = input.size();
  if (!has_magic_at(input, len - 4, "DCSQ")) return std::unexpected(PackError(MagicMismatch{len - 4}));
  const std::uint64_t target = be32_at(input, len - 8);
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (target > bound) return std::unexpected(PackError(OutputTooLarge{target, bound}));
  ByteVec out(target, 0);
  if (target == 0) return out;
  DcsquishBitReader reader{input, len - 16, be32_at(input, len - 16)};
  std::uint64_t c = target;
  auto field = [&](unsigned n) { return dcsquish_read_field(reader, n); };
  while (c > 0) {
    auto b0 = field(1);
    if (!b0) return std::unexpected(std::move(b0.error()));
    std::uint32_t literals = 0;
    std::uint32_t count = 0;
    unsigned offset_bits = 0;
    std::string_view bounds_text;
    if (*b0 == 0) {
      auto b1 = field(1);
      if (!b1) return std::unexpected(std::move(b1.error()));
      if (*b1 == 0) {
        auto n = field(3);
        if (!n) return std::unexpected(std::move(n.error()));
        literals = *n + 1;
      } else {
        count = 2;
        offset_bits = 8;
        bounds_text = "short match offset out of bounds";
      }
    } else {
      auto kind = field(2);
      if (!kind) return std::unexpected(std::move(kind.error()));
      if (*kind == 3) {
        auto n = field(8);
        if (!n) return std::unexpected(std::move(n.error()));
        literals = *n + 9;
      } else if (*kind == 2) {
        auto m = field(8);
        if (!m) return std::unexpected(std::move(m.error()));
        count = *m + 1;
        offset_bits = 12;
        bounds_text = "arbitrary match offset out of bounds";
      } else {
        count = *kind == 0 ? 3 : 4;
        offset_bits = *kind == 0 ? 9 : 10;
        bounds_text = "fixed match offset out of bounds";
      }
    }
    if (literals > 0) {
      for (std::uint32_t i = 0; i < literals && c > 0; ++i) {
        auto v = field(8);
        if (!v) return std::unexpected(std::move(v.error()));
        out[--c] = static_cast<std::uint8_t>(*v);
      }
      continue;
    }
    auto d = field(offset_bits);
    if (!d) return std::unexpected(std::move(d.error()));
    for (std::uint32_t i = 0; i < count && c > 0; ++i) {
      const std::uint64_t src = c - 1 + *d;
      if (src >= target) return corrupt(reader.pos, bounds_text);
      out[c - 1] = out[src];
      --c;
    }
  }
  return out;
}

PackResult<ByteVec> depack_dcsquish_unlimited(ByteSpan input) { return depack_dcsquish(input, kDefaultDepackLimit); }

namespace {

// The three loader releases code their payloads differently; each reads
// tokens from `p` up to `end` and appends to `out`, whose limit is the
// declared length, so a run or copy past it fails `OutputTooLarge`.
struct DcsquishPrgDecode {
  ByteSpan input;
  std::uint64_t end;
  DecoderOutput& out;

  PackResult<void> literals(std::uint64_t p, std::uint64_t n, std::string_view truncated) {
    if (n > end - (p + 1)) return corrupt(p + 1, truncated);
    return decoder_output_extend(out, input.subspan(p + 1, n));
  }
  PackResult<void> copy(std::uint64_t src, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (auto ok = decoder_output_push(out, out.bytes()[src + i]); !ok) return ok;
    }
    return {};
  }
  // A distance counted back from the output end.
  PackResult<void> copy_back(std::uint64_t at, std::uint64_t dist, std::uint64_t n) {
    if (dist == 0 || dist > out.size()) return corrupt(at, "match references unwritten window bytes");
    return copy(out.size() - dist, n);
  }
};

PackResult<void> dcsquish_decode_blocks(DcsquishPrgDecode& d, std::uint64_t p) {
  std::uint64_t block_base = 0;
  std::uint64_t block_end = 512;
  while (p < d.end) {
    if (d.out.size() >= block_end) {
      block_base = block_end;
      block_end += 512;
    }
    const std::uint8_t t = d.input[p];
    if (t < 0x80) {
      if (auto ok = d.literals(p, t, "truncated literal run"); !ok) return ok;
      p += 1 + std::uint64_t{t};
      continue;
    }
    if (p + 1 >= d.end) return corrupt(p + 1, "missing match offset");
    const std::uint64_t src = block_base + d.input[p + 1] + (t & 1u) * 256;
    if (src >= d.out.size()) return corrupt(p, "match references unwritten block bytes");
    if (auto ok = d.copy(src, (t >> 1) & 63u); !ok) return ok;
    p += 2;
  }
  return {};
}

PackResult<void> dcsquish_decode_window(DcsquishPrgDecode& d, std::uint64_t p) {
  while (p < d.end) {
    const std::uint8_t t = d.input[p];
    if (t < 0x80) {
      if (auto ok = d.literals(p, t, "truncated literal run"); !ok) return ok;
      p += 1 + std::uint64_t{t};
      continue;
    }
    std::uint64_t q = p + 1;
    std::uint64_t n = t & 15u;
    if (n == 0) {
      if (q >= d.end) return corrupt(p + 1, "missing extended match length");
      n = d.input[q++];
    }
    if (q >= d.end) return corrupt(q, "missing match distance");
    if (auto ok = d.copy_back(q, ((t & 0x70u) << 4) | d.input[q], n); !ok) return ok;
    p = q + 1;
  }
  return {};
}

PackResult<void> dcsquish_decode_emitted14(DcsquishPrgDecode& d) {
  const std::uint64_t k = be16_at(d.input, 452);
  std::uint64_t p = 900;
  if (k != 0) {
    if (2 * k + 2 > d.end - 900) return corrupt(900, "truncated initial literal words");
    if (auto ok = decoder_output_extend(d.out, d.input.subspan(900, 2 * k + 2)); !ok) return ok;
    p = 902 + 2 * k;
  }
  while (true) {
    if (p >= d.end) return corrupt(d.end, "missing emitted-14 end token");
    const std::uint8_t t = d.input[p];
    if (t == 0) return {};
    if (t < 0x40) {
      if (auto ok = d.literals(p, t, "truncated emitted-14 literals"); !ok) return ok;
      p += 1 + std::uint64_t{t};
      continue;
    }
    std::uint64_t q = p + 1;
    std::uint64_t n = 0;
    std::uint64_t high = 0;
    if (t < 0x80) {
      n = (t & 31u) + 3;
      high = (t & 0x20u) << 3;
    } else {
      n = (t & 7u) + 2;
      if ((t & 7u) == 0) {
        if (q >= d.end) return corrupt(p + 1, "missing emitted-14 match length");
        n = std::uint64_t{d.input[q++]} + 10;
      }
      high = (t & 0x78u) << 5;
    }
    if (q >= d.end) return corrupt(q, "missing emitted-14 match distance");
    if (auto ok = d.copy_back(q, high | d.input[q], n); !ok) return ok;
    p = q + 1;
  }
}

}  // namespace

PackResult<ByteVec> depack_dcsquish_prg(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto layout = dcsquish_prg_layout(input);
  if (!layout) return std::unexpected(std::move(layout.error()));
  const std::uint64_t u = layout->unpacked_len;
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (u > bound) return std::unexpected(PackError(OutputTooLarge{u, bound}));
  auto made = decoder_output_new(0, u);
  if (!made) return std::unexpected(std::move(made.error()));
  DecoderOutput out = std::move(*made);
  DcsquishPrgDecode d{input, layout->payload_end, out};
  const std::string_view release = *dcsquish_prg_version(input);
  PackResult<void> decoded = release == "1_0"   ? dcsquish_decode_blocks(d, layout->loader_len + 28)
                             : release == "1_1" ? dcsquish_decode_window(d, layout->loader_len + 28)
                                                : dcsquish_decode_emitted14(d);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (out.size() != u) return corrupt(30, "decoded file disagrees with rounded allocation length");
  // The loader packed a program; anything else that comes out is passed on
  // as it is, but an output too short for a program header is not.
  auto header = parse_prg_header(out.bytes());
  if (!header && !header.error().is<UnknownFormat>()) {
    return std::unexpected(std::move(header.error()));
  }
  return out.take();
}

namespace {

constexpr std::uint32_t kDcsquishNoPair = 0xFFFFFFFFu;
constexpr std::uint64_t kDcsquishWindow = 4095;

// The token bits in the order the decoder reads them, one byte per bit
// until they are cut into words.
struct DcsquishBits {
  std::vector<std::uint8_t> bits;
  void put(std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) bits.push_back(static_cast<std::uint8_t>((v >> i) & 1u));
  }
};

void dcsquish_put_be32(ByteVec& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

// Greedy, from the end of the input down. The search visits every distance
// up to 4095 whose first two bytes match, in increasing order, through a
// chain of the next equal byte pair above each position; distances whose
// first two bytes differ could never update the pair, so skipping them gives
// the same tokens as trying them all. A candidate that cannot beat the pair
// is turned away on the byte where it would have to be longer, and the
// search stops once the pair is as long as a match can be here.
PackResult<ByteVec> pack_dcsquish(ByteSpan data) {
  const std::uint64_t total = data.size();
  if (total > 0xFFFFFFFFu) return pack_failed("DC-Squish input exceeds its 32-bit length field");
  ByteVec out;
  if (total == 0) {
    for (int i = 0; i < 3; ++i) dcsquish_put_be32(out, 0);
    out.insert(out.end(), {'D', 'C', 'S', 'Q'});
    return out;
  }
  // next_pair[p]: the lowest p' > p where data[p'], data[p' + 1] equal
  // data[p], data[p + 1].
  std::vector<std::uint32_t> next_pair(total > 1 ? total - 1 : 0, kDcsquishNoPair);
  {
    std::vector<std::uint32_t> last(65536, kDcsquishNoPair);
    for (std::uint64_t p = total - 1; p-- > 0;) {
      const std::uint32_t key = std::uint32_t{data[p]} << 8 | data[p + 1];
      next_pair[p] = last[key];
      last[key] = static_cast<std::uint32_t>(p);
    }
  }
  // Whether the byte pair ending at q - 1 recurs within the window above.
  auto pair_recurs = [&](std::uint64_t q) {
    return q >= 2 && next_pair[q - 2] != kDcsquishNoPair && next_pair[q - 2] - (q - 2) <= kDcsquishWindow;
  };
  DcsquishBits list;
  list.bits.reserve(total * 9 + 32);
  std::uint64_t r = total;
  while (r > 0) {
    std::uint64_t o = 0;
    std::uint64_t n = 0;
    if (r < total && r >= 2) {
      const std::uint64_t j = r - 1;
      const std::uint64_t cap = std::min<std::uint64_t>(256, r);
      for (std::uint32_t at = next_pair[j - 1]; at != kDcsquishNoPair && n < cap; at = next_pair[at]) {
        const std::uint64_t i = at - (j - 1);
        if (i > kDcsquishWindow) break;
        // Every rule that can still apply wants more than n bytes.
        if (n >= 2 && data[j - n] != data[j - n + i]) continue;
        std::uint64_t l = 2;
        while (l < cap && data[j - l] == data[j - l + i]) ++l;
        if (i <= 255 && l == 2 && n <= 1) {
          o = i, n = 2;
        } else if (i <= 511 && l >= 3 && n <= 2) {
          o = i, n = 3;
        } else if (i <= 1023 && l >= 4 && n <= 3) {
          o = i, n = 4;
        } else if (l >= 3 && l > n) {
          o = i, n = l;
        }
      }
    }
    if (n < 2) {
      const std::uint64_t most = std::min<std::uint64_t>(r, 8);
      std::uint64_t k = most;
      for (std::uint64_t cand = 1; cand < most; ++cand) {
        if (pair_recurs(r - cand)) {
          k = cand;
          break;
        }
      }
      list.put(0, 2);
      list.put(static_cast<std::uint32_t>(k - 1), 3);
      for (std::uint64_t t = 0; t < k; ++t) list.put(data[r - 1 - t], 8);
      r -= k;
      continue;
    }
    const auto off = static_cast<std::uint32_t>(o);
    if (n == 2 && o < 256) {
      list.put(1, 2);
      list.put(off, 8);
    } else if (n == 3 && o < 512) {
      list.put(4, 3);
      list.put(off, 9);
    } else if (n == 4 && o < 1024) {
      list.put(5, 3);
      list.put(off, 10);
    } else {
      list.put(6, 3);
      list.put(static_cast<std::uint32_t>(n - 1), 8);
      list.put(off, 12);
    }
    r -= n;
  }
  std::uint64_t a = list.bits.size() % 32;
  if (a == 0) {
    list.put(0, 16);
    a = 16;
  }
  std::uint32_t first = 1u << a;
  for (std::uint64_t b = 0; b < a; ++b) first |= std::uint32_t{list.bits[b]} << b;
  const std::uint64_t words = (list.bits.size() - a) / 32;
  std::vector<std::uint32_t> stream(words, 0);
  for (std::uint64_t w = 0; w < words; ++w) {
    const std::uint8_t* src = list.bits.data() + a + 32 * w;
    std::uint32_t v = 0;
    for (unsigned b = 0; b < 32; ++b) v |= std::uint32_t{src[b]} << b;
    stream[w] = v;
  }
  out.reserve(4 * words + 16);
  std::uint32_t check = first;
  for (std::uint64_t w = words; w-- > 0;) {
    dcsquish_put_be32(out, stream[w]);
    check ^= stream[w];
  }
  dcsquish_put_be32(out, first);
  dcsquish_put_be32(out, check);
  dcsquish_put_be32(out, static_cast<std::uint32_t>(total));
  out.insert(out.end(), {'D', 'C', 'S', 'Q'});
  return out;
}

}  // namespace vq::pack
