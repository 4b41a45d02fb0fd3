// The symbol table that a GEMDOS program carries between its data segment
// and its relocation stream. Several tool chains wrote different tables
// there: this module reads the two shapes it understands (14-byte DRI
// records with the GST long-name extension, and 22-byte DVP records behind
// a 48-byte head), recognises the others and says in one line why it left
// them, and moves every value to its guest address at the load base.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/program_symbol.hpp"

namespace zuviz {

struct ProgramSymbolTable {
  std::vector<ProgramSymbol> symbols;  // in table order
  // Why the table was not read; set only when `symbols` is empty for that reason.
  std::optional<std::string_view> symtab_discard;
  bool dvp_table = false;
};

// The fields of the 28-byte program header that the reader consults.
struct SymtabHeaderFields {
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t symbol_size = 0;
  std::uint32_t reserved = 0;  // "MiNT" marks a MiNT/GCC program
};

inline constexpr std::uint32_t kDefaultLoadBase = 0x00010000;

// `table` is exactly the symbol area of the program. Never fails: a table
// that cannot be read gives no symbols and a discard note.
ProgramSymbolTable read_program_symbols(std::span<const std::uint8_t> table,
                                        const SymtabHeaderFields& header, std::uint32_t load_base);

ProgramSymbolTable read_program_symbols_at_default_base(std::span<const std::uint8_t> table,
                                                        const SymtabHeaderFields& header);

// The table's records without any guess at its shape: 14-byte DRI records
// (GST long names included) from offset 0, or the 22-byte DVP records behind
// the 48-byte head. Records that name nothing are skipped; values are as
// stored.
std::vector<ProgramSymbol> decode_dri_symbol_records(std::span<const std::uint8_t> table);
std::vector<ProgramSymbol> decode_dvp_symbol_records(std::span<const std::uint8_t> table);

// $07 $01, at least the 48-byte head, and whole 22-byte records after it.
bool has_dvp_table_shape(std::span<const std::uint8_t> table);

// Moves decoded values to guest addresses at `load_base`: data and bss
// values count from their own segment when they all fit it and do not all
// read as text-relative offsets; absolute symbols keep their value.
void rebase_program_symbols(std::vector<ProgramSymbol>& symbols, const SymtabHeaderFields& header,
                            std::uint32_t load_base);

// A symbol name that assemblers accept: letters, ".", "@" and "_" stay, a
// digit stays unless it would come first, any other byte becomes "_xHH";
// nothing at all becomes "_".
std::string clean_symbol_name(std::span<const std::uint8_t> bytes);

// Whether the first 10 bytes of a 14-byte record (name and type word) read
// as a DRI symbol record. Fewer than 10 bytes never do.
bool looks_like_dri_record(std::span<const std::uint8_t> record);

}  // namespace zuviz
