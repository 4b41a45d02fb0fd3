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
// `len` is how far the walk goes: the stored bytes unless the caller also
// walks the section's zero tail as bytes.
// `piece_end(p, end)` says where the run from `p` ends, given the position
// `end` of the next symbol (or the walk's end): a position above `p` and
// not above `end`; the 16-byte runs when it is not given.
template <typename OnLabel, typename OnRun, typename PieceEnd>
std::size_t walk_object_data(const vq::link::ObjectSection& section,
                             std::span<const vq::link::ObjectSymbol* const> symbols, OnLabel&& on_label,
                             OnRun&& on_run, std::size_t len, PieceEnd&& piece_end) {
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
    end = std::min(std::max(end, p + 1), len);
    end = std::clamp<std::size_t>(piece_end(p, end), p + 1, end);
    on_run(p, end);
    p = end;
  }
  return next;
}

template <typename OnLabel, typename OnRun>
std::size_t walk_object_data(const vq::link::ObjectSection& section,
                             std::span<const vq::link::ObjectSymbol* const> symbols, OnLabel&& on_label,
                             OnRun&& on_run, std::size_t len) {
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

template <typename OnLabel, typename OnRun>
std::size_t walk_object_data(const vq::link::ObjectSection& section,
                             std::span<const vq::link::ObjectSymbol* const> symbols, OnLabel&& on_label,
                             OnRun&& on_run) {
  return walk_object_data(section, symbols, on_label, on_run, section.data.size());
}

// The section's zero tail as reservations, one per stretch between the
// symbols inside it: `on_label(name)` for each symbol met at its position,
// `on_reserve(start, count)` for each stretch, from the symbol cursor `next`
// on, which never skips. Returns the index of the first symbol left over.
// A reserve of any size is then a line or a few, not a line per 16 bytes.
template <typename OnLabel, typename OnReserve>
std::size_t walk_object_zero_tail(const vq::link::ObjectSection& section,
                                  std::span<const vq::link::ObjectSymbol* const> symbols, std::size_t next,
                                  OnLabel&& on_label, OnReserve&& on_reserve) {
  const std::uint64_t to = std::uint64_t{section.data.size()} + section.zero_tail;
  for (std::uint64_t p = section.data.size(); p < to;) {
    const std::uint64_t address = std::uint64_t{section.addr} + p;
    while (next < symbols.size() && symbols[next]->value == address) on_label(std::string_view(symbols[next++]->name));
    std::uint64_t end = to;
    if (next < symbols.size()) {
      const std::uint64_t v = symbols[next]->value;
      if (v > address && v - section.addr < to) end = v - section.addr;
    }
    on_reserve(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p));
    p = end;
  }
  return next;
}

}  // namespace zuviz
