#include "versions.hpp"

#include <algorithm>
#include <string_view>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/bytekiller.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

using namespace pack_errors;

namespace {

// The 2.0r trailer: the whole length, a non-zero unpacked length of at most
// 16 MiB, and "JPM!".
bool has_jpm_trailer(ByteSpan input) {
  constexpr std::string_view kTag = "JPM!";
  if (input.size() < 14 || !std::equal(kTag.begin(), kTag.end(), input.end() - 4)) return false;
  const std::uint32_t total = *bytes_read_be_u32(input, input.size() - 12);
  const std::uint32_t unpacked = *bytes_read_be_u32(input, input.size() - 8);
  return total == input.size() && unpacked != 0 && unpacked <= 0x1000000;
}

}  // namespace

std::vector<DetectHit> detect_bytekiller(ByteSpan input) {
  if (has_jpm_trailer(input) || bytekiller_v20r_prg_find_payload(input)) return {DetectHit{"bytekiller", "2_0r", 0, 0}};
  if (auto span = bytekiller_prg_find_payload_v20(input)) return {DetectHit{"bytekiller", "2_0", span->start, 0}};
  if (auto span = bytekiller_prg_find_payload_v30(input)) return {DetectHit{"bytekiller", "3_0", span->start, 0}};
  // A header without a magic: only its lengths fit, so the hit is weak and
  // leaves the version to the family's default.
  if (input.size() >= 12) {
    const std::uint32_t packed = *bytes_read_be_u32(input, 0);
    const std::uint32_t unpacked = *bytes_read_be_u32(input, 4);
    if (unpacked != 0 && packed > 3 && input.size() == std::uint64_t{packed} + 12) {
      return {DetectHit{"bytekiller", std::nullopt, 0, 1}};
    }
  }
  return {};
}

bool BytekillerVersion::is_prg(ByteSpan input) const {
  return is_v30() ? is_bytekiller_prg_v30(input) : is_bytekiller_prg_v20(input);
}

PackResult<PackMetadata> BytekillerVersion::identify(ByteSpan input) const {
  if (is_prg(input)) {
    return is_v30() ? identify_bytekiller_prg_v30(input, version_id()) : identify_bytekiller_prg_v20(input, version_id());
  }
  return parse_bytekiller_header(input, version_id());
}

PackResult<ByteVec> BytekillerVersion::depack(ByteSpan input) const {
  if (is_prg(input)) return is_v30() ? depack_bytekiller_prg_v30(input) : depack_bytekiller_prg_v20(input);
  return is_v30() ? depack_bytekiller_v30(input) : depack_bytekiller_v20_unlimited(input);
}

PackResult<ByteVec> BytekillerVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  // A 2.0 data container checks the limit itself; a program of either
  // version and 3.0 data are measured first.
  if (!is_v30() && !is_prg(input)) return depack_bytekiller_v20(input, limit);
  auto m = identify(input);
  if (!m) return std::unexpected(m.error());
  if (*m->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{*m->unpacked_len, limit}));
  return depack(input);
}

PackResult<ByteVec> BytekillerVersion::pack(ByteSpan input, const PackSettings& settings) const {
  bool prg = false;
  LoaderFlavour loader = LoaderFlavour::corrected;
  if (const auto* options = std::get_if<BytekillerOptions>(&settings.options)) {
    if (options->compression) {
      return std::unexpected(PackError(InvalidOptions{"bytekiller", "compression controls apply only to JPM 2.0r"}));
    }
    prg = options->mode == PackMode::prg;
    loader = options->loader;
  } else {
    prg = pack_options_prg_mode(settings);
  }
  if (prg) return bytekiller_prg_repair(input, loader, version_id());
  return pack_bytekiller(input);
}

PackResult<ByteVec> BytekillerVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> BytekillerVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> BytekillerVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
