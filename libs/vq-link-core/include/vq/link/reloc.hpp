// Relocation of a linked image: every relocation of every placed section
// gets its value, checked against its field, written big-endian into the
// image, and every 32-bit absolute field a loader must rebase is listed.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vq/link/diagnostic.hpp"
#include "vq/link/layout.hpp"
#include "vq/link/object.hpp"
#include "vq/link/symbols.hpp"

namespace vq::link {

// The value a relocation against `symbol` of object `object` takes, and
// whether it is absolute (needs no rebasing when the program is loaded).
// A name defined nowhere gives 0, not absolute.
std::pair<std::uint32_t, bool> reloc_symbol_value(const ObjectSymbol& symbol, const GlobalSymbolTable& table,
                                                  const LinkLayout& layout, const PlacementIndex& index,
                                                  std::uint32_t object);

// Patches `text` and `data` (the image's regions, by region offset) and
// returns the ascending addresses of the 32-bit fields to rebase. Every
// problem is an error about its object; the walk goes on after each.
std::vector<std::uint32_t> apply_link_relocations(std::span<const ObjectFile> objects, const LinkLayout& layout,
                                                  const PlacementIndex& index, const GlobalSymbolTable& table,
                                                  std::vector<std::uint8_t>& text, std::vector<std::uint8_t>& data,
                                                  std::vector<LinkDiagnostic>& diagnostics);

}  // namespace vq::link
