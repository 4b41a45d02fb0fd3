// The assembler's DRI output: text, data, the bss size, 14-byte symbol
// records and one relocation word per word of text and data, behind a
// GEMDOS program header. Three flavours, after the assemblers whose objects
// the DRI linkers took: they differ in which symbols are written, in their
// order and type words, in how external references are numbered and in the
// extra markings of the relocation stream.
//
// Long values that point into the object are written as addresses of the
// image (text, then data, then bss, from 0), as GEMDOS symbol tables and
// their readers have them; the assembler's own values count from the start
// of each section.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/object_errors.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

enum class DriFlavour : std::uint8_t {
  Plain = 0,   // every other dialect: exported and external symbols only
  Alcyon = 1,  // alcyon, sozobon, josy: every symbol, marked longs and section values
  Madmac = 2,  // madmac: externals last, numbered by table position
};

struct DriOutputSymbol {
  std::string name{};  // as it is written, before the cut to 8 bytes
  std::uint16_t type = 0;
  std::uint32_t value = 0;
};

// The lists one writer call builds, and what `add_dri_symbol` reads.
struct DriWorkingLists {
  const AsmSymbolTable* table = nullptr;
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::vector<std::string> names{};  // candidates, in processing order
  std::vector<DriOutputSymbol> symbols{};
  std::unordered_map<std::string, std::uint32_t> symbol_index{};  // by the table's name
  std::vector<std::string> externals{};  // in order of their external numbers
  std::unordered_map<std::string, std::uint32_t> external_index{};
};

std::expected<std::vector<std::uint8_t>, PureCObjectError> write_dri_object(const Assembler& a,
                                                                           const AsmSymbolTable& symbols,
                                                                           DriFlavour flavour);

// Adds at most one output symbol for `name` in the pass that wants
// externals (`externals` true) or the other one.
void add_dri_symbol(DriWorkingLists& lists, DriFlavour flavour, const std::string& name, bool externals);

}  // namespace vq::assembler
