#include "vq/base/bytes.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/rnc.hpp"

namespace vq::pack {
namespace {

std::string_view rnc_version_of(std::uint8_t method) { return method == 1 ? "1_0" : "2_0"; }

}  // namespace

// Only the magic and the method byte decide: the rest of the header is the
// identification's business.
std::vector<DetectHit> detect_rnc(ByteSpan input) {
  if (is_rnc_prg(input)) {
    const std::uint64_t at = 28 + static_cast<std::uint64_t>(*read_be32(input, 2));
    return {DetectHit{"rnc", rnc_version_of(input[static_cast<std::size_t>(at) + 3]), at, 0}};
  }
  if (const std::uint8_t method = rnc_stream_method(input); method != 0) {
    return {DetectHit{"rnc", rnc_version_of(method), 0, 0}};
  }
  return {};
}

}  // namespace vq::pack
