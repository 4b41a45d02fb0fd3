// The words in which listings and reports of an object name its parts, and
// the flat row view of an object that the reports read. Every listing and
// report goes through these, so one object reads the same everywhere.
//
// Nothing here fails: an out-of-range symbol or section reference becomes a
// "<bad sym N>" or "<bad section N>" text, since readers keep some indexes
// exactly as the file gave them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vq/link/object.hpp"

namespace vq::link {

// "R_68K_NONE", "R_68K_32", ... "R_68K_SUB16"; every type outside the table
// reads "R_68K_<other>".
std::string_view reloc_type_name(RelocKind kind);

// "ET_REL", "ET_EXEC", "ET_DYN", else "ET_UNKNOWN".
std::string_view e_type_name(std::uint16_t e_type);

// "TEXT", "DATA", "BSS", "OTHER".
std::string_view section_kind_name(SectionKind kind);

// "local", "global", "weak".
std::string_view binding_name(SymbolBinding bind);

// "Undef", "Abs", "AbsStorage", "Common" or "Idx(k)".
std::string fmt_section_index(SectionIndex index);

// The section column of a symbol row: "UNDEF", "ABS", "COMMON", or the
// name of the symbol's section.
std::string symbol_section_text(const ObjectFile& object, SectionIndex index);

// What a relocation against symbol `index` refers to: the symbol's name, else
// the name of its section, else "<section Undef>" and the like.
std::string symbol_reference_name(const ObjectFile& object, std::uint32_t index);

// The relocation's target followed by its addend, "+4" or "-4"; nothing for 0.
std::string symbol_with_addend(const ObjectFile& object, const ObjectReloc& reloc);

// The named symbols defined in section `section` whose value lies between the
// section's address and its end, the end included (a label may close a
// section). Sorted by value; symbols of equal value keep their table order.
std::vector<const ObjectSymbol*> section_symbols(const ObjectFile& object, std::size_t section);

// Where a relocation's field lies in its section, counted from the section's
// start. A relocatable object counts its offsets so (also a GST text with an
// origin); a linked file gives the field's address, from which the section's
// address is taken (32-bit wrapping).
std::uint32_t relocation_position(const ObjectFile& object, const ObjectReloc& reloc);
// Notes on the relocations of one section by position in the section, in
// relocation-table order within a position: "R_68K_32 name+4".
using RelocationNotes = std::map<std::uint32_t, std::vector<std::string>>;

RelocationNotes relocation_notes(const ObjectFile& object, std::size_t section);

// "  ; " and the notes of positions in [start, end) joined by ", ", lower
// positions first; empty when there are none.
std::string relocation_comment(const RelocationNotes& notes, std::uint32_t start, std::uint32_t end);

struct SectionRow {
  std::string name;
  std::string_view kind;  // section_kind_name
  std::uint32_t size = 0;
  std::uint32_t align = 0;
  std::uint32_t flags = 0;
  std::uint32_t entsize = 0;
  std::uint32_t addr = 0;
  std::uint32_t offset = 0;

  friend bool operator==(const SectionRow&, const SectionRow&) = default;
};

struct SymbolRow {
  std::string name;
  std::string_view binding;  // binding_name
  std::string section;       // symbol_section_text
  std::uint32_t value = 0;
  std::uint32_t size = 0;

  friend bool operator==(const SymbolRow&, const SymbolRow&) = default;
};

struct RelocRow {
  std::string section;  // name of the section holding the field
  std::string symbol;   // symbol_reference_name
  std::string_view type;
  std::uint32_t offset = 0;
  std::int32_t addend = 0;

  friend bool operator==(const RelocRow&, const RelocRow&) = default;
};

// An object as rows of owned texts, one per model entry in model order; it
// outlives the object's bytes.
struct ObjectRows {
  std::vector<SectionRow> sections;
  std::vector<SymbolRow> symbols;
  std::vector<RelocRow> relocs;
};

std::vector<SymbolRow> symbol_rows(const ObjectFile& object);
std::vector<RelocRow> relocation_rows(const ObjectFile& object);
ObjectRows object_rows(const ObjectFile& object);

// Size of each TEXT section by name; a later section of the same name wins.
std::map<std::string, std::uint32_t> text_section_sizes(const ObjectRows& rows);

}  // namespace vq::link
