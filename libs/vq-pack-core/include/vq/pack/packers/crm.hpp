// Crunch-Mania: a 14-byte header (magic, a word, the unpacked length, the
// stream length P) before a backward bit stream, and packed programs that
// keep such a container behind a 606-byte loader. Its one version is held
// apart from the registry: neither detection nor a format text reaches it,
// so a caller must hold the version itself.
#pragma once

#include <cstdint>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// Crunch-Mania 1_0.
const PackerVersion& crm_version();

// 620 bytes or more, 0x60 0x1A and a Crunch-Mania magic at 606.
bool is_crm_prg(ByteSpan input);
PackResult<PackMetadata> identify_crm(ByteSpan input);
PackResult<PackMetadata> identify_crm_prg(ByteSpan input, std::string_view version);

PackResult<ByteVec> depack_crm(ByteSpan input, std::optional<std::uint64_t> limit);
PackResult<ByteVec> depack_crm_prg(ByteSpan input);
PackResult<ByteVec> pack_crm(ByteSpan input);
PackResult<ByteVec> pack_crm_prg(ByteSpan program);

}  // namespace vq::pack
