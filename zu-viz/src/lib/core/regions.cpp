#include "core/regions.hpp"

#include <algorithm>

namespace zuviz {

std::string_view region_kind_text(RegionKind kind) {
  switch (kind) {
    case RegionKind::Code: return "code";
    case RegionKind::Data: return "data";
    case RegionKind::String: return "string";
    case RegionKind::Bss: return "bss";
    case RegionKind::Unknown: return "unknown";
  }
  return "unknown";
}

void split_code_region(std::vector<Region>& out, std::uint32_t a, std::uint32_t b,
                       std::span<const UndecodableSpan> spans, std::uint32_t text_end,
                       std::uint32_t text_start) {
  if (a >= b) return;
  auto it = std::lower_bound(spans.begin(), spans.end(), a,
                             [](const UndecodableSpan& s, std::uint32_t v) { return s.start < v; });
  for (; it != spans.end() && it->start < b; ++it) {
    const std::uint32_t s = it->start;
    if (a < s) out.push_back(Region{"reachability", std::nullopt, a, s, RegionKind::Code});
    const std::uint32_t m = std::min(b, it->end);
    if (s < m) out.push_back(Region{"undecodable", std::nullopt, s, m, RegionKind::Unknown});
    a = std::max(a, m);
  }
  // Code comes in words: an odd byte at the very end of the text cannot start
  // an instruction.
  std::uint32_t k = b;
  if (b == text_end && b > text_start && ((b - text_start) & 1u) != 0) k = b - 1;
  if (a < k) out.push_back(Region{"reachability", std::nullopt, a, k, RegionKind::Code});
  const std::uint32_t tail = std::max(a, k);
  if (tail < b) out.push_back(Region{"uncovered", std::nullopt, tail, b, RegionKind::Unknown});
}

}  // namespace zuviz
