// The LHA family treats an archive holding one file as a packed form of
// that file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vq/pack/error.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kLhaDefaultLimit = 0x4000000;

// The single non-directory member's bytes; an archive of two or more files
// is refused rather than reduced to its first.
PackResult<std::vector<std::uint8_t>> depack_lha(std::span<const std::uint8_t> input, std::uint64_t limit);

}  // namespace vq::pack
