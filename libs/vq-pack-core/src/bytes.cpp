#include "vq/pack/bytes.hpp"

#include <limits>

namespace vq::pack {

PackResult<std::uint32_t> bytes_read_be_u32(std::span<const std::uint8_t> data, std::uint64_t pos) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t need = pos > kMax - 4 ? kMax : pos + 4;
  if (need > data.size()) return std::unexpected(PackError(pack_errors::HeaderTooShort{need, data.size()}));
  const auto* p = data.data() + pos;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

}  // namespace vq::pack
