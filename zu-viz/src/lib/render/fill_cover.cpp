#include "render/fill_cover.hpp"

#include <algorithm>

#include "render/dialects.hpp"

namespace zuviz {
namespace {

using Run = std::pair<std::size_t, std::size_t>;  // offsets [start, end)

}  // namespace

FillCover FillCover::of(std::span<const std::uint8_t> text, const TosProgram& program, ListingDialect dialect,
                        std::span<const std::uint32_t> breaks) {
  return of(text, program, dialect, [breaks](const std::function<void(std::uint32_t)>& visit) {
    for (const std::uint32_t b : breaks) visit(b);
  });
}

FillCover FillCover::of(std::span<const std::uint8_t> text, const TosProgram& program, ListingDialect dialect,
                        const BreakSource& breaks) {
  FillCover cover;
  if (program.kind != InputKind::Raw) return cover;
  text = text.first(std::min<std::size_t>(text.size(), program.text_size));
  const bool value_fills = dialect_has_dcb(dialect);
  // The runs long enough for a fill, ascending.
  std::vector<Run> runs;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i + 1;
    while (j < text.size() && text[j] == text[i]) ++j;
    if (j - i >= kMinFillBytes && (text[i] == 0 || value_fills)) runs.emplace_back(i, j);
    i = j;
  }
  if (runs.empty()) return cover;
  // Only the breaks inside those runs count (one at a run's first byte
  // changes nothing): a program's labels are mostly elsewhere.
  const std::uint32_t base = program.text_start;
  std::vector<std::size_t> at;
  breaks([&](std::uint32_t b) {
    if (b < base || b - base >= text.size()) return;
    const std::size_t offset = b - base;
    const auto run = std::ranges::upper_bound(runs, offset, {}, &Run::first);
    if (run != runs.begin() && offset < std::prev(run)->second) at.push_back(offset);
  });
  std::ranges::sort(at);
  const auto add = [&](std::size_t from, std::size_t to) {
    if (from < to) {
      cover.spans_.emplace_back(base + static_cast<std::uint32_t>(from), base + static_cast<std::uint32_t>(to));
    }
  };
  for (const auto& [i, j] : runs) {
    // A fill may start at every offset of [i, j - 15): 16 bytes of the run
    // lie ahead of it. A break b stops the fills of the 15 offsets before
    // it, and one starts at b again.
    const std::size_t last = j - kMinFillBytes + 1;
    std::size_t from = i;
    for (auto b = std::ranges::upper_bound(at, i); b != at.end() && *b < j; ++b) {
      if (*b >= kMinFillBytes - 1) add(from, std::min(*b - (kMinFillBytes - 1), last));
      from = std::max(from, *b);
    }
    add(from, last);
  }
  // Spans of neighbouring runs never touch: a span ends 15 bytes before the
  // end of its run at least.
  return cover;
}

bool FillCover::covers(std::uint32_t a, std::uint32_t b) const {
  const auto it = std::ranges::upper_bound(spans_, a, {}, &std::pair<std::uint32_t, std::uint32_t>::first);
  if (it == spans_.begin()) return false;
  const auto& span = *std::prev(it);
  return a >= span.first && b < span.second;
}

}  // namespace zuviz
