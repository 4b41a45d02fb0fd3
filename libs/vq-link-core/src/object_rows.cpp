/*
 * Turns a parsed object into text and plain rows for display. Small name functions feed
 * symbol_reference_name and symbol_with_addend, which serve the relocation notes and the row
 * builders. Bad section and symbol numbers become placeholder text instead of errors, so a damaged
 * object can still be listed. The object is only read and no state is kept; relocation_notes
 * gathers the notes of one section, and relocation_comment reads a range out of them.
 */
#include "vq/link/object_rows.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace vq::link {

namespace {

std::string bad_section(std::size_t index) { return fmt::format("<bad section {}>", index); }

std::string section_name_or_bad(const ObjectFile& object, std::size_t index) {
  if (index < object.sections.size()) return std::string(object.sections[index].name);
  return bad_section(index);
}

// Empty for 0, else the addend with its sign always written.
std::string addend_text(std::int32_t addend) {
  if (addend == 0) return {};
  // fmt writes the minus sign itself, so only a positive value needs its sign added: 4 gives "+4"
  // and -8 gives "-8".
  if (addend > 0) return fmt::format("+{}", addend);
  return fmt::format("{}", addend);
}

}  // namespace

std::string_view reloc_type_name(RelocKind kind) {
  switch (kind.code) {
    case RelocKind::kNone: return "R_68K_NONE";
    case RelocKind::k32: return "R_68K_32";
    case RelocKind::k16: return "R_68K_16";
    case RelocKind::k8: return "R_68K_8";
    case RelocKind::kPc32: return "R_68K_PC32";
    case RelocKind::kPc16: return "R_68K_PC16";
    case RelocKind::kPc8: return "R_68K_PC8";
    case RelocKind::kSub16: return "R_68K_SUB16";
    default: return "R_68K_<other>";
  }
}

std::string_view e_type_name(std::uint16_t e_type) {
  switch (e_type) {
    case 1: return "ET_REL";
    case 2: return "ET_EXEC";
    case 3: return "ET_DYN";
    default: return "ET_UNKNOWN";
  }
}

// text_section_sizes compares against the exact string "TEXT", so the two must change together.
std::string_view section_kind_name(SectionKind kind) {
  switch (kind) {
    case SectionKind::Text: return "TEXT";
    case SectionKind::Data: return "DATA";
    case SectionKind::Bss: return "BSS";
    case SectionKind::Other: break;
  }
  return "OTHER";
}

std::string_view binding_name(SymbolBinding bind) {
  switch (bind) {
    case SymbolBinding::Local: return "local";
    case SymbolBinding::Global: return "global";
    case SymbolBinding::Weak: break;
  }
  return "weak";
}

std::string fmt_section_index(SectionIndex index) {
  switch (index.tag) {
    case SectionIndex::Tag::Undef: return "Undef";
    case SectionIndex::Tag::Abs: return "Abs";
    case SectionIndex::Tag::AbsStorage: return "AbsStorage";
    case SectionIndex::Tag::Common: return "Common";
    case SectionIndex::Tag::Idx: break;
  }
  return fmt::format("Idx({})", index.index);
}

std::string symbol_section_text(const ObjectFile& object, SectionIndex index) {
  switch (index.tag) {
    case SectionIndex::Tag::Undef: return "UNDEF";
    // Both absolute tags read the same here; fmt_section_index keeps them apart.
    case SectionIndex::Tag::Abs:
    case SectionIndex::Tag::AbsStorage: return "ABS";
    case SectionIndex::Tag::Common: return "COMMON";
    case SectionIndex::Tag::Idx: break;
  }
  return section_name_or_bad(object, index.index);
}

// An unnamed symbol in a section takes the section's name, so one in .text reads ".text"; an
// unnamed absolute one reads "<section Abs>".
std::string symbol_reference_name(const ObjectFile& object, std::uint32_t index) {
  if (index >= object.symbols.size()) return fmt::format("<bad sym {}>", index);
  const ObjectSymbol& sym = object.symbols[index];
  if (!sym.name.empty()) return std::string(sym.name);
  if (sym.section.tag == SectionIndex::Tag::Idx) return section_name_or_bad(object, sym.section.index);
  return fmt::format("<section {}>", fmt_section_index(sym.section));
}

std::string symbol_with_addend(const ObjectFile& object, const ObjectReloc& reloc) {
  return symbol_reference_name(object, reloc.symbol) + addend_text(reloc.addend);
}

// The pointers refer into object.symbols and last only as long as that storage is unchanged.
std::vector<const ObjectSymbol*> section_symbols(const ObjectFile& object, std::size_t section) {
  std::vector<const ObjectSymbol*> out;
  if (section >= object.sections.size()) return out;
  const ObjectSection& sec = object.sections[section];
  const std::uint32_t start = sec.addr;
  // The end is capped instead of wrapping. With start 0xFFFFFFF0 and size 0x20 the sum would wrap
  // to 0x10, and the range test below would then reject every symbol.
  const std::uint32_t end = sec.size > std::numeric_limits<std::uint32_t>::max() - start
                                ? std::numeric_limits<std::uint32_t>::max()
                                : start + sec.size;
  for (const ObjectSymbol& sym : object.symbols) {
    if (sym.name.empty() || sym.section != SectionIndex::idx(static_cast<std::uint16_t>(section))) continue;
    // The end is included, so a label just past the last byte is listed.
    if (sym.value < start || sym.value > end) continue;
    out.push_back(&sym);
  }
  // Symbols with equal values keep their table order.
  std::stable_sort(out.begin(), out.end(), [](const ObjectSymbol* a, const ObjectSymbol* b) { return a->value < b->value; });
  return out;
}

// In a relocatable file (e_type 1) the offset already counts from the section start. Otherwise it
// is an address: 0x1010 in a section at 0x1000 gives 0x10. A bad section number leaves the offset
// as it is.
std::uint32_t relocation_position(const ObjectFile& object, const ObjectReloc& reloc) {
  if (object.e_type == 1 || reloc.section >= object.sections.size()) return reloc.offset;
  return reloc.offset - object.sections[reloc.section].addr;
}

// Keys are positions within the section, and several relocations at one position keep their table
// order.
RelocationNotes relocation_notes(const ObjectFile& object, std::size_t section) {
  RelocationNotes notes;
  for (const ObjectReloc& reloc : object.relocs) {
    if (reloc.section != section) continue;
    notes[relocation_position(object, reloc)].push_back(fmt::format("{} {}", reloc_type_name(reloc.rtype), symbol_with_addend(object, reloc)));
  }
  return notes;
}

// Covers positions from start up to but not including end, so adjacent ranges never repeat a note.
// With notes at 2 and 6, the range 2 to 6 gives just the first, and 6 to 8 the second.
std::string relocation_comment(const RelocationNotes& notes, std::uint32_t start, std::uint32_t end) {
  std::string text;
  if (start >= end) return text;
  for (auto it = notes.lower_bound(start); it != notes.end() && it->first < end; ++it) {
    for (const std::string& note : it->second) {
      text += text.empty() ? "  ; " : ", ";
      text += note;
    }
  }
  return text;
}

std::vector<SymbolRow> symbol_rows(const ObjectFile& object) {
  std::vector<SymbolRow> rows;
  rows.reserve(object.symbols.size());
  for (const ObjectSymbol& sym : object.symbols) {
    rows.push_back(SymbolRow{.name = std::string(sym.name),
                             .binding = binding_name(sym.bind),
                             .section = symbol_section_text(object, sym.section),
                             .value = sym.value,
                             .size = sym.size});
  }
  return rows;
}

std::vector<RelocRow> relocation_rows(const ObjectFile& object) {
  std::vector<RelocRow> rows;
  rows.reserve(object.relocs.size());
  for (const ObjectReloc& reloc : object.relocs) {
    // The offset stays as stored, not made section-relative as in relocation_notes.
    rows.push_back(RelocRow{.section = section_name_or_bad(object, reloc.section),
                            .symbol = symbol_reference_name(object, reloc.symbol),
                            .type = reloc_type_name(reloc.rtype),
                            .offset = reloc.offset,
                            .addend = reloc.addend});
  }
  return rows;
}

// Rows follow the order of the object's tables, so a row's position is also its section or symbol
// number.
ObjectRows object_rows(const ObjectFile& object) {
  ObjectRows rows;
  rows.sections.reserve(object.sections.size());
  for (const ObjectSection& sec : object.sections) {
    rows.sections.push_back(SectionRow{.name = std::string(sec.name),
                                       .kind = section_kind_name(sec.kind),
                                       .size = sec.size,
                                       .align = sec.align,
                                       .flags = sec.flags,
                                       .entsize = sec.entsize,
                                       .addr = sec.addr,
                                       .offset = sec.offset});
  }
  rows.symbols = symbol_rows(object);
  rows.relocs = relocation_rows(object);
  return rows;
}

std::map<std::string, std::uint32_t> text_section_sizes(const ObjectRows& rows) {
  std::map<std::string, std::uint32_t> sizes;
  for (const SectionRow& row : rows.sections) {
    // If two text sections share a name, the later one's size replaces the earlier.
    if (row.kind == "TEXT") sizes[row.name] = row.size;
  }
  return sizes;
}

}  // namespace vq::link
