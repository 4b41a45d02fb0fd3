// PowerPacker: "PP20" streams, an LZ77 code read backwards from the end of
// the stream into an output filled from its last byte, with a table of four
// offset widths (the efficiency table) in the header; bare, or as the data
// segment of a packed program behind the 552-byte loader.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// Where the loader of a packed program ends and the stream starts, and the
// shortest program that can hold one.
inline constexpr std::uint64_t kPowerPackerProgramStream = 552;
inline constexpr std::uint64_t kPowerPackerProgramMin = 564;
// Where the loader keeps the packed program's load footprint.
inline constexpr std::uint64_t kPowerPackerFootprintAt = 548;

using PowerPackerTable = std::array<std::uint8_t, 4>;

// More than 563 bytes, 60 1A at 0 and "PP20" at 552.
bool is_powerpacker_program(ByteSpan input);

// The program form when the input is one, else the bare stream.
PackResult<PackMetadata> identify_powerpacker(ByteSpan input);
PackResult<PackMetadata> identify_powerpacker_data(ByteSpan input);
PackResult<PackMetadata> identify_powerpacker_prg(ByteSpan input);

// One stream. The declared size is held to `limit` (when given) before
// anything is reserved.
PackResult<ByteVec> depack_powerpacker(ByteSpan stream, std::optional<std::uint64_t> limit);
// The stream of a packed program under `limit`; UnknownFormat for any
// other input, HeaderTooShort {552 + data length, file length} for a data
// segment that runs past the file.
PackResult<ByteVec> depack_powerpacker_prg(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);

// The stream of `input` with the table; PackFailed for 16 MiB or more.
PackResult<ByteVec> pack_powerpacker(ByteSpan input, const PowerPackerTable& efficiency);
// A packed program around the family's stored loader.
PackResult<ByteVec> pack_powerpacker_prg(ByteSpan input, const PowerPackerTable& efficiency);
// The packed program around the 552 bytes of `loader` (header included),
// with the load footprint at 548: what `pack_powerpacker_prg` builds once
// it has its loader.
PackResult<ByteVec> build_powerpacker_prg(ByteSpan loader, ByteSpan input, const PowerPackerTable& efficiency);
// The stored loader, decoded from its hexadecimal text.
PackResult<ByteVec> powerpacker_prg_stub();

// The depack entry of version 2_0: identify (program form first), hold the
// declared size to the settings' limit, decode, check the output length.
PackResult<ByteVec> depack_entry_powerpacker_v20(ByteSpan input, const UnpackSettings& settings);

}  // namespace vq::pack
