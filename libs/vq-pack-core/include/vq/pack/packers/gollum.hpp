// Gollum Packer: the "GOLM" container (or its twin magic A0 00 A0 0A), a
// byte-aligned LZ77 stream of literal runs and 2- or 3-byte match tokens;
// bare, or as the data segment of a packed program behind the 378-byte
// loader. Versions 2_80 and 2_81 share every operation.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vq/pack/families/gollum.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kGollumHeaderLen = 16;
// The longest distance and match the tokens can hold.
inline constexpr std::uint32_t kGollumWindow = 32767;
inline constexpr std::uint32_t kGollumLongestMatch = 259;
// The packed program: the template (header, loader code and footprint
// slot), where the footprint goes, where the container starts, and the two
// magics the loader compares.
inline constexpr std::uint64_t kGollumTemplateLen = 378;
inline constexpr std::uint64_t kGollumFootprintAt = 374;
inline constexpr std::uint64_t kGollumContainerAt = 378;
inline constexpr std::uint64_t kGollumMagicAt = 116;
inline constexpr std::uint64_t kGollumAltMagicAt = 124;
// The second magic holds a zero byte: it is only ever taken with its length.
inline constexpr std::string_view kGollumAltMagic{"\xA0\x00\xA0\x0A", 4};
inline constexpr std::uint64_t kGollumProgramMin = kGollumContainerAt + kGollumHeaderLen;

// One token of the parse: a literal when `length` is 0, else a match of
// `length` (4 to 259) bytes from `distance` (1 to 32767) back.
struct GollumToken {
  std::uint32_t distance = 0;
  std::uint32_t length = 0;
  std::uint8_t literal = 0;
  friend bool operator==(const GollumToken&, const GollumToken&) = default;
};

// At least 4 bytes, beginning with "GOLM" or A0 00 A0 0A.
bool is_gollum_container(ByteSpan input);
// At least 394 bytes, 0x601A first and a magic at 378.
bool is_gollum_prg(ByteSpan input);

// Decodes a container. Without the limit flag the output may reach the
// declared length but never the default limit (64 MiB); with it, a declared
// length above `limit` is `OutputTooLarge`. A stream that ends (or meets its
// end token) before the declared length is `CorruptInput` "Gollum stream
// ended before the declared length": a short file is never a success.
PackResult<ByteVec> depack_gollum(ByteSpan container, bool limit_flag = false, std::uint64_t limit = 0);
// The container's lengths as the version `version` reports them.
PackResult<PackMetadata> identify_gollum_container(ByteSpan container, std::string_view version);

// The greedy parse: at each position the longest match in the window, the
// farthest among equally long ones, or a literal. `window` is the format's
// own but for the tests that hold the search to the plain walk it replaces.
std::vector<GollumToken> gollum_greedy_parse(ByteSpan input, std::uint32_t window = kGollumWindow);
// The container of `input`; inputs of 4 GiB or more are refused.
PackResult<ByteVec> pack_gollum(ByteSpan input);

// The 378-byte template: its own header, the loader code and the zero
// footprint slot.
PackResult<ByteVec> gollum_prg_template();
// A packed program: the container of the whole input program as DATA, the
// input's load footprint at 374.
PackResult<ByteVec> pack_gollum_prg(ByteSpan input);
// The container of a packed program, decoded within `limit`; another input
// is `UnknownFormat`.
PackResult<ByteVec> depack_gollum_prg(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);
PackResult<PackMetadata> identify_gollum_prg(ByteSpan input, std::string_view version);

// The family's detect: a packed program, else a container at 0.
std::vector<DetectHit> detect_gollum(ByteSpan input);

}  // namespace vq::pack
