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

// The largest input the packer takes: its parse keeps a cost, a step and a
// chain link per byte.
inline constexpr std::uint64_t kQpacInputCeiling = std::uint64_t{32} << 20;

// The bit stream of the cheapest parse: chains of 16 candidates below level
// 7, of 64 from 7 on. Inputs above the 32-bit length field or the ceiling
// are refused.
PackResult<ByteVec> qpac_encode(ByteSpan input, std::uint8_t level);
// Appends the 16 header bytes: "QP3!", the two lengths and the reserved word.
void write_qpac_header(ByteVec& out, std::uint32_t unpacked, std::uint32_t packed, std::uint32_t reserved);
// The container: the header and the stream.
PackResult<ByteVec> pack_qpac(ByteSpan input, std::uint8_t level);

// The 440-byte loader (its header included).
PackResult<ByteVec> qpac_prg_stub();
// The packed program around a 440-byte `loader`: the aligned BSS length at
// 432, the file length at 436, the container of the whole file at 440.
PackResult<ByteVec> build_qpac_prg(ByteSpan loader, ByteSpan program, std::uint8_t level);
PackResult<ByteVec> pack_qpac_prg(ByteSpan program, std::uint8_t level);

}  // namespace vq::pack
