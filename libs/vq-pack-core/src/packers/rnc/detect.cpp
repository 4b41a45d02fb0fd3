#include <optional>
#include <string_view>

#include "vq/base/bytes.hpp"
#include "vq/pack/packers/detect_rules.hpp"

namespace vq::pack {
namespace {

// The version that the method byte after "RNC" names.
std::optional<std::string_view> rnc_version_at(ByteSpan input, std::uint64_t offset) {
  if (offset > input.size() || input.size() - offset < 4) return std::nullopt;
  const auto* p = input.data() + offset;
  if (p[0] != 'R' || p[1] != 'N' || p[2] != 'C') return std::nullopt;
  if (p[3] == 1) return "1_0";
  if (p[3] == 2) return "2_0";
  return std::nullopt;
}

}  // namespace

std::vector<DetectHit> detect_rnc(ByteSpan input) {
  // The program form: the data segment holds the whole packed file.
  if (input.size() >= 28 && input[0] == 0x60 && input[1] == 0x1A) {
    const std::uint64_t text = *read_be32(input, 2);
    const std::uint64_t data = *read_be32(input, 6);
    if (data >= 18 && text + data + 28 <= input.size()) {
      if (auto v = rnc_version_at(input, 28 + text)) return {DetectHit{"rnc", *v, 28 + text, 0}};
    }
  }
  if (auto v = rnc_version_at(input, 0)) return {DetectHit{"rnc", *v, 0, 0}};
  return {};
}

}  // namespace vq::pack
