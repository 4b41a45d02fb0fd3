// The symbols of a linked program: the table inside the program (14-byte
// DRI records, long names in GST continuation records), an nm-style
// listing, and a label script with one "al" line per symbol.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/link/layout.hpp"
#include "vq/link/symbols.hpp"

namespace vq::link {

struct LinkOptions;

struct ProgramSymbolRow {
  std::string_view name;
  std::uint32_t address = 0;
  SymbolClass cls = SymbolClass::Abs;

  friend bool operator==(const ProgramSymbolRow&, const ProgramSymbolRow&) = default;
};

// The local symbols of placed sections (and absolute ones), in the table's
// order, each (name, address) once.
std::vector<ProgramSymbolRow> collect_local_symbols(const GlobalSymbolTable& table, const LinkLayout& layout,
                                             const PlacementIndex& index);

// "file .loop" becomes ".loop": from the first full stop after a space.
std::string_view shorten_local_name(std::string_view name);

// One symbol in GST form: a plain record for a name of at most 8 bytes
// (after `limit`), else a head record and continuation records, closed by
// an all-zero record when no limit is given and the last one is full.
void write_gst_symbol_record(std::vector<std::uint8_t>& out, std::string_view name, std::uint16_t type,
                             std::uint32_t value, std::optional<std::uint64_t> limit);

// "T", "D", "B" or "A" for the class (absolute data too), lower case for a
// symbol that is not a global definition.
char symbol_class_letter(SymbolClass cls, bool global);

// The DRI type of a symbol of `cls`: defined, its section, and global.
std::uint16_t dri_symbol_type(SymbolClass cls, bool global, bool equate_absolutes);

std::vector<std::uint8_t> write_link_symtab(const GlobalSymbolTable& table, const LinkLayout& layout,
                                            const PlacementIndex& index, const LinkOptions& options);

std::string write_nm_listing(const GlobalSymbolTable& table, const LinkLayout& layout, const PlacementIndex& index,
                             bool globals_only, bool discard_temp_labels, bool strip_all,
                             std::span<const std::string> keep_symbols, bool include_locals);

std::string write_label_script(const GlobalSymbolTable& table, const LinkLayout& layout, const PlacementIndex& index,
                               bool include_locals);

}  // namespace vq::link
