// One relocatable big-endian ELF32 m68k object made of the whole link: a
// .text, .data and .bss section for the three regions, the global
// definitions and the names still missing, and the inputs' relocations
// rewritten against the combined sections.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vq/link/layout.hpp"
#include "vq/link/object.hpp"
#include "vq/link/symbols.hpp"

namespace vq::link {

// The file; an "internal:" error when an image is shorter than its region
// or the file would pass 4 GiB.
std::expected<std::vector<std::uint8_t>, std::string> write_link_elf(std::span<const ObjectFile> objects,
                                                                     const LinkLayout& layout,
                                                                     const GlobalSymbolTable& table,
                                                                     const PlacementIndex& index,
                                                                     std::span<const std::uint8_t> text,
                                                                     std::span<const std::uint8_t> data);

}  // namespace vq::link
