#include "objects/object_strings.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "input/string_scan.hpp"

namespace zuviz {

namespace {

using vq::link::ObjectSection;
using vq::link::SectionKind;

// A symbol row in the shape the label builder reads.
struct LabelSymbol {
  std::optional<std::string_view> name;
  std::string_view section_name;
  std::uint32_t value = 0;
};

std::uint32_t saturating_end(std::uint32_t start, std::size_t length) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{start} + length, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::vector<StringCandidate> scan_object_strings(const vq::link::ObjectRows& rows,
                                                 const vq::link::ObjectFile& object,
                                                 const StringsOptions& options) {
  std::map<std::string_view, std::uint32_t> section_addr;
  for (const ObjectSection& s : object.sections) section_addr.insert_or_assign(s.name, s.addr);

  // A relocation against a section symbol reads, in its row, as the
  // section's name: its target is an address inside that section.
  std::map<std::string_view, std::vector<std::uint32_t>> referenced;
  for (const vq::link::RelocRow& r : rows.relocs) {
    const auto section = section_addr.find(r.symbol);
    if (section == section_addr.end()) continue;
    referenced[section->first].push_back(section->second + static_cast<std::uint32_t>(r.addend));
  }

  std::vector<LabelSymbol> symbols;
  symbols.reserve(rows.symbols.size());
  for (const vq::link::SymbolRow& s : rows.symbols) symbols.push_back({s.name, s.section, s.value});

  std::vector<StringCandidate> out;
  for (const ObjectSection& s : object.sections) {
    if (s.kind == SectionKind::Bss || s.data.empty()) continue;
    const std::uint32_t end = saturating_end(s.addr, s.data.size());
    SegmentBounds bounds;
    if (s.kind == SectionKind::Text) {
      bounds.text_start = s.addr;
      bounds.text_end = end;
    } else {
      bounds.data_start = s.addr;
      bounds.data_end = end;
    }
    StringScan scan = string_scan_for_program(s.addr, s.offset, bounds);
    scan = scan_with_ranges(std::move(scan), {{std::string(s.name), s.addr, end}});
    scan = scan_with_section_labels(std::move(scan), std::span<const LabelSymbol>(symbols), s.name);
    if (const auto targets = referenced.find(s.name); targets != referenced.end()) {
      scan = scan_with_reloc_targets(std::move(scan), targets->second);
    }
    std::vector<StringCandidate> found = find_string_candidates(s.data, scan, options);
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return out;
}

}  // namespace zuviz
