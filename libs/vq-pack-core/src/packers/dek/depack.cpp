// The DEK decoder, its container and packed-program forms, the family's
// detect and the operations of its one version.
#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/dek.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kProgramMin = kDekLoaderLen + kDekHeaderLen;

// Bits from each byte's top down, whole bytes taken one at a time. A bit
// needed past the last byte fails at the stream's length, every byte of it
// then consumed.
class DekReader {
 public:
  explicit DekReader(ByteSpan stream) : s_(stream) {}

  bool bits(unsigned n, std::uint32_t& v) {
    v = 0;
    while (n > 0) {
      if (left_ == 0) {
        if (pos_ == s_.size()) return false;
        cur_ = s_[pos_++];
        left_ = 8;
      }
      const unsigned take = std::min(n, left_);
      left_ -= take;
      n -= take;
      v = v << take | (cur_ >> left_ & ((1u << take) - 1));
    }
    return true;
  }
  std::uint64_t consumed() const { return pos_; }

 private:
  ByteSpan s_;
  std::uint64_t pos_ = 0;
  unsigned cur_ = 0;
  unsigned left_ = 0;
};

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  return depack_dek_v10_plain(input, limit.value_or(kDefaultDepackLimit));
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  return pack_dek_v10_entry(input, settings.options);
}

}  // namespace

const SingleVersionOps kDekOps{identify_dek_v10, depack, pack};

PackResult<ByteVec> depack_dek(ByteSpan input, std::uint64_t limit) {
  if (input.size() < kDekHeaderLen) return corrupt(0, "DEK stream too short for header");
  if (!has_magic_at(input, 0, "DEK!")) return corrupt(0, "Invalid DEK magic signature");
  const std::uint64_t unpacked = be32_at(input, 4);
  if (unpacked == 0) return ByteVec{};
  if (unpacked > limit) return std::unexpected(PackError(OutputTooLarge{unpacked, limit}));

  DekReader r(input.subspan(kDekHeaderLen));
  const auto ran_out = [&r] { return corrupt(r.consumed(), "Unexpected end of DEK compressed stream"); };
  ByteVec out(unpacked);
  std::uint8_t* const o = out.data();
  std::uint64_t w = 0;
  while (w < unpacked) {
    std::uint32_t v = 0;
    if (!r.bits(1, v)) return ran_out();
    if (v == 0) {
      if (!r.bits(8, v)) return ran_out();
      o[w++] = static_cast<std::uint8_t>(v);
      continue;
    }
    // The length: 0, 10, 110 b or 111 and eight bits.
    std::uint32_t length = 2;
    for (unsigned ones = 0; ones < 3; ++ones) {
      if (!r.bits(1, v)) return ran_out();
      if (v == 0) break;
      ++length;
    }
    if (length == 4) {
      if (!r.bits(1, v)) return ran_out();
      length += v;
    } else if (length == 5) {
      if (!r.bits(8, v)) return ran_out();
      length = 6 + v;
    }
    std::uint32_t distance = 0;
    if (!r.bits(1, v)) return ran_out();
    if (!r.bits(v == 0 ? 6 : 14, distance)) return ran_out();
    ++distance;
    if (distance > w) return corrupt(r.consumed(), "DEK match offset exceeds output window");
    // Byte by byte: a distance below the length repeats its bytes.
    const std::uint64_t n = std::min<std::uint64_t>(length, unpacked - w);
    for (std::uint64_t i = 0; i < n; ++i, ++w) o[w] = o[w - distance];
  }
  return out;
}

bool is_dek_prg(ByteSpan input) {
  return input.size() >= kProgramMin && input[0] == 0x60 && input[1] == 0x1A &&
         has_magic_at(input, kDekLoaderLen, "DEK!");
}

PackResult<PackMetadata> identify_dek_prg(ByteSpan input, std::string_view version) {
  if (!is_dek_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint32_t data = be32_at(input, 6);
  return program_metadata(input, "dek", version, data < kDekHeaderLen ? 0 : data - kDekHeaderLen,
                          be32_at(input, kDekLoaderLen + 4), kProgramMin);
}

PackResult<ByteVec> depack_dek_prg(ByteSpan input, std::uint64_t limit) {
  if (!is_dek_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  return depack_dek(input.subspan(kDekLoaderLen), limit);
}

PackResult<PackMetadata> identify_dek_data(ByteSpan input) {
  if (input.size() < kDekHeaderLen) return corrupt(0, "DEK stream too short for header");
  if (!has_magic_at(input, 0, "DEK!")) return corrupt(0, "Missing DEK magic signature in header");
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = kDekHeaderLen;
  m.version = "1_0";
  m.family = "dek";
  m.codec = "dek";
  m.input_len = input.size();
  return m;
}

PackResult<PackMetadata> identify_dek_v10(ByteSpan input) {
  if (is_dek_prg(input)) return identify_dek_prg(input, "1_0");
  return identify_dek_data(input);
}

PackResult<ByteVec> depack_dek_v10_plain(ByteSpan input, std::uint64_t limit) {
  if (is_dek_prg(input)) return depack_dek_prg(input, limit);
  return depack_dek(input, limit);
}

PackResult<ByteVec> pack_dek_v10_entry(ByteSpan input, const PackOptions& options) {
  bool prg = pack_options_prg_mode(PackSettings{std::nullopt, options, false});
  if (const auto* own = std::get_if<DekOptions>(&options)) prg = own->mode == PackMode::prg;
  return prg ? pack_dek_prg(input) : pack_dek(input);
}

PackResult<ByteVec> pack_dek_v10_with_settings(ByteSpan input, const PackSettings& settings) {
  return pack_with_checked_settings(input, settings, "1_0", kDekOps.check,
                                    [](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

std::vector<DetectHit> detect_dek(ByteSpan input) {
  if (is_dek_prg(input) || has_magic_at(input, 0, "DEK!")) return {DetectHit{"dek", "1_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
