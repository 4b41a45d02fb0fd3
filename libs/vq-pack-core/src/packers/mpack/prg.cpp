#include <algorithm>

#include "packers/codec_version.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/families/mpack.hpp"
#include "vq/pack/packers/mpack.hpp"

// MegaPacker's recognition and its version operations, which its three
// versions share.
namespace vq::pack {
namespace {

constexpr std::string_view kMpackContainerMagics[] = {"MCMP", "MHUF", "MPCK"};

bool mpack_has_magic(ByteSpan input) {
  return std::any_of(std::begin(kMpackContainerMagics), std::end(kMpackContainerMagics),
                     [&](std::string_view m) { return has_magic_at(input, 0, m); });
}

// A bare container: a magic and a total length that the input holds.
bool is_mpack_container(ByteSpan input) {
  if (input.size() < 12 || !mpack_has_magic(input)) return false;
  const std::uint64_t total = be32_at(input, 4);
  return total >= 12 && total <= input.size();
}

PackResult<PackMetadata> mpack_identify(const CatalogueVersion& v, ByteSpan input) {
  return identify_mpack(input, v.version_id());
}

PackResult<ByteVec> mpack_depack(const CatalogueVersion&, ByteSpan input, std::uint64_t limit) {
  if (is_mpack_prg(input)) return depack_mpack(input.subspan(kMpackPrgContainerAt), limit);
  return depack_mpack(input, limit);
}

// The mode of the family's own options; any other family's options pack
// data.
PackResult<ByteVec> mpack_pack(const CatalogueVersion&, ByteSpan input, const PackSettings& settings) {
  const auto* own = std::get_if<MpackOptions>(&settings.options);
  if (own != nullptr && own->mode == PackMode::prg) return pack_mpack_prg(input);
  return pack_mpack(input);
}

}  // namespace

const VersionOps kMpackOps{mpack_identify, mpack_depack, mpack_pack};

bool is_mpack_prg(ByteSpan input) {
  if (input.size() < kMpackPrgContainerAt + 12 || input[0] != 0x60 || input[1] != 0x1A) return false;
  if (!has_magic_at(input, kMpackPrgContainerAt, "MHUF")) return false;
  const std::uint64_t total = be32_at(input, kMpackPrgContainerAt + 4);
  return total >= 12 && total <= input.size() - kMpackPrgContainerAt;
}

std::vector<DetectHit> detect_mpack(ByteSpan input) {
  if (is_mpack_container(input)) return {DetectHit{"mpack", "1_9", 0, 0}};
  if (is_mpack_prg(input)) return {DetectHit{"mpack", "1_9", kMpackPrgContainerAt, 0}};
  return {};
}

PackResult<PackMetadata> identify_mpack_prg(ByteSpan input, std::string_view version) {
  if (!is_mpack_prg(input)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const std::uint32_t data = be32_at(input, 6);
  return program_metadata(input, "mpack", version, data < 12 ? 0 : data - 12,
                          be32_at(input, kMpackPrgContainerAt + 8), kMpackPrgContainerAt + 12);
}

PackResult<PackMetadata> identify_mpack(ByteSpan input, std::string_view version) {
  if (is_mpack_prg(input)) return identify_mpack_prg(input, version);
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!mpack_has_magic(input)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const std::uint32_t total = be32_at(input, 4);
  if (total < 12 || total > input.size()) {
    return std::unexpected(PackError(pack_errors::HeaderTooShort{total, input.size()}));
  }
  const std::uint32_t unpacked = be32_at(input, 8);
  PackMetadata m;
  m.packed_len = total - 12u;
  m.unpacked_len = unpacked;
  m.header_len = 12;
  m.version = std::string(version);
  m.packer_metadata = MpackMetadata{unpacked, total};
  m.family = "mpack";
  m.codec = "mpack";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack_mpack_prg(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (!is_mpack_prg(input)) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  return depack_mpack(input.subspan(kMpackPrgContainerAt), limit);
}

}  // namespace vq::pack
