#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/pfc/versions.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/pfc.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kPfcRecordBytes = 6;

bool has_pfc_magic(ByteSpan input) { return has_magic_at(input, 0, "PFC ") || has_magic_at(input, 0, "PFC3"); }

struct PfcHeader {
  std::uint64_t control_len = 0;
  std::uint64_t literal_len = 0;
  std::uint64_t unpacked = 0;
  std::uint64_t run_total = 0;
};

// The header, with both streams inside the input (the sum in 64 bits).
PackResult<PfcHeader> read_pfc_header(ByteSpan input) {
  if (input.size() < kPfcHeaderBytes) {
    return std::unexpected(PackError(HeaderTooShort{kPfcHeaderBytes, input.size()}));
  }
  if (!has_pfc_magic(input)) return std::unexpected(PackError(MagicMismatch{0}));
  const PfcHeader h{be32_at(input, 4), be32_at(input, 8), be32_at(input, 12), be32_at(input, 16)};
  if (input.size() < kPfcHeaderBytes + h.control_len + h.literal_len) return corrupt(input.size(), "PFC payload truncated");
  return h;
}

}  // namespace

std::vector<DetectHit> detect_pfc(ByteSpan input) {
  if (!has_pfc_magic(input)) return {};
  return {DetectHit{"pfc", "3_3", 0, 0}, DetectHit{"pfc", "3_2", 0, 0}};
}

PackResult<PackMetadata> identify_pfc(ByteSpan input) {
  VQ_PACK_TRY(h, read_pfc_header(input));
  PackMetadata m;
  m.packed_len = h.control_len + h.literal_len;
  m.unpacked_len = h.unpacked;
  m.header_len = kPfcHeaderBytes;
  m.version = "3_2";
  m.packer_metadata = PfcMetadata{h.control_len, h.run_total};
  m.family = "pfc";
  m.codec = "pfc";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack_pfc(ByteSpan input, std::optional<std::uint64_t> bound) {
  VQ_PACK_TRY(h, read_pfc_header(input));
  const std::uint64_t n = h.unpacked;
  // A bounded decode of the first bytes alone would hand back a short
  // output as if it were the file.
  if (bound && *bound < n) return std::unexpected(PackError(OutputTooLarge{n, *bound}));
  const ByteSpan control = input.subspan(kPfcHeaderBytes, h.control_len);
  const ByteSpan literals = input.subspan(kPfcHeaderBytes + h.control_len, h.literal_len);
  // No more than the streams can make is reserved, whatever the header
  // declares: the literals and a full 65,536-byte run per record.
  ByteVec out;
  out.reserve(std::min(n, h.literal_len + h.control_len / kPfcRecordBytes * 65536));
  std::uint64_t s = 0;
  if (h.control_len >= kPfcRecordBytes) {
    // A trailing part shorter than a record is ignored.
    for (std::uint64_t r = 0; r + kPfcRecordBytes <= h.control_len && out.size() < n; r += kPfcRecordBytes) {
      const std::uint8_t fill = control[r];
      const std::uint64_t target =
          std::uint64_t{control[r + 1]} << 16 | std::uint64_t{control[r + 2]} << 8 | control[r + 3];
      const std::uint64_t stored = be16_at(control, r + 4);
      const std::uint64_t run = stored == 0 ? 65536 : stored;
      const std::uint64_t o = out.size();
      if (target < o) return corrupt(r, "PFC target offset before current output position");
      const std::uint64_t gap = target - o;
      if (s + gap > h.literal_len) return corrupt(s, "PFC literal stream exhausted before target offset");
      const std::uint64_t copied = std::min(gap, n - o);
      out.insert(out.end(), literals.begin() + static_cast<std::ptrdiff_t>(s),
                 literals.begin() + static_cast<std::ptrdiff_t>(s + copied));
      s += gap;
      if (out.size() < n) out.insert(out.end(), std::min(run, n - out.size()), fill);
    }
  }
  if (out.size() < n) {
    const std::uint64_t missing = n - out.size();
    if (s + missing > h.literal_len) return corrupt(s, "PFC literal stream exhausted on trailing data");
    out.insert(out.end(), literals.begin() + static_cast<std::ptrdiff_t>(s),
               literals.begin() + static_cast<std::ptrdiff_t>(s + missing));
  }
  return out;
}

PackResult<ByteVec> depack_entry_pfc(ByteSpan input, const UnpackSettings& settings) {
  return run_depack_entry(input, settings, identify_pfc,
                          [](ByteSpan in, std::uint64_t limit) { return depack_pfc(in, limit); });
}

PackResult<PackMetadata> PfcVersion::identify(ByteSpan input) const { return identify_pfc(input); }
PackResult<ByteVec> PfcVersion::depack(ByteSpan input) const { return depack_pfc(input, kDefaultDepackLimit); }
PackResult<ByteVec> PfcVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_pfc(input, limit);
}
PackResult<ByteVec> PfcVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry_pfc(input, settings);
}
PackResult<ByteVec> PfcVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry_pfc(input, settings);
}

}  // namespace vq::pack
