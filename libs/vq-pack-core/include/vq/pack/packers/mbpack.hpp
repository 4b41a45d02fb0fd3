// Medway Boys Packer ("mbpack"): items read backward from a 12-byte trailer,
// and programs that carry an item behind a 472-byte loader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// An item decodes to exactly its trailer's length; a limit below that
// length is OutputTooLarge before anything is made.
PackResult<ByteVec> depack_mbpack(ByteSpan item, std::optional<std::uint64_t> limit);
// The item alone, held to the default depack limit.
PackResult<ByteVec> depack_mbpack_data(ByteSpan item);
PackResult<PackMetadata> identify_mbpack(ByteSpan item);
PackResult<ByteVec> pack_mbpack(ByteSpan input);

// Programs: the loader's first code bytes, a data segment of at least 12
// bytes and an unpacked length of 1 byte to 16 MiB. Anything else is
// UnknownFormat (none for the identify).
bool is_mbpack_prg(ByteSpan input);
PackResult<ByteVec> depack_mbpack_prg(ByteSpan input);
std::optional<PackMetadata> identify_mbpack_prg(ByteSpan input, std::string_view version_id);
PackResult<ByteVec> pack_mbpack_prg(ByteSpan program);
// The 472-byte loader with a zero footprint longword at 468.
PackResult<ByteVec> mbpack_prg_stub();

std::vector<DetectHit> detect_mbpack(ByteSpan input);

}  // namespace vq::pack
