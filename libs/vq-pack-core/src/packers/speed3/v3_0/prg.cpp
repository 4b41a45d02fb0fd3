// The program stream: a GEMDOS program with no loader whose text segment is
// an SPv3 container marked "NAv3", holding a flattened image of the packed
// program.
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/speed3.hpp"

namespace vq::pack {

PackResult<Speed3PrgStream> parse_speed3_prg_stream(ByteSpan input) {
  using pack_errors::CorruptInput;
  // The text length at 2 plays no part: the container says how long it is.
  if (input.size() <= 43 || input[0] != 0x60 || input[1] != 0x1A) {
    return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  }
  if (!(input[28] == 'N' && input[29] == 'A' && input[30] == 'v' && input[31] == '3')) {
    return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  }
  if (*bytes_read_be_u32(input, 32) > 0xFFFF) {
    return std::unexpected(PackError(CorruptInput{32, "PRG stream reserved zero word is non-zero"}));
  }
  const std::uint32_t stream_len = *bytes_read_be_u32(input, 36);
  if (stream_len < 16 || stream_len > input.size() - 28) {
    return std::unexpected(PackError(CorruptInput{36, "PRG stream length exceeds the file"}));
  }
  const std::uint32_t unpacked_len = *bytes_read_be_u32(input, 40);
  if (unpacked_len < 16) {
    return std::unexpected(PackError(CorruptInput{40, "PRG stream unpacks to less than the Speed3 seed"}));
  }
  return Speed3PrgStream{stream_len, unpacked_len};
}

// PENDING: the unpack of the flattened image and the rebuilt program replace
// this answer.
PackResult<ByteVec> speed3_parse_flattened_prg(ByteSpan, std::uint64_t) {
  return std::unexpected(not_available_yet("speed3_parse_flattened_prg"));
}

// PENDING: the flattened image and its program stream replace this answer.
PackResult<ByteVec> pack_speed3_prg(ByteSpan, const Speed3Options&) {
  return std::unexpected(not_available_yet("pack_speed3_prg"));
}

}  // namespace vq::pack
