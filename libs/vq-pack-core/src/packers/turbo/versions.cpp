#include "packers/turbo/versions.hpp"

#include "vq/pack/packers/turbo.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

PackResult<PackMetadata> TurboVersion::identify(ByteSpan input) const {
  auto frame = parse_turbo_frame(input);
  if (!frame) return std::unexpected(frame.error());
  PackMetadata m;
  m.packed_len = input.size() - frame->stream_offset;
  m.unpacked_len = frame->unpacked_len;
  m.header_len = frame->stream_offset;
  m.version = std::string(version_id());
  if (!frame->is_program) m.packer_metadata = TurboMetadata{frame->unpacked_len};
  m.family = "turbo";
  m.codec = "turbo";
  m.input_len = input.size();
  m.is_program = frame->is_program;
  return m;
}

PackResult<ByteVec> TurboVersion::depack(ByteSpan input) const {
  return depack_turbo_container(input, kDefaultDepackLimit);
}

PackResult<ByteVec> TurboVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_turbo_container(input, limit);
}

PackResult<ByteVec> TurboVersion::pack(ByteSpan input, const PackSettings& settings) const {
  const auto* options = std::get_if<TurboOptions>(&settings.options);
  if (options != nullptr && options->mode == PackMode::prg) return pack_turbo_prg(input);
  return pack_turbo_data(input);
}

PackResult<ByteVec> TurboVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> TurboVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> TurboVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
