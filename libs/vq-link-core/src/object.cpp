/*
 * Copies bytes into a shared, read-only vector that no longer depends on the caller's buffer.
 */
#include "vq/link/object.hpp"

namespace vq::link {

SharedBytes share_bytes(std::span<const std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

}  // namespace vq::link
