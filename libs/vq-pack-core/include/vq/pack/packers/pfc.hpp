// Program File Cruncher: a table of fill runs, each placed at an absolute
// output position, and the literal bytes between them, behind a 20-byte
// "PFC " (or "PFC3") header. Versions 3.2 and 3.3 share the format.
#pragma once

#include <optional>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kPfcHeaderBytes = 20;

// Both versions for a container of either magic, 3.3 first.
std::vector<DetectHit> detect_pfc(ByteSpan input);
PackResult<PackMetadata> identify_pfc(ByteSpan input);

// The whole container. With a bound below the declared size the container
// is refused (OutputTooLarge): a short output is never returned.
PackResult<ByteVec> depack_pfc(ByteSpan input, std::optional<std::uint64_t> bound);

// The container; inputs of 16 MiB or more do not fit the 24-bit run target.
PackResult<ByteVec> pack_pfc(ByteSpan input);

// The depack entry of both versions: identify, the declared size held to
// the limit, then the bounded decode.
PackResult<ByteVec> depack_entry_pfc(ByteSpan input, const UnpackSettings& settings);

}  // namespace vq::pack
