// The link map: where every input section was placed and the final value
// of every symbol, as text.
#pragma once

#include <span>
#include <string>

#include "vq/link/layout.hpp"
#include "vq/link/object.hpp"
#include "vq/link/symbols.hpp"

namespace vq::link {

// "Section mapping:" with one line per placed section in placed-list order,
// an empty line, then "Symbol values:" with one line per symbol by address
// and name; locals too with `include_locals`.
std::string write_link_map(std::span<const ObjectFile> objects, const LinkLayout& layout,
                           const GlobalSymbolTable& table, const PlacementIndex& index, bool include_locals);

}  // namespace vq::link
