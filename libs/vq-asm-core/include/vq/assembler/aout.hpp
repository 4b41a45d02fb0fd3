// The assembler's a.out output, and the way back: a finished assembly
// written as a big-endian a.out OMAGIC object for the 68000 family (text and
// data images, relocation records, symbols and their string table), and such
// an object read and written again as an ELF relocatable object.
//
// In the file, data and bss symbol values and the fields that point into
// data or bss count from the start of the text; the assembler's own values
// count from the start of each section. The writer adds the section's start,
// the converter takes it off again.
#pragma once

#include <cstdint>
#include <expected>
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

// An a.out OMAGIC object as an ELF relocatable object: the same sections,
// relocations and defined symbols, symbols sorted by name.
std::expected<std::vector<std::uint8_t>, AoutObjectError> aout_object_to_elf(std::span<const std::uint8_t> input);

// The name at `offset` of the input: up to the first zero byte or the end,
// invalid UTF-8 replaced. An offset at or past the end is Truncated.
std::expected<std::string, AoutObjectError> read_aout_string(std::span<const std::uint8_t> input,
                                                             std::uint64_t offset);

// One symbol of an a.out input, in file order: its index is the number
// external relocations use.
struct AoutSymbol {
  std::string name;
  std::uint8_t type = 0;
  std::uint32_t value = 0;
};

// Appends one relocation per 8-byte record of the area at `start` (`size`
// bytes; a remainder is ignored) to `section`, reading each field from the
// section's content.
std::expected<void, AoutObjectError> read_aout_relocations(std::span<const std::uint8_t> input,
                                                           std::span<const AoutSymbol> symbols,
                                                           std::uint32_t text_size, std::uint32_t data_size,
                                                           AsmSection& section, std::uint64_t start,
                                                           std::uint32_t size);

// The sections of `a` as `new_assembler` leaves them: three empty fixed
// sections, text current, no named sections or section names, ORG and
// OFFSET off, every section flag clear.
void reset_section_state(Assembler& a);

// At least 4 bytes beginning $7F 'E' 'L' 'F'.
bool is_elf_image(std::span<const std::uint8_t> bytes);

}  // namespace vq::assembler
