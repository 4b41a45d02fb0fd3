#include "packers/idragon/versions.hpp"

#include <algorithm>
#include <string_view>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/idragon.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/program_services.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

using namespace pack_errors;

namespace {

PackMetadata metadata(ByteSpan input, std::uint64_t packed, std::uint64_t unpacked, std::uint64_t header,
                      std::string_view version) {
  PackMetadata m;
  m.packed_len = packed;
  m.unpacked_len = unpacked;
  m.header_len = header;
  m.version = std::string(version);
  m.packer_metadata = IdragonMetadata{unpacked, packed};
  m.family = "idragon";
  m.codec = "idragon";
  m.input_len = input.size();
  return m;
}

PackResult<PackMetadata> identify_v10(ByteSpan input) {
  if (is_idragon_v10_prg(input)) return identify_idragon_v10_prg(input, "1_0");
  auto h = parse_idragon_id1_header(input);
  if (!h) return std::unexpected(h.error());
  return metadata(input, h->stream_len, h->unpacked_len, 16, "1_0");
}

PackResult<PackMetadata> identify_v30(ByteSpan input) {
  if (auto prg = idragon_prg_find_stream(input)) {
    PackMetadata m = metadata(input, prg->stream.size() + 4, prg->unpacked_len, prg->loader_len, "3_0");
    m.aux_offset = static_cast<std::uint32_t>(prg->loader_len);
    m.is_program = true;
    return m;
  }
  auto t = parse_idragon_pawn_trailer(input);
  if (!t) return std::unexpected(t.error());
  return metadata(input, t->stream_len, t->unpacked_len, 8, "3_0");
}

}  // namespace

std::vector<DetectHit> detect_idragon(ByteSpan input) {
  if (idragon_prg_find_stream(input)) return {DetectHit{"idragon", "3_0", 0, 0}};
  if (input.size() < 4) return {};
  if (is_idragon_pawn(input)) return {DetectHit{"idragon", "3_0", input.size() - 4, 0}};
  if (is_idragon_id1(input)) return {DetectHit{"idragon", "1_0", 0, 0}};
  if (is_idragon_v10_prg(input)) {
    return {DetectHit{"idragon", "1_0", std::uint64_t{*bytes_read_be_u32(input, 2)} + 28, 0}};
  }
  return {};
}

PackResult<PackMetadata> IdragonVersion::identify(ByteSpan input) const {
  return is_v30() ? identify_v30(input) : identify_v10(input);
}

// Without a limit of its own the default one applies: a few bytes of either
// stream can declare gigabytes (a 1.0 gamma length, the length word of a 3.0
// trailer).
PackResult<ByteVec> IdragonVersion::depack(ByteSpan input) const { return depack_limited(input, kDefaultDepackLimit); }

PackResult<ByteVec> IdragonVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  auto m = identify(input);
  if (!m) return std::unexpected(m.error());
  if (*m->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{*m->unpacked_len, limit}));
  if (is_v30()) return m->is_program ? depack_idragon_prg(input) : depack_idragon(input);
  return m->is_program ? depack_idragon_v10_prg(input) : depack_idragon_id1(input);
}

PackResult<ByteVec> IdragonVersion::pack(ByteSpan input, const PackSettings& settings) const {
  if (!is_v30()) {
    std::uint8_t level = settings.optimal ? 9 : 5;
    bool prg = pack_options_prg_mode(settings);
    if (const auto* options = std::get_if<IdragonOptions>(&settings.options)) {
      level = options->level;
      prg = options->mode == PackMode::prg;
    }
    // The container and the parse hold lengths and positions in 32 bits.
    if (input.size() >= 0xFFFFFFFFu) return pack_failed("Ivory Dragon input exceeds its 32-bit length field");
    if (prg) return pack_idragon_prg(input, level);
    return pack_idragon(input, level);
  }
  const auto* v1 = std::get_if<IdragonOptions>(&settings.options);
  if (settings.optimal || (v1 != nullptr && v1->level != 5)) {
    return std::unexpected(PackError(
        InvalidOptions{"idragon", "original speed controls are separate from optimal parsing and synthetic levels"}));
  }
  const auto* v3 = std::get_if<IdragonV3Options>(&settings.options);
  if (pack_options_prg_mode(settings)) return pack_idragon_prg_v30(input, v3 != nullptr ? *v3 : IdragonV3Options{});
  if (v3 == nullptr) return pack_idragon_original(input);
  const bool lines = std::any_of(v3->message_lines.begin(), v3->message_lines.end(),
                                 [](const std::string& l) { return !l.empty(); });
  if (v3->multipart || v3->flash != IdragonFlash::off || v3->message || lines) {
    return std::unexpected(PackError(InvalidOptions{"idragon", "multipart, flash and message require mode=prg"}));
  }
  return pack_idragon_original(input, v3->speed);
}

PackResult<ByteVec> IdragonVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> IdragonVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> IdragonVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
