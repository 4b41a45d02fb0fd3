/*
 * Builds the text of a link map as one string: a line for each placed section, then a list of
 * symbol values. Section addresses come from region_address and symbol addresses from
 * symbol_address, both for the same layout. Symbols from the two stores, and local ones on
 * request, are gathered into rows first, because the list is printed in address order across all
 * sources.
 */
#include "vq/link/link_map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "vq/link/output/symtab.hpp"

namespace vq::link {
namespace {

struct MapRow {
  char letter;
  std::uint32_t address;
  std::string_view name;
};

}  // namespace

std::string write_link_map(std::span<const ObjectFile> objects, const LinkLayout& layout,
                           const GlobalSymbolTable& table, const PlacementIndex& index, bool include_locals) {
  std::string out;
  out.reserve(4096);
  out += "Section mapping:\n";
  for (const PlacedSection& p : layout.placed) {
    // A section number outside its object's table still gets a line, under the name "?", but
    // without an object there is nothing to print.
    if (p.object >= objects.size()) continue;
    const ObjectFile& object = objects[p.object];
    const std::string_view name = p.section < object.sections.size() ? object.sections[p.section].name : "?";
    out += fmt::format("  {:<8}  0x{:08x}  0x{:08x}  [{}]\n", name, region_address(layout, p.kind) + p.offset, p.size,
                       object.name);
  }
  out += "\nSymbol values:\n";
  std::vector<MapRow> rows;
  for (const auto* store : {&table.globals, &table.weaks}) {
    for (const auto& [name, def] : *store) {
      const auto tag = def.section.tag;
      const bool absolute = tag == SectionIndex::Tag::Abs || tag == SectionIndex::Tag::AbsStorage;
      const bool placed = tag == SectionIndex::Tag::Idx && index.find(def.object, def.section.index) != nullptr;
      // Undefined and common names, and definitions whose section has no place, are dropped before
      // symbol_address is asked for an address.
      if (!absolute && !placed) continue;
      const auto [address, cls] = symbol_address(def, layout, index);
      rows.push_back({symbol_class_letter(cls, def.binding == SymbolBinding::Global), address, name});
    }
  }
  if (include_locals) {
    for (const ProgramSymbolRow& row : collect_local_symbols(table, layout, index)) {
      rows.push_back({symbol_class_letter(row.cls, false), row.address, row.name});
    }
  }
  // Ties on address are ordered by name, so the stores' own iteration order does not show between
  // differently named symbols.
  std::ranges::stable_sort(rows, [](const MapRow& a, const MapRow& b) {
    return a.address != b.address ? a.address < b.address : a.name < b.name;
  });
  for (const MapRow& r : rows) out += fmt::format("  {:08x}  {}  {}\n", r.address, r.letter, r.name);
  return out;
}

}  // namespace vq::link
