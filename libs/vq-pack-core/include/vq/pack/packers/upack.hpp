// LSD Re-Compacter: the "LSD1" container (length word, unpacked length,
// magic, stream) and the packed program that carries one at offset 394
// behind the UPACK loader.
#pragma once

#include <cstdint>
#include <optional>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kUpackPrgContainerOffset = 394;

// At least 12 bytes with "LSD1" at 8.
bool is_upack_container(ByteSpan input);
// A GEMDOS program of at least 406 bytes with "LSD1" at 402.
bool is_upack_prg(ByteSpan input);

// Decodes an "LSD1" container within the limit.
PackResult<ByteVec> depack_upack(ByteSpan container, std::optional<std::uint64_t> limit);
// The "LSD1" container of the input.
PackResult<ByteVec> pack_upack(ByteSpan input);

}  // namespace vq::pack
