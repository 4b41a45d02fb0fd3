#include <algorithm>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/idragon.hpp"
#include "vq/pack/packers/program_services.hpp"

namespace vq::pack {

using namespace pack_errors;

PackResult<IdragonPrgStream> idragon_prg_find_stream_with(ByteSpan input, ByteSpan plain_loader,
                                                          ByteSpan multipart_loader) {
  if (input.size() < 28) return pack_failed("file too short for GEMDOS PRG header");
  if (input[0] != 0x60 || input[1] != 0x1A) return std::unexpected(PackError(UnknownFormat{}));
  // The loader and stream are the whole text; nothing else is declared.
  const bool measured = input[26] == 0xFF && input[27] == 0xFF &&
                        std::all_of(input.begin() + 6, input.begin() + 26, [](std::uint8_t b) { return b == 0; });
  if (!measured) return corrupt(0, "unmeasured Ivory Dragon executable header");
  std::uint64_t loader_len = 0;
  if (match_idragon_presentation(input, plain_loader, false)) {
    loader_len = kIdragonLoaderLen;
  } else if (match_idragon_presentation(input, multipart_loader, true)) {
    loader_len = kIdragonMultipartLoaderLen;
  } else {
    return corrupt(0, "unmeasured Ivory Dragon executable loader");
  }
  const std::uint64_t end = 28 + std::uint64_t{*bytes_read_be_u32(input, 2)};
  if (end < loader_len || input.size() < end) return corrupt(0, "truncated Ivory Dragon executable stream");
  if (end - loader_len < 8) return corrupt(0, "short Ivory Dragon executable stream");
  const std::uint32_t unpacked = *bytes_read_be_u32(input, end - 4);
  if (unpacked <= 27) return corrupt(0, "Ivory Dragon executable cannot restore a GEMDOS header");
  return IdragonPrgStream{input.subspan(static_cast<std::size_t>(loader_len),
                                        static_cast<std::size_t>(end - 4 - loader_len)),
                          unpacked, loader_len};
}

}  // namespace vq::pack
