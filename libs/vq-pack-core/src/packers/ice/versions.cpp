#include "versions.hpp"

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/ice.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

using namespace pack_errors;

PackResult<PackMetadata> IceV240Version::identify(ByteSpan input) const {
  auto m = identify_ice_v240(input);
  if (m) m->version = std::string(version_id());
  return m;
}

PackResult<ByteVec> IceV240Version::depack(ByteSpan input) const { return depack_ice_v240(input); }

PackResult<ByteVec> IceV240Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_ice_v240(input, limit);
}

PackResult<ByteVec> IceV240Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> IceV240Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<PackMetadata> IceV220Version::identify(ByteSpan input) const {
  std::uint32_t packed = 0;
  std::uint32_t unpacked = 0;
  bool program = false;
  if (auto member = find_packed_prg_member(input, kIceEarlyMagic)) {
    packed = member->member_len;
    unpacked = member->unpacked_len;
    program = true;
  } else {
    auto magic = bytes_read_be_u32(input, 0);
    if (!magic) return std::unexpected(magic.error());
    if (*magic != kIceEarlyMagic && *magic != kIceMagic) return std::unexpected(PackError(MagicMismatch{0}));
    auto p = bytes_read_be_u32(input, 4);
    if (!p) return std::unexpected(p.error());
    auto u = bytes_read_be_u32(input, 8);
    if (!u) return std::unexpected(u.error());
    if (input.size() < *p) return std::unexpected(PackError(CorruptInput{4, "crunched_len exceeds blob size"}));
    packed = *p;
    unpacked = *u;
  }
  PackMetadata m;
  m.packed_len = packed;
  m.unpacked_len = unpacked;
  m.header_len = 12;
  m.version = "2.20";
  m.packer_metadata = IceMetadata{{'I', 'c', 'e', '!'}, packed, unpacked, 2};
  m.family = "ice";
  m.codec = "ice";
  m.input_len = input.size();
  m.is_program = program;
  return m;
}

PackResult<ByteVec> IceV220Version::depack(ByteSpan input) const { return depack_ice_v240_data_any_magic(input); }

PackResult<ByteVec> IceV220Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  if (auto member = find_packed_prg_member(input, kIceEarlyMagic)) {
    if (member->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{member->unpacked_len, limit}));
    return depack_ice_v240_data_any_magic(input.subspan(member->offset), limit);
  }
  return depack_ice_v240_data_any_magic(input, limit);
}

}  // namespace vq::pack
