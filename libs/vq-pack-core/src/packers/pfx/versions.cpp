#include "packers/pfx/versions.hpp"

#include <fmt/format.h>

#include "packers/pfx/prg.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/pfx.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

using namespace pack_errors;

namespace {

bool is_data_member(ByteSpan input) {
  if (input.size() < 22) return false;
  const std::uint64_t h = input[0];
  if (h < 22 || input.size() < h + 2) return false;
  const std::string_view method(reinterpret_cast<const char*>(input.data() + 2), 5);
  if (method != "-afx-" && method != "-lz5-") return false;
  std::uint8_t sum = 0;
  for (std::uint64_t i = 2; i < h + 2; ++i) sum = static_cast<std::uint8_t>(sum + input[i]);
  if (sum != input[1]) return false;
  const std::uint64_t packed = std::uint64_t{input[7]} | (std::uint64_t{input[8]} << 8) |
                               (std::uint64_t{input[9]} << 16) | (std::uint64_t{input[10]} << 24);
  return input.size() == h + 2 + packed;
}

}  // namespace

std::vector<DetectHit> detect_pfx(ByteSpan input) {
  if (is_data_member(input)) return {DetectHit{"pfx", "2_1", 0, 0}};
  for (const PfxRelease& r : kPfxReleases) {
    if (auto at = pfx_prg_find_payload(input, r.historical_len)) return {DetectHit{"pfx", r.id, *at, 0}};
  }
  return {};
}

std::uint64_t PfxVersion::loader_len() const {
  if (const PfxRelease* r = pfx_release(version_id())) return r->historical_len;
  return 414;  // 2.1 refuses what the 1.2 test accepts
}

std::optional<std::uint64_t> PfxVersion::find_program(ByteSpan input) const {
  return pfx_prg_find_payload(input, loader_len());
}

PackResult<PackMetadata> PfxVersion::locate(ByteSpan input) const {
  PackMetadata m;
  m.version = std::string(version_id());
  m.family = "pfx";
  m.codec = "pfx";
  m.input_len = input.size();
  if (find_program(input)) {
    if (is_data_release()) return std::unexpected(PackError(CorruptInput{0, "PFX 2.1 does not support PRG mode"}));
    auto payload = pfx_prg_extract_payload(input, loader_len());
    if (!payload) return std::unexpected(payload.error());
    m.packed_len = payload->packed_len;
    m.unpacked_len = payload->unpacked_len;
    m.header_len = payload->data_offset;
    m.is_program = true;
    return m;
  }
  auto header = parse_pfx_header(input);
  if (!header) return std::unexpected(header.error());
  m.packed_len = header->packed_len;
  m.unpacked_len = header->unpacked_len;
  m.header_len = header->data_offset;
  m.packer_metadata = PfxMetadata{header->unpacked_len, header->packed_len};
  return m;
}

PackResult<PackMetadata> PfxVersion::identify(ByteSpan input) const { return locate(input); }

PackResult<ByteVec> PfxVersion::depack(ByteSpan input) const {
  auto m = locate(input);
  if (!m) return std::unexpected(m.error());
  // Both readers keep the stream inside the input.
  return depack_pfx(input.subspan(static_cast<std::size_t>(*m->header_len)), *m->packed_len, *m->unpacked_len);
}

PackResult<ByteVec> PfxVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  auto m = locate(input);
  if (!m) return std::unexpected(m.error());
  if (*m->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{*m->unpacked_len, limit}));
  return depack_pfx(input.subspan(static_cast<std::size_t>(*m->header_len)), *m->packed_len, *m->unpacked_len);
}

PackResult<ByteVec> PfxVersion::pack(ByteSpan input, const PackSettings& settings) const {
  const auto* options = std::get_if<PfxOptions>(&settings.options);
  const bool prg = options != nullptr && options->mode == PackMode::prg;
  if (is_data_release()) {
    if (prg) return std::unexpected(PackError(PackNotSupported{"pfx@2_1"}));
    return pack_pfx_data(input);
  }
  if (!prg) return std::unexpected(PackError(PackNotSupported{fmt::format("pfx@{}", version_id())}));
  return pack_pfx(input, *options, version_id());
}

PackResult<ByteVec> PfxVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> PfxVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> PfxVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
