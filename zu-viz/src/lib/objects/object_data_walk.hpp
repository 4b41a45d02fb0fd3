// The walk of a data section's bytes that both object listings share: label
// points at the symbols' positions and runs of at most 16 bytes cut at the
// next symbol.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vq/link/object.hpp"

namespace zuviz {

// Calls `on_label(name)` for each symbol met at its position and
// `on_run(start, end)` for each run of section positions, in order. The
// symbols are the section's, sorted by value; the cursor over them never
// skips, so a symbol whose position the walk does not meet (one at the end
// of the section) and every later one are left over. Returns the index of
// the first symbol left over.
template <typename OnLabel, typename OnRun>
std::size_t walk_object_data(const vq::link::ObjectSection& section,
                             std::span<const vq::link::ObjectSymbol* const> symbols, OnLabel&& on_label,
                             OnRun&& on_run) {
  const std::size_t len = section.data.size();
  std::size_t next = 0;
  for (std::size_t p = 0; p < len;) {
    const std::uint32_t address =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{section.addr} + p, 0xFFFFFFFFu));
    while (next < symbols.size() && symbols[next]->value == address) on_label(std::string_view(symbols[next++]->name));
    std::size_t end = len;
    if (next < symbols.size()) {
      const std::uint32_t v = symbols[next]->value;
      end = v < section.addr ? 0 : v - section.addr;
    }
    end = std::min(std::max(end, p + 1), p + 16);
    end = std::min(end, len);
    on_run(p, end);
    p = end;
  }
  return next;
}

}  // namespace zuviz
