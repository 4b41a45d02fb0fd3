// ACRUNCHY: the data output of an old Atari cruncher. Behind the magic
// "AQC!" lie three nested passes of zero-byte suppression, each pass's
// stream byte-delta coded before the next pass codes it; the container
// stores no length of the unpacked data.
#pragma once

#include <cstdint>
#include <optional>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// The outermost stream's length (the big-endian word at offset 4):
// `HeaderTooShort` {8, length} below 8 bytes, `MagicMismatch` {0} without
// "AQC!", `CorruptInput` at 4 when the word exceeds the container length - 4.
PackResult<std::uint32_t> parse_acrunchy_header(ByteSpan input);

// The header checks, then the decoded length from decoding the whole
// container (whose errors pass through unchanged).
PackResult<PackMetadata> identify_acrunchy(ByteSpan input);

// The three passes undone: the innermost pass's plaintext. A pass whose
// output would pass kDefaultDepackLimit is refused with `OutputTooLarge`.
PackResult<ByteVec> depack_acrunchy_plain(ByteSpan input);
// The same under the caller's limit, when given.
PackResult<ByteVec> depack_acrunchy_limited(ByteSpan input, std::optional<std::uint64_t> limit);

// 1 to 65536 input bytes coded as the original cruncher codes them, memory
// faults and all, inside a bounded work arena; only a container that decodes
// back to exactly the input is handed out. Every failure is
// `InvalidOptions` {"acrunchy", detail}.
PackResult<ByteVec> pack_acrunchy(ByteSpan input);

}  // namespace vq::pack
