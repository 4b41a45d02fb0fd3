#include <fmt/format.h>

#include "vq/pack/packers/vq.hpp"

namespace vq::pack {

PackResult<std::uint8_t> vq_size_filter_mode(std::uint8_t code) {
  if (code <= kVqSizeLastFilterMode) return code;
  // The code is the byte at 12 of the container header.
  return std::unexpected(PackError(pack_errors::CorruptInput{12, fmt::format("unknown VQ-SIZE filter mode {}", code)}));
}

}  // namespace vq::pack
