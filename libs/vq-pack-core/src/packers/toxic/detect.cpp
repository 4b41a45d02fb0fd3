#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/detect_rules.hpp"

namespace vq::pack {
namespace {

// The loader keeps the packed length biased by this constant at offset 60;
// the program is the loader's 2112 bytes and the stream.
constexpr std::uint64_t kLengthBias = 0x1AE8F483;
constexpr std::uint64_t kLoaderBytes = 2112;

}  // namespace

// Only a program whose biased length accounts for every byte of it: the
// field is no magic, so the exact fit is all that speaks for the format,
// and the hit stays weak. The sum is taken in 64 bits, where no field value
// can wrap it onto the input's length.
std::vector<DetectHit> detect_toxic(ByteSpan input) {
  if (input.size() < kLoaderBytes || input[0] != 0x60 || input[1] != 0x1A) return {};
  const std::uint64_t v = be32_at(input, 60);
  if (v < kLengthBias || v - kLengthBias + kLoaderBytes != input.size()) return {};
  return {DetectHit{"toxic", "3_0", 0, 1}};
}

}  // namespace vq::pack
