// The assembler's Pure C object output and its reader. Offsets in the
// fixup stream count from the start of the one image, data following text
// directly and bss following data; every segment, definition and relocated
// field is a record at its offset, every name an index into the name table.
// The reader accepts more record codes than the writer produces.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/object_errors.hpp"
#include "vq/assembler/symbol.hpp"
#include "vq/objfmt/purec.hpp"

namespace vq::assembler {

std::expected<std::vector<std::uint8_t>, PureCObjectError> write_purec_object(const Assembler& a,
                                                                             const AsmSymbolTable& symbols);

struct PureCSymbol {
  std::string name;
  SymbolSection section;  // text, data or bss
  std::uint32_t value = 0;  // from the start of its section
  friend bool operator==(const PureCSymbol&, const PureCSymbol&) = default;
};

// A read object. Its relocations carry no source position.
struct PureCObject {
  std::vector<std::uint8_t> text;
  std::vector<std::uint8_t> data;
  std::vector<AsmReloc> text_relocations;  // offsets from the text's start
  std::vector<AsmReloc> data_relocations;  // offsets from the data's start
  std::vector<PureCSymbol> symbols;        // the global definitions, in no particular order
  std::uint32_t bss_size = 0;
};

std::expected<PureCObject, PureCObjectError> read_purec_object(std::span<const std::uint8_t> file);

// The fixup area in 4-byte records; bytes past the last whole one are
// ignored.
std::vector<objfmt::PureCFixupRecord> split_purec_fixup_records(std::span<const std::uint8_t> area);

}  // namespace vq::assembler
