// ACRUNCHY: the data output of an old Atari cruncher. Behind the magic
// "AQC!" lie three nested passes of zero-byte suppression, each pass's
// stream byte-delta coded before the next pass codes it; the container
// stores no length of the unpacked data.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// The outermost stream's length (the big-endian word at offset 4):
// `HeaderTooShort` {8, length} below 8 bytes, `MagicMismatch` {0} without
// "AQC!", `CorruptInput` at 4 when the word exceeds the container length - 4.
PackResult<std::uint32_t> parse_acrunchy_header(ByteSpan input);

// The header checks, then the decoded length from decoding the whole
// container (whose errors pass through unchanged).
PackResult<PackMetadata> identify_acrunchy(ByteSpan input);

// The innermost pass's whole output (its tail and closing 0 included) and
// its plaintext length, eight bytes for each of its control bytes.
struct AcrunchyDecoded {
  ByteVec output;
  std::uint64_t plaintext_len = 0;
  friend bool operator==(const AcrunchyDecoded&, const AcrunchyDecoded&) = default;
};

// The header checks, then the three passes undone. A pass whose output
// would pass kDefaultDepackLimit is refused with `OutputTooLarge` before it
// is reserved.
PackResult<AcrunchyDecoded> depack_acrunchy(ByteSpan input);
// Its first plaintext-length bytes.
PackResult<ByteVec> depack_acrunchy_plain(ByteSpan input);
// The same under the caller's limit, when given: a plaintext above it is
// `PackFailed`. The passes are bounded by the larger of the limit and
// kDefaultDepackLimit, as an inner pass may outgrow the plaintext.
PackResult<ByteVec> depack_acrunchy_limited(ByteSpan input, std::optional<std::uint64_t> limit);
// The first `plaintext_len` bytes of the innermost pass's output, which
// must be longer than that (`CorruptInput` at `plaintext_len` otherwise).
PackResult<ByteVec> depack_acrunchy_exact(ByteSpan input, std::uint64_t plaintext_len);

// 8 bytes or more that start with "AQC!".
bool probe_acrunchy_magic(ByteSpan input);
// One firm hit where the probe holds.
std::vector<DetectHit> detect_acrunchy(ByteSpan input);

// 1 to 65536 input bytes coded as the original cruncher codes them, memory
// faults and all, inside a bounded work arena; only a container that decodes
// back to exactly the input is handed out. Every failure is
// `InvalidOptions` {"acrunchy", detail}.
PackResult<ByteVec> pack_acrunchy(ByteSpan input);

}  // namespace vq::pack
