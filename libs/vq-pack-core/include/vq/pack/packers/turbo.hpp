// Turbo Packer: the "TPWM" container (big-endian unpacked length at 4, the
// stream from 8) and the packed program whose 290-byte loader keeps the
// unpacked length at 286 and the stream behind it.
#pragma once

#include <cstdint>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// A GEMDOS program of 290 bytes or more with the Turbo loader code at 28.
bool is_turbo_prg(ByteSpan input);
// Where the stream starts and how long its output is, for either form.
struct TurboFrame {
  std::uint64_t stream_offset = 0;
  std::uint32_t unpacked_len = 0;
  bool is_program = false;
};
PackResult<TurboFrame> parse_turbo_frame(ByteSpan input);

// The stream decoder: tag bytes selecting literals and matches.
PackResult<ByteVec> depack_turbo(ByteSpan stream, std::uint64_t length, std::uint32_t unpacked_len,
                                 std::uint64_t limit);
// The container or the program of either form, within the limit.
PackResult<ByteVec> depack_turbo_container(ByteSpan input, std::uint64_t limit);

PackResult<ByteVec> pack_turbo_data(ByteSpan input);
PackResult<ByteVec> pack_turbo_prg(ByteSpan program);

}  // namespace vq::pack
