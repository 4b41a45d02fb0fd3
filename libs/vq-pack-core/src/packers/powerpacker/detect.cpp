/*
 * Reports one PowerPacker hit, for a packed program with its stream at offset 552 or for a bare
 * stream at offset 0, and otherwise an empty list.
 */
#include <algorithm>
#include <array>

#include "vq/pack/packers/detect_rules.hpp"

namespace vq::pack {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'P', 'P', '2', '0'};
// Where the packed program's loader puts the stream.
constexpr std::size_t kProgramOffset = 552;

bool magic_at(ByteSpan input, std::size_t offset) {
  return input.size() >= offset + kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), input.begin() + offset);
}

}  // namespace

std::vector<DetectHit> detect_powerpacker(ByteSpan input) {
  // 564 is the stream offset 552 plus 12, the length of the shortest stream the depacker accepts.
  if (input.size() >= 564 && input[0] == 0x60 && input[1] == 0x1A && magic_at(input, kProgramOffset)) {
    return {DetectHit{"powerpacker", "2_0", kProgramOffset, 0}};
  }
  if (magic_at(input, 0)) return {DetectHit{"powerpacker", "2_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
