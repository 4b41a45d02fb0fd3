/*
 * Serializes an assembled program as a PureC object. Symbols and relocation targets first form a
 * sorted name table, whose indices the records use. Segment starts, definitions and fields are
 * then collected as items on one line of offsets, with text at 0, data after it and bss last.
 * Sorting puts them in order, and each is written as its distance from the one before. Addends are
 * stored in copies of the images, which must be done before those are appended to the output.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "object_image.hpp"
#include "vq/assembler/purec.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/string_value.hpp"
#include "vq/objfmt/purec.hpp"

namespace vq::assembler {

namespace {

using objfmt::kPureCNoName;

// Record order at one offset.
enum Order : std::uint8_t { kSegmentStart = 0, kSegmentName = 1, kDefinition = 2, kField = 3, kEnd = 4 };

struct Item {
  std::uint32_t offset = 0;
  std::uint16_t name = kPureCNoName;
  std::uint8_t order = 0;
  std::uint8_t code = 0;
};

// Only ASCII letters, digits and underscores pass, with no digit in front. This filters the symbol
// table; names used by relocations are not put through it.
bool is_identifier(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !letter(name.front())) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// Kinds without a code here, the byte-wide ones among them, make the whole write fail.
std::optional<std::uint8_t> field_code(AsmRelocKind kind) {
  switch (kind) {
    case AsmRelocKind::Abs32: return objfmt::kPureCAbs32;
    case AsmRelocKind::Abs16: return objfmt::kPureCAbs16;
    case AsmRelocKind::Pc32: return objfmt::kPureCPc32;
    case AsmRelocKind::Pc16: return objfmt::kPureCPc16;
    default: return std::nullopt;
  }
}

void append_record(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint8_t delta, std::uint16_t name) {
  const auto bytes = objfmt::encode_purec_fixup({code, delta, name});
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::expected<std::vector<std::uint8_t>, PureCObjectError> write_purec_object(const Assembler& a,
                                                                             const AsmSymbolTable& table) {
  std::vector<std::uint8_t> text = copy_section_image(a.text);
  std::vector<std::uint8_t> data = copy_section_image(a.data);
  const auto t = static_cast<std::uint32_t>(text.size());
  const auto d = static_cast<std::uint32_t>(data.size());
  const std::uint32_t b = section_size(a.bss);

  // Names sort by their bytes, so the map's order is the table's.
  std::map<std::string, std::uint16_t> names;
  std::vector<std::pair<std::string, std::uint32_t>> globals;
  std::vector<std::pair<std::string, std::uint32_t>> locals;
  for (const auto& [name, s] : table.symbols) {
    // An external symbol is not added here; it enters the name table only if a relocation refers
    // to it.
    if (s.section.tag == SymbolSection::kExternal || !is_identifier(name)) continue;
    names.emplace(name, 0);
    std::uint32_t offset = s.value;
    switch (s.section.tag) {
      // An absolute symbol keeps its place in the name table but gets no definition record.
      case SymbolSection::kAbsolute: continue;
      case SymbolSection::kData: offset = t + s.value; break;
      // With 100 bytes of text and 20 of data, a bss symbol of value 4 lands at 124.
      case SymbolSection::kBss: offset = t + d + s.value; break;
      default: break;
    }
    (s.global ? globals : locals).emplace_back(name, offset);
  }
  for (const AsmSection* s : {&a.text, &a.data}) {
    for (const AsmReloc& r : s->relocations) {
      // A name already present keeps its single entry, so repeated references share one index.
      if (r.symbol) names.emplace(*r.symbol, 0);
    }
  }
  // The text segment's name is always counted, those of data and bss only when they are not empty:
  // five names with data and no bss make 7. The limit keeps the highest index below the value that
  // means no name.
  const std::uint64_t count = names.size() + 1 + (d > 0) + (b > 0);
  if (count > kPureCNoName) return std::unexpected(PureCObjectError::too_many_names(count));
  std::vector<std::vector<std::uint8_t>> encoded;
  for (auto& [name, index] : names) {
    // An index is the name's position in the encoded list, so names must be encoded in this same
    // order.
    index = static_cast<std::uint16_t>(encoded.size());
    const auto bytes = source_text_to_bytes(name);
    // The length is measured on the encoded bytes, because that is the count written in front of
    // the name.
    if (bytes.bytes().size() > objfmt::kPureCLongestName) {
      return std::unexpected(PureCObjectError::name_too_long(bytes.bytes().size()));
    }
    encoded.emplace_back(bytes.bytes().begin(), bytes.bytes().end());
  }
  // The segments' empty names follow; only the sorted names are found by name.
  const auto segment_name = [&] {
    encoded.emplace_back();
    return static_cast<std::uint16_t>(encoded.size() - 1);
  };
  // These calls append to the list, so they must follow the loop above or the indices already
  // given out would no longer match.
  const std::uint16_t tn = segment_name();
  const std::uint16_t dn = d > 0 ? segment_name() : kPureCNoName;
  const std::uint16_t bn = b > 0 ? segment_name() : kPureCNoName;
  const auto index_of = [&](const std::string& name) -> std::expected<std::uint16_t, PureCObjectError> {
    const auto it = names.find(name);
    if (it == names.end()) return std::unexpected(PureCObjectError::bad_name_index(static_cast<std::int16_t>(kPureCNoName)));
    return it->second;
  };

  std::vector<Item> items{{0, kPureCNoName, kSegmentStart, objfmt::kPureCTextStart}, {0, tn, kSegmentName, objfmt::kPureCSegmentName}};
  for (const auto& [list, code] : {std::pair{&globals, objfmt::kPureCGlobal}, std::pair{&locals, objfmt::kPureCLocal}}) {
    for (const auto& [name, offset] : *list) {
      const auto index = index_of(name);
      if (!index) return std::unexpected(index.error());
      items.push_back({offset, *index, kDefinition, code});
    }
  }
  for (const auto& [section, image, base] :
       {std::tuple{&a.text, &text, std::uint32_t{0}}, std::tuple{&a.data, &data, t}}) {
    for (const AsmReloc& r : section->relocations) {
      const std::optional<std::uint8_t> code = field_code(r.kind);
      if (!code) return std::unexpected(PureCObjectError::unsupported_relocation(r.kind));
      // A relocation without a symbol refers to its section through that segment's empty name,
      // with text as the default.
      std::uint16_t name = tn;
      if (r.symbol) {
        const auto index = index_of(*r.symbol);
        if (!index) return std::unexpected(index.error());
        name = *index;
      } else if (r.section.code == 1) {
        name = dn;
      } else if (r.section.code == 2) {
        // Named with the bss segment, so that a reader places the target
        // in bss rather than in text.
        name = bn;
      }
      const bool wide = r.kind == AsmRelocKind::Abs32 || r.kind == AsmRelocKind::Pc32;
      // A fixup record has no room for an addend, so it goes into the field itself. Only 4-byte
      // and 2-byte kinds get this far, as the others failed at the code lookup.
      store_field_bytes(*image, r.offset, wide ? 4 : 2, static_cast<std::uint32_t>(r.addend));
      items.push_back({base + r.offset, name, kField, *code});
    }
  }
  if (d > 0) {
    items.push_back({t, kPureCNoName, kSegmentStart, objfmt::kPureCDataStart});
    items.push_back({t, dn, kSegmentName, objfmt::kPureCSegmentName});
  }
  if (b > 0) {
    items.push_back({t + d, kPureCNoName, kSegmentStart, objfmt::kPureCBssStart});
    items.push_back({t + d, bn, kSegmentName, objfmt::kPureCSegmentName});
  }
  // The end record lies behind bss and so conveys its size: 100 bytes of text, 20 of data and 40
  // of bss put it at 160, with bss starting at 120.
  items.push_back({t + d + b, kPureCNoName, kEnd, objfmt::kPureCEnd});
  // At equal offsets the order value decides, so a segment start comes before the definitions and
  // fields there, and the end record is last. A reader depends on this to have the right segment
  // current.
  std::stable_sort(items.begin(), items.end(), [](const Item& l, const Item& r) {
    return std::tuple(l.offset, l.order, static_cast<std::int16_t>(l.name)) <
           std::tuple(r.offset, r.order, static_cast<std::int16_t>(r.name));
  });

  std::vector<std::uint8_t> fixups;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    // The items are sorted, so the unsigned difference cannot wrap.
    const std::uint32_t delta = i == 0 ? 0 : item.offset - previous;
    if (delta > 0xFF) {
      // A distance over one byte is split. For 70000, or 0x11170, the skip record carries 0 and
      // 0x0111, and the record itself carries the low byte 0x70.
      append_record(fixups, objfmt::kPureCLongSkip, static_cast<std::uint8_t>(delta >> 24),
                    static_cast<std::uint16_t>(delta >> 8));
    }
    append_record(fixups, item.code, static_cast<std::uint8_t>(delta), item.name);
    previous = item.offset;
  }

  std::vector<std::uint8_t> name_area;
  for (const std::vector<std::uint8_t>& n : encoded) {
    name_area.push_back(static_cast<std::uint8_t>(n.size()));
    name_area.insert(name_area.end(), n.begin(), n.end());
  }
  // The padding byte makes the area's size even and is counted in the header; it reads back as one
  // more empty name.
  if (name_area.size() % 2 != 0) name_area.push_back(0);

  std::vector<std::uint8_t> out;
  // The image size covers text and data only, as bss has no bytes in the file.
  const auto header = objfmt::encode_purec_header({.image_size = t + d,
                                                   .fixup_size = static_cast<std::uint32_t>(fixups.size()),
                                                   .name_size = static_cast<std::uint32_t>(name_area.size())});
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), fixups.begin(), fixups.end());
  out.insert(out.end(), name_area.begin(), name_area.end());
  return out;
}

}  // namespace vq::assembler
