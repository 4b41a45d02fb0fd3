// The assembler's a.out output: a finished assembly written as a big-endian
// a.out OMAGIC object for the 68000 family (text and data images, relocation
// records, symbols and their string table).
//
// In the file, data and bss symbol values and the fields that point into
// data or bss count from the start of the text; the assembler's own values
// count from the start of each section, and the writer adds the section's
// start.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/object_errors.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

// The writer's symbols, numbered in the order they were added.
struct AoutSymbolTable {
  struct Entry {
    std::uint8_t type = 0;
    std::uint32_t value = 0;
  };
  std::vector<std::string> names;
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::uint32_t> index_of;
};

// Never fails: a relocation kind a.out cannot hold (GstLink, Sub16) gets no
// record, a field past its image keeps the bytes inside it.
std::vector<std::uint8_t> write_aout_object(const Assembler& a, const AsmSymbolTable& symbols, std::uint32_t entry);

// Adds the name with its type and value unless the table holds it already.
void add_aout_symbol(std::string_view name, std::uint8_t type, std::uint32_t value, AoutSymbolTable& table);

// The records of one section's relocations, in list order; each record's
// value is stored into `image`, the writer's copy of the section.
std::vector<std::uint8_t> encode_aout_relocations(const AoutSymbolTable& table, std::uint32_t text_size,
                                                  std::uint32_t data_size, std::vector<std::uint8_t>& image,
                                                  std::span<const AsmReloc> relocations);

}  // namespace vq::assembler
