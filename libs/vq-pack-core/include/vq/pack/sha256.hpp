// SHA-256 digests of byte strings, for telling repeated content apart.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vq::pack {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

}  // namespace vq::pack
