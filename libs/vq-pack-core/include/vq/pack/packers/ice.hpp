// Pack-Ice: the "ICE!" container of 2.20 to 2.40 and its backward bit
// stream, the scan for a packed member inside a program, and the 2.40
// version operations built on them.
#pragma once

#include <cstdint>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint32_t kIceMagic = 0x49434521;       // "ICE!"
inline constexpr std::uint32_t kIceEarlyMagic = 0x49636521;  // "Ice!"
inline constexpr std::uint64_t kIceDefaultLimit = 0x4000000;

// A packed container kept inside a GEMDOS program behind its loader.
struct PrgMember {
  std::uint64_t offset = 0;  // of the magic
  std::uint32_t member_len = 0;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const PrgMember&, const PrgMember&) = default;
};

// The first `magic` past a program's 28-byte header, with its length word
// checked against the program's end.
PackResult<PrgMember> find_packed_prg_member(ByteSpan input, std::uint32_t magic);

// The "ICE!" container (or either magic) decoded into at most `limit` bytes.
PackResult<ByteVec> depack_ice_v240_data(ByteSpan input, std::uint64_t limit = kIceDefaultLimit);
PackResult<ByteVec> depack_ice_v240_data_any_magic(ByteSpan input, std::uint64_t limit = kIceDefaultLimit);

// The 2.40 identify and depack: an "ICE!" member of a program, else the
// whole input as a data container.
PackResult<PackMetadata> identify_ice_v240(ByteSpan input);
PackResult<ByteVec> depack_ice_v240(ByteSpan input, std::uint64_t limit = kIceDefaultLimit);

}  // namespace vq::pack
