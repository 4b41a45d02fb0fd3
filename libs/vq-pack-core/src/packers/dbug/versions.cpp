#include "packers/dbug/versions.hpp"

#include <algorithm>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/dbug.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

using namespace pack_errors;

std::vector<DetectHit> detect_dbug(ByteSpan input) {
  if (auto at = dbug_prg_container_offset(input)) return {DetectHit{"dbug", *at == 430 ? "1_0" : "2_0", *at, 0}};
  if (is_dbug_v10_magic(input)) return {DetectHit{"dbug", "1_0", 0, 0}};
  if (is_dbug_v20_magic(input)) return {DetectHit{"dbug", "2_0", 0, 0}};
  return {};
}

PackResult<PackMetadata> DbugVersion::identify(ByteSpan input) const {
  if (dbug_prg_container_offset(input)) return identify_dbug_prg(input, version_id());
  return identify_dbug_data(input);
}

// Without a limit of its own the default one applies: missing stream bits
// read as zero literals, so a 12-byte header could otherwise ask for 4 GiB.
PackResult<ByteVec> DbugVersion::depack(ByteSpan input) const { return depack_limited(input, kDefaultDepackLimit); }

PackResult<ByteVec> DbugVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  // A program's container is measured like a bare one.
  const auto at = dbug_prg_container_offset(input);
  const ByteSpan container = at ? input.subspan(static_cast<std::size_t>(*at)) : input;
  if (container.size() < 12) return std::unexpected(PackError(HeaderTooShort{12, container.size()}));
  if (!is_dbug_v10_magic(container) && !is_dbug_v20_magic(container)) {
    return std::unexpected(PackError(MagicMismatch{0}));
  }
  const std::uint32_t unpacked = *bytes_read_be_u32(container, 4);
  if (unpacked > limit) return std::unexpected(PackError(OutputTooLarge{unpacked, limit}));
  return at ? depack_dbug_prg(input) : depack_dbug(input);
}

PackResult<ByteVec> DbugVersion::pack(ByteSpan input, const PackSettings& settings) const {
  if (dbug_options_prg_mode(settings)) return is_v20() ? pack_dbug_prg_v20(input) : pack_dbug_prg_v10(input);
  return is_v20() ? pack_dbug_v20(input) : pack_dbug_v10(input);
}

PackResult<ByteVec> DbugVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> DbugVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

// The optimal flag never reaches the D-Bug packers: the data packer simply
// runs twice and the shorter result is kept.
PackResult<ByteVec> DbugVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::KeepShorter,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
