// Pompey Packer: a bit stream read backwards from the end of the blob with
// raw bytes between its bytes, and a 12-byte trailer (blob length, unpacked
// length, "POPI"). The 1.5 and 1.9 forms differ in the sense of one bit.
// A packed program keeps the blob in its text segment behind a loader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// The unpacked length of a blob whose trailer holds: at least 12 bytes,
// "POPI" at the end, and the packed-length word equal to the blob length.
PackResult<std::uint32_t> read_pompey_trailer(ByteSpan blob);

// The 1.9 form (`v19`) reads a set bit after 1 1 1 1 where 1.5 reads a
// clear one. A declared length above `limit` is refused before decoding.
PackResult<ByteVec> depack_pompey(ByteSpan blob, std::uint64_t limit, bool v19);

// Bits a match of this length and distance costs, or none when it cannot be
// coded.
std::optional<std::uint32_t> pompey_match_cost(std::uint64_t length, std::uint64_t distance);

// The greedy and the least-bit packers; an empty input gives the bare
// 12-byte trailer.
PackResult<ByteVec> pack_pompey(ByteSpan input, bool v19);
PackResult<ByteVec> pack_pompey_optimal(ByteSpan input, bool v19);

// Where a packed program keeps its blob: from behind the loader (456 when
// bytes 28 to 455 are one of the two loaders, else 444) to the end of its
// text and data segments.
struct PompeyPayload {
  std::uint64_t offset = 0;
  ByteSpan bytes;
};
std::optional<PompeyPayload> pompey_prg_find_payload_with(ByteSpan input, ByteSpan loader_v15, ByteSpan loader_v19);
// The same with the two stored loaders; none while they are not at hand.
std::optional<PompeyPayload> pompey_prg_find_payload(ByteSpan input);
// The payload of a packed program that ends in "POPI", from a locator.
std::optional<PompeyPayload> pompey_prg_blob(const std::optional<PompeyPayload>& payload);

// The stored loaders: a 28-byte GEMDOS header and 428 bytes of code.
PackResult<ByteVec> pompey_prg_stub_v15();
PackResult<ByteVec> pompey_prg_stub_v19();

// The metadata of a blob, or of a packed program's blob (program flag set).
PackResult<PackMetadata> identify_pompey(ByteSpan input, std::string_view version);
PackResult<PackMetadata> identify_pompey_prg(ByteSpan input, std::string_view version);
PackResult<PackMetadata> identify_pompey_prg_at(ByteSpan input, const PompeyPayload& blob, std::string_view version);

PackResult<ByteVec> pack_pompey_prg(ByteSpan program, bool v19);
// The packed program of `program` behind `loader` (456 bytes, the loader of
// its form): the text length set to loader + blob - 28, the blob at 456,
// then an empty relocation table. The caller has checked the program.
PackResult<ByteVec> build_pompey_prg(ByteSpan program, ByteSpan loader, bool v19);

}  // namespace vq::pack
