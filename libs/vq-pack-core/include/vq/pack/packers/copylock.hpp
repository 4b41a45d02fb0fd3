// Copylock ST (COMPACT): a prefix code over the 256 byte values and a run
// marker, its tree kept as 16-bit entries in front of a bit stream that is
// read from its last byte towards its first; the data is decoded from its
// end towards its start.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// The three lengths of a container that passes the header checks.
struct CopylockShape {
  std::uint32_t tree_len = 0;      // T
  std::uint32_t packed_len = 0;    // P
  std::uint32_t unpacked_len = 0;  // U
  friend bool operator==(const CopylockShape&, const CopylockShape&) = default;
};

// The shape when the header checks pass and the root's first entry is a
// link, none otherwise; never an error.
std::optional<CopylockShape> probe_copylock_container(ByteSpan input);
// The header checks' first error, or the container's metadata.
PackResult<PackMetadata> identify_copylock(ByteSpan input);
// One hit of strength 2 (the format is named before it is decoded) when
// the probe takes the input; none otherwise.
std::vector<DetectHit> detect_copylock(ByteSpan input);
// The U unpacked bytes. U above `limit` is refused before anything is
// reserved.
PackResult<ByteVec> depack_copylock(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);

// The container of 1 to 64 MiB of input, coded as the format's own encoder
// codes it.
PackResult<ByteVec> pack_copylock(ByteSpan input);

}  // namespace vq::pack
