#include "vq/pack/packers/mbpack.hpp"

#include <algorithm>
#include <array>

#include "packers/codec_support.hpp"
#include "packers/mbpack/loader_text.hpp"
#include "packers/single/loader_form.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/prg_stubs.hpp"

// The Medway Boys Packer: 32-bit words read from the item's end toward its
// start, one bit at a time, under a running exclusive-or check; the output
// is made from its last byte down.
namespace vq::pack {
namespace {

constexpr std::uint64_t kLoaderLen = 472;
constexpr std::uint64_t kMostUnpacked = 16u << 20;
constexpr std::array<std::uint8_t, 16> kLoaderStart = {0x26, 0x6F, 0x00, 0x04, 0x24, 0x6B, 0x00, 0x08,
                                                       0x45, 0xEA, 0xFF, 0xE4, 0x22, 0x3A, 0x01, 0xAA};
constexpr std::size_t kWindow = 8191;
constexpr std::size_t kLongest = 256;

constexpr char kMbpackLoader[] =
#include "packers/mbpack/loaders/mbpack.hex.inc"
    ;

PackError header_too_short(std::size_t got) { return PackError(pack_errors::HeaderTooShort{12, got}); }

// The bits of an item: the trailer's first word, then the stream words from
// the last one back, 31 bits each; every word loaded joins the check.
class BackwardBits {
 public:
  explicit BackwardBits(ByteSpan item)
      : item_(item),
        buffer_(be32_at(item, item.size() - 12)),
        pos_(item.size() - 12),
        check_(buffer_ ^ be32_at(item, item.size() - 8)) {}

  PackResult<std::uint32_t> bit() {
    if (buffer_ >= 2) {
      const std::uint32_t b = buffer_ & 1u;
      buffer_ >>= 1;
      return b;
    }
    if (pos_ < 4) return corrupt(pos_, "unexpected end of bitstream");
    pos_ -= 4;
    const std::uint32_t w = be32_at(item_, pos_);
    check_ ^= w;
    buffer_ = w >> 1 | 0x40000000u;
    return w & 1u;
  }
  PackResult<std::uint32_t> field(unsigned n) { return read_bits_msb_first(*this, n); }
  std::uint64_t pos() const { return pos_; }
  bool checks() const { return check_ == 0; }

 private:
  ByteSpan item_;
  std::uint32_t buffer_;
  std::uint64_t pos_;
  std::uint32_t check_;
};

PackMetadata item_metadata(ByteSpan input, std::string_view version, std::uint64_t packed, std::uint64_t unpacked,
                           std::uint64_t header, bool program) {
  PackMetadata m;
  m.packed_len = packed;
  m.unpacked_len = unpacked;
  m.header_len = header;
  m.version = std::string(version);
  m.packer_metadata = MbpackMetadata{};
  m.family = "mbpack";
  m.codec = "mbpack";
  m.input_len = input.size();
  m.is_program = program;
  return m;
}

ByteSpan program_payload(ByteSpan input) { return input.subspan(kLoaderLen, be32_at(input, 6)); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (auto m = identify_mbpack_prg(input, "1_0")) return *m;
  return identify_mbpack(input);
}

// A program's item is held to its own length without a caller's limit and
// to the caller's limit with one; plain data without a limit to the default.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (is_mbpack_prg(input)) {
    const ByteSpan payload = program_payload(input);
    return depack_mbpack(payload, limit ? *limit : be32_at(payload, payload.size() - 4));
  }
  if (input.size() < 12) return std::unexpected(header_too_short(input.size()));
  return depack_mbpack(input, limit.value_or(kDefaultDepackLimit));
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  return loader_pack_options<MbpackOptions>(settings).mode == PackMode::prg ? pack_mbpack_prg(input)
                                                                            : pack_mbpack(input);
}

}  // namespace

const SingleVersionOps kMbpackOps{identify, depack, pack};

PackResult<ByteVec> depack_mbpack(ByteSpan item, std::optional<std::uint64_t> limit) {
  const std::size_t n = item.size();
  if (n < 12) return std::unexpected(header_too_short(n));
  const std::uint64_t unpacked = be32_at(item, n - 4);
  if (limit && unpacked > *limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{unpacked, *limit}));
  BackwardBits bits(item);
  const auto finish = [&](ByteVec out) -> PackResult<ByteVec> {
    if (!bits.checks()) return corrupt(n - 8, "MBPACK checksum mismatch");
    return out;
  };
  if (unpacked == 0) return finish({});
  // No token makes more than 11 bytes a bit read (256 from 24 bits) and a
  // word gives 31 bits: a declared length the stream cannot reach runs out
  // of words, where the decode would, before it is reserved.
  if (unpacked > ((n - 12) / 4 * 31 + 32) * 11) return corrupt((n - 12) % 4, "unexpected end of bitstream");
  ByteVec out(unpacked, 0);
  std::uint64_t m = unpacked;
  while (m > 0) {
    VQ_PACK_TRY(b1, bits.bit());
    VQ_PACK_TRY(b2, bits.bit());
    std::uint64_t literals = 0;
    std::uint64_t length = 0;
    unsigned width = 0;
    if (b1 == 0 && b2 == 0) {
      VQ_PACK_TRY(c, bits.field(3));
      literals = c + 1u;
    } else if (b1 == 0) {
      length = 2;
      width = 9;
    } else {
      VQ_PACK_TRY(b3, bits.bit());
      if (b2 == 0) {
        length = 3 + b3;
        width = 10 + b3;
      } else if (b3 == 0) {
        VQ_PACK_TRY(c, bits.field(8));
        length = c + 1u;
        width = 13;
      } else {
        VQ_PACK_TRY(c, bits.field(8));
        literals = c + 9u;
      }
    }
    for (; literals > 0 && m > 0; --literals) {
      VQ_PACK_TRY(v, bits.field(8));
      out[--m] = static_cast<std::uint8_t>(v);
    }
    if (length == 0) continue;
    VQ_PACK_TRY(d, bits.field(width));
    if (d == 0) return corrupt(bits.pos(), "zero match distance");
    for (; length > 0 && m > 0; --length) {
      if (m - 1 + d >= unpacked) return corrupt(bits.pos(), "match lookahead out of bounds");
      out[m - 1] = out[m - 1 + d];
      --m;
    }
  }
  return finish(std::move(out));
}

PackResult<ByteVec> depack_mbpack_data(ByteSpan item) {
  if (item.size() < 12) return std::unexpected(header_too_short(item.size()));
  return depack_mbpack(item, kDefaultDepackLimit);
}

PackResult<PackMetadata> identify_mbpack(ByteSpan item) {
  if (item.size() < 12) return std::unexpected(header_too_short(item.size()));
  return item_metadata(item, "1.0", item.size() - 12, be32_at(item, item.size() - 4), 12, false);
}

bool is_mbpack_prg(ByteSpan input) {
  if (input.size() < kLoaderLen + 12 || input[0] != 0x60 || input[1] != 0x1A) return false;
  if (!std::equal(kLoaderStart.begin(), kLoaderStart.end(), input.begin() + 28)) return false;
  const std::uint64_t data = be32_at(input, 6);
  if (data < 12 || input.size() < data + kLoaderLen) return false;
  const std::uint64_t unpacked = be32_at(input, data + kLoaderLen - 4);
  return unpacked >= 1 && unpacked <= kMostUnpacked;
}

PackResult<ByteVec> depack_mbpack_prg(ByteSpan input) {
  if (!is_mbpack_prg(input)) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  const ByteSpan payload = program_payload(input);
  return depack_mbpack(payload, be32_at(payload, payload.size() - 4));
}

std::optional<PackMetadata> identify_mbpack_prg(ByteSpan input, std::string_view version_id) {
  if (!is_mbpack_prg(input)) return std::nullopt;
  const std::uint64_t data = be32_at(input, 6);
  return item_metadata(input, version_id, data - 12, be32_at(input, data + kLoaderLen - 4), kLoaderLen + 12, true);
}

namespace {

// The longest usable match at `p` of the input read from its end (the
// order the decoder makes it), the nearest among equally long ones. Hash
// chains of the two bytes at each position visit the sources nearest first,
// as the scan of every distance does, and skip only those that cannot match.
class NearestUsableFinder {
 public:
  explicit NearestUsableFinder(const ByteVec& rev) : rev_(rev), head_(65536, kNone), prev_(rev.size(), kNone) {}

  std::pair<std::size_t, std::size_t> longest(std::size_t p) {
    const std::size_t most = std::min(rev_.size() - p, kLongest);
    for (; inserted_ < p; ++inserted_) {
      if (inserted_ + 1 >= rev_.size()) break;
      const std::uint32_t k = key(inserted_);
      prev_[inserted_] = head_[k];
      head_[k] = static_cast<std::uint32_t>(inserted_);
    }
    std::pair<std::size_t, std::size_t> best{0, 0};
    if (most < 2) return best;
    for (std::uint32_t q = head_[key(p)]; q != kNone && p - q <= kWindow; q = prev_[q]) {
      const std::size_t distance = p - q;
      std::size_t len = 2;
      while (len < most && rev_[p + len] == rev_[q + len]) ++len;
      if (len > best.first && usable(len, distance)) {
        best = {len, distance};
        if (len == most) break;
      }
    }
    return best;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static bool usable(std::size_t len, std::size_t distance) {
    return len >= 5 || distance < (len == 2 ? 512u : len == 3 ? 1024u : 2048u);
  }
  std::uint32_t key(std::size_t q) const { return std::uint32_t{rev_[q]} << 8 | rev_[q + 1]; }

  const ByteVec& rev_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> prev_;
  std::size_t inserted_ = 0;
};

class BitList {
 public:
  void put(std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) bits_.push_back(static_cast<std::uint8_t>(v >> i & 1u));
  }
  const std::vector<std::uint8_t>& bits() const { return bits_; }

 private:
  std::vector<std::uint8_t> bits_;
};

void put_literals(BitList& out, const ByteVec& run) {
  for (std::size_t at = 0; at < run.size();) {
    const std::size_t left = run.size() - at;
    const std::size_t c = left < 9 ? left : std::min<std::size_t>(left, 264);
    if (left < 9) {
      out.put(0b00, 2);
      out.put(static_cast<std::uint32_t>(c - 1), 3);
    } else {
      out.put(0b111, 3);
      out.put(static_cast<std::uint32_t>(c - 9), 8);
    }
    for (std::size_t i = 0; i < c; ++i) out.put(run[at + i], 8);
    at += c;
  }
}

void put_be32(ByteVec& out, std::uint32_t v) {
  for (unsigned s = 32; s > 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> (s - 8)));
}

}  // namespace

PackResult<ByteVec> pack_mbpack(ByteSpan input) {
  if (input.size() > 0xFFFFFFFFu) return pack_failed("MBPack input exceeds its 32-bit length field");
  if (input.empty()) return ByteVec(12, 0);
  const ByteVec rev(input.rbegin(), input.rend());
  NearestUsableFinder finder(rev);
  BitList list;
  ByteVec pending;
  for (std::size_t p = 0; p < rev.size();) {
    const auto [len, distance] = p == 0 ? std::pair<std::size_t, std::size_t>{0, 0} : finder.longest(p);
    if (len < 2) {
      pending.push_back(rev[p]);
      ++p;
      continue;
    }
    put_literals(list, pending);
    pending.clear();
    const auto d = static_cast<std::uint32_t>(distance);
    if (len == 2) {
      list.put(0b01, 2);
      list.put(d, 9);
    } else if (len <= 4) {
      list.put(len == 3 ? 0b100 : 0b101, 3);
      list.put(d, len == 3 ? 10 : 11);
    } else {
      list.put(0b110, 3);
      list.put(static_cast<std::uint32_t>(len - 1), 8);
      list.put(d, 13);
    }
    p += len;
  }
  put_literals(list, pending);

  const std::vector<std::uint8_t>& bits = list.bits();
  const std::size_t first = bits.size() % 31 == 0 ? 31 : bits.size() % 31;
  std::uint32_t x = 1u << first;
  for (std::size_t k = 0; k < first; ++k) x |= std::uint32_t{bits[k]} << k;
  std::vector<std::uint32_t> words;
  words.reserve((bits.size() - first) / 31);
  for (std::size_t k = first; k < bits.size(); k += 31) {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 31; ++i) w |= std::uint32_t{bits[k + i]} << i;
    words.push_back(w);
  }
  std::uint32_t check = x;
  ByteVec out;
  out.reserve(words.size() * 4 + 12);
  for (auto w = words.rbegin(); w != words.rend(); ++w) {
    check ^= *w;
    put_be32(out, *w);
  }
  put_be32(out, x);
  put_be32(out, check);
  put_be32(out, static_cast<std::uint32_t>(input.size()));
  return out;
}

std::string_view mbpack_loader_text() { return {kMbpackLoader, sizeof kMbpackLoader - 1}; }

PackResult<ByteVec> mbpack_prg_stub() {
  const PrgStubRow* row = find_prg_stub("MBPack");
  if (row == nullptr) return pack_failed("internal: no MBPack PRG stub");
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  if (stub->size() != kLoaderLen || (*stub)[0] != 0x60 || (*stub)[1] != 0x1A ||
      !std::equal(kLoaderStart.begin(), kLoaderStart.end(), stub->begin() + 28)) {
    return pack_failed("internal: the MBPack loader does not fit its template");
  }
  return stub;
}

PackResult<ByteVec> pack_mbpack_prg(ByteSpan program) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"mbpack", "PRG pack requires a GEMDOS executable input"}));
  }
  const PrgStubRow* row = find_prg_stub("MBPack");
  if (row == nullptr) return pack_failed("internal: no MBPack PRG stub");
  VQ_PACK_TRY(stub, mbpack_prg_stub());
  VQ_PACK_TRY(item, pack_mbpack(program));
  // The footprint the loader reads; computing it checks the relocation
  // stream, which the loader follows without bounds of its own.
  return build_prg_for_stub(*row, item, program);
}

}  // namespace vq::pack
