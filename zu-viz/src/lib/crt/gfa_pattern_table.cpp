#include "crt/gfa_pattern_table.hpp"

namespace zuviz {

std::span<const GfaPatternEntry> gfa_pattern_table() {
  // PENDING: the 1,365 GFA-BASIC run-time patterns of the signature database
  // (with their library objects and variant bytes) replace this empty
  // table; until that database exists no GFA-BASIC pattern is available yet.
  static const std::vector<GfaPatternEntry> table;
  return table;
}

GfaPatternIndex build_gfa_pattern_index(std::span<const GfaPatternEntry> table) {
  GfaPatternIndex index;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::vector<std::uint8_t>& p = table[i].signature.pattern;
    if (p.size() < 2) continue;
    const auto key = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    index[key].push_back(static_cast<std::uint32_t>(i));
  }
  return index;
}

const GfaPatternIndex& gfa_pattern_index() {
  static const GfaPatternIndex index = build_gfa_pattern_index(gfa_pattern_table());
  return index;
}

}  // namespace zuviz
