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
// The unpacked program: the stream behind the loader, its checksum
// verified; `UnknownFormat` when no loader matches. Without a limit the pack
// core's default, 64 MiB, holds.
PackResult<ByteVec> depack_jek_prg(ByteSpan input);
PackResult<ByteVec> depack_jek_prg_limited(ByteSpan input, std::uint64_t limit);
// A GEMDOS program packed behind the loader `version` and the options choose;
// the default form packs for the family's default version, 2.0.
PackResult<ByteVec> pack_jek_prg(ByteSpan program, const JekOptions& options, std::string_view version);
PackResult<ByteVec> pack_jek_prg_default(ByteSpan program, const JekOptions& options);

// The loader a version packs behind: the long-index one for 2.3, the
// word-index one for the others; the corrected (616 bytes) or historical
// (646 bytes) flavour. The default stub is the corrected word-index one.
PackResult<ByteVec> jek_stub_for_version(std::string_view version);
PackResult<ByteVec> jek_historical_stub_for_version(std::string_view version);
PackResult<ByteVec> jek_default_stub();

}  // namespace vq::pack
