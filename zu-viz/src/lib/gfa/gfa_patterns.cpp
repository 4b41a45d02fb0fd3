#include "gfa/gfa_patterns.hpp"

namespace zuviz {

std::optional<GfaSignatureVariants> gfa_pattern_flags_at(std::span<const std::uint8_t> code) {
  // PENDING: the GFA-BASIC run-time pattern catalogue and its longest-match
  // test replace this body; until then no routine matches a pattern.
  (void)code;
  return std::nullopt;
}

}  // namespace zuviz
