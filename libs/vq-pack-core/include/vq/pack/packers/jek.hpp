// JEK Packer: plain data is an LSD stream ending in "JEK!"; a packed program
// is one of the four stored loaders (corrected or historical, word or long
// index) followed by such a stream holding the whole program file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint32_t kJekMagic = 0x4A454B21;  // "JEK!"

// The length of the stored loader a packed program begins with, or none when
// no loader matches (the patched length fields are not compared).
PackResult<std::optional<std::uint64_t>> jek_prg_match_stub(ByteSpan input);
// The metadata of a packed program; `UnknownFormat` when no loader matches.
PackResult<PackMetadata> identify_jek_prg(ByteSpan input, std::string_view version);
// A GEMDOS program packed behind the loader `version` and the options choose.
PackResult<ByteVec> pack_jek_prg(ByteSpan program, const JekOptions& options, std::string_view version);

}  // namespace vq::pack
