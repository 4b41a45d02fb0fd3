// Q-Pac 3: an LZ77 code in one pure bit stream behind a 16-byte "QP3!"
// header, alone or as the DATA segment of a packed program.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

struct QpacHeader {
  std::uint32_t unpacked = 0;
  std::uint32_t packed = 0;
  std::uint32_t reserved = 0;
};

bool has_qpac_magic(ByteSpan input);
// 60 1A, DATA of at least 16 bytes inside the file, "QP3!" where it starts.
bool is_qpac_prg(ByteSpan input);
PackResult<QpacHeader> parse_qpac_header(ByteSpan input);

std::vector<DetectHit> detect_qpac(ByteSpan input);
PackResult<PackMetadata> identify_qpac(ByteSpan input);
PackResult<PackMetadata> identify_qpac_prg(ByteSpan input);

// Each path holds the declared length to `limit` before it reserves the
// output (OutputTooLarge).
PackResult<ByteVec> depack_qpac(ByteSpan stream, std::uint64_t unpacked, std::uint64_t limit);
PackResult<ByteVec> depack_qpac_data(ByteSpan container, std::uint64_t limit);
PackResult<ByteVec> depack_qpac_prg(ByteSpan input, std::uint64_t limit);

}  // namespace vq::pack
