/*
 * Edits the bytes and relocations of sections and turns them into what an object file writer
 * needs. Zero fill at the end of a section is held as a count in pending_fill rather than as
 * bytes, so code that reads or extends content has to account for it first. The conversion
 * functions map numeric object records onto the assembler's own relocation type, using the same
 * section codes that the ELF entries are later built from.
 */
#include "vq/assembler/sections.hpp"

#include <algorithm>

#include "vq/assembler/elf.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

// Content of 4 bytes with a pending_fill of 3 gives a 7-byte image ending in three zeros. The
// section is const and keeps its fill pending.
SectionImage section_image_bytes(const AsmSection& section) {
  SectionImage image;
  if (section.pending_fill == 0) {
    image.bytes = section.content;
    return image;
  }
  const std::uint32_t length = static_cast<std::uint32_t>(section.content.size()) + section.pending_fill;
  image.owned.reserve(length);
  image.owned = section.content;
  image.owned.resize(length, 0);
  image.bytes = image.owned;
  return image;
}

void section_append_byte(AsmSection& section, std::uint8_t byte) {
  // Once overflowed is set, further bytes are dropped without a diagnostic, so the caller has to
  // look at the flag.
  if (section.overflowed) return;
  if (section_size(section) >= kSectionLimit) {
    section.overflowed = true;
    return;
  }
  // The fill lies before the new byte: with 4 bytes of content and a fill of 3, the byte must land
  // at offset 7, not 4.
  section_flush_fill(section);
  section.content.push_back(byte);
}

void section_flush_fill(AsmSection& section) {
  section.content.resize(section.content.size() + section.pending_fill, 0);
  section.pending_fill = 0;
}

void section_push_reloc(AsmSection& section, AsmReloc reloc) { section.relocations.push_back(std::move(reloc)); }

void section_replace_content(AsmSection& section, std::vector<std::uint8_t> bytes) {
  section.content = std::move(bytes);
  // Fill and reservations belong to the old bytes and would misdescribe the new ones; relocations
  // are left as they are.
  section.pending_fill = 0;
  section.reservations.clear();
}

// The order is fixed: text, data, bss, then the named sections as stored. The pointers refer into
// the assembler and must not outlive it.
std::vector<const AsmSection*> all_sections(const Assembler& a) {
  std::vector<const AsmSection*> out{&a.text, &a.data, &a.bss};
  out.reserve(3 + a.named_sections.size());
  for (const NamedSection& n : a.named_sections) out.push_back(&n.section);
  return out;
}

std::vector<std::vector<objfmt::ElfRela>> elf_reloc_entries(
    std::span<const AsmSection* const> sections, const std::array<std::uint32_t, 3>& fixed_symbols,
    std::span<const std::uint32_t> named_symbols, const std::unordered_map<std::string, std::uint32_t>& symbol_index) {
  std::vector<std::vector<objfmt::ElfRela>> out;
  out.reserve(sections.size());
  for (const AsmSection* s : sections) {
    std::vector<objfmt::ElfRela>& entries = out.emplace_back();
    entries.reserve(s->relocations.size());
    for (const AsmReloc& r : s->relocations) {
      // Index 0, the undefined symbol in ELF, remains when the name is not in symbol_index or the
      // section index is past named_symbols.
      std::uint32_t symbol = 0;
      if (r.symbol) {
        const auto it = symbol_index.find(*r.symbol);
        if (it != symbol_index.end()) symbol = it->second;
      } else if (r.section.code <= 2) {
        symbol = fixed_symbols[r.section.code];
      } else if (r.section.index < named_symbols.size()) {
        symbol = named_symbols[r.section.index];
      }
      entries.push_back({.offset = r.offset, .symbol = symbol, .type = elf_reloc_type(r.kind), .addend = r.addend});
    }
  }
  return out;
}

std::uint32_t rela_section_name(std::vector<std::uint8_t>& string_table, std::string_view section_name) {
  while (section_name.starts_with('.')) section_name.remove_prefix(1);
  // A section named .text yields .rela.text; with its leading dot kept, the name would get two
  // dots in a row.
  std::string name = ".rela.";
  name += section_name;
  return elf_strtab_add(string_table, name);
}

namespace {

std::vector<NamedSymbol> by_name(std::vector<NamedSymbol> list) {
  // Sorting keeps the result independent of the order in which the symbol table is iterated.
  std::sort(list.begin(), list.end(), [](const NamedSymbol& x, const NamedSymbol& y) { return x.name < y.name; });
  return list;
}

}  // namespace

std::vector<NamedSymbol> symbols_not_listed(const AsmSymbolTable& table, std::span<const std::string> names) {
  const std::unordered_set<std::string_view> listed(names.begin(), names.end());
  std::vector<NamedSymbol> out;
  for (const auto& [name, symbol] : table.symbols) {
    if (!listed.contains(name)) out.push_back({name, &symbol});
  }
  return by_name(std::move(out));
}

std::vector<PendingCommon> pending_commons(const AsmSymbolTable& table, const std::unordered_set<std::string>& names) {
  std::vector<PendingCommon> out;
  for (const auto& [name, symbol] : table.symbols) {
    if (symbol.common_size && symbol.provisional && !names.contains(name)) out.push_back({name, *symbol.common_size});
  }
  std::sort(out.begin(), out.end(), [](const PendingCommon& x, const PendingCommon& y) { return x.name < y.name; });
  return out;
}

std::vector<std::string> names_without_abs32_reloc(std::span<const std::string> names,
                                                   std::span<const AsmReloc> text_relocations,
                                                   std::span<const AsmReloc> data_relocations) {
  std::unordered_set<std::string_view> targeted;
  for (const auto list : {text_relocations, data_relocations}) {
    for (const AsmReloc& r : list) {
      // Other kinds do not count, so a name used only by Abs16 or Pc32 relocations is still
      // returned.
      if (r.symbol && r.kind == AsmRelocKind::Abs32) targeted.insert(*r.symbol);
    }
  }
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (!targeted.contains(name)) out.push_back(name);
  }
  return out;
}

// Repeated names stay repeated, and the views borrow from the relocations, so they must not be
// used after those change.
std::vector<std::string_view> reloc_symbol_names(const Assembler& a) {
  std::vector<std::string_view> out;
  for (const AsmSection* s : all_sections(a)) {
    for (const AsmReloc& r : s->relocations) {
      if (r.symbol) out.push_back(*r.symbol);
    }
  }
  return out;
}

bool reloc_targets_name(const Assembler& a, std::string_view name) {
  for (const AsmSection* s : all_sections(a)) {
    for (const AsmReloc& r : s->relocations) {
      if (r.symbol && *r.symbol == name) return true;
    }
  }
  return false;
}

std::expected<AsmReloc, RelocConversionError> convert_reloc_record(const ObjectRelocRecord& record) {
  static constexpr std::array<AsmRelocKind, 6> kKinds{AsmRelocKind::Abs32, AsmRelocKind::Abs16, AsmRelocKind::Abs8,
                                                      AsmRelocKind::Pc32,  AsmRelocKind::Pc16,  AsmRelocKind::Pc8};
  // Kinds 1 to 6 index kKinds after subtracting 1, so 1 is Abs32 and 6 is Pc8. Zero has to be
  // refused first, or the subtraction would leave the array.
  if (record.kind == 0 || record.kind > kKinds.size()) {
    return std::unexpected(RelocConversionError{2, record.kind == 0x80 ? record.kind_detail : record.kind});
  }
  AsmReloc r;
  r.kind = kKinds[record.kind - 1u];
  r.offset = record.offset;
  r.addend = record.addend;
  if (record.symbol) {
    r.symbol = record.symbol;
  } else if (record.section >= -3 && record.section <= -1) {
    // Sections -1, -2 and -3 become codes 0, 1 and 2, the range that elf_reloc_entries looks up in
    // fixed_symbols. When a record has a symbol, its section is ignored.
    r.section.code = static_cast<std::uint16_t>(-record.section - 1);
  } else {
    return std::unexpected(RelocConversionError{5, 0});
  }
  return r;
}

std::expected<std::vector<AsmReloc>, RelocConversionError> convert_reloc_records(
    std::span<const ObjectRelocRecord> records) {
  std::vector<AsmReloc> out;
  out.reserve(records.size());
  for (const ObjectRelocRecord& record : records) {
    auto converted = convert_reloc_record(record);
    // The first bad record fails the whole batch, and the entries converted so far are discarded.
    if (!converted) return std::unexpected(converted.error());
    out.push_back(std::move(*converted));
  }
  return out;
}

}  // namespace vq::assembler
