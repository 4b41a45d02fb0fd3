/*
 * Builds a big-endian a.out object in memory: header, text, data, text relocations, data
 * relocations, symbol records and string table, in that order. write_aout_object copies the two
 * section images, fills one symbol table, then has encode_aout_relocations turn relocations into
 * records. That step needs the finished table, because a record refers to a symbol by its number
 * there, and it also stores addends into the copied images, so the images go into the output
 * afterwards. Addresses run on from text through data to bss, so data and bss values get the sizes
 * before them added.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "object_image.hpp"
#include "vq/assembler/aout.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/string_value.hpp"
#include "vq/objfmt/aout.hpp"

namespace vq::assembler {

namespace {

using objfmt::kAoutBss;
using objfmt::kAoutData;
using objfmt::kAoutExternal;
using objfmt::kAoutText;

// The a.out first long: machine 1 above the OMAGIC number.
constexpr std::uint16_t kMachine = 0x0001;

// The a.out shape of a relocated field. The length code is the base-2 logarithm of the width in
// bytes, so a 4-byte field has code 2.
struct Field {
  std::uint8_t length_code = 0;
  bool pc_relative = false;
  std::uint32_t width = 0;
};

// Kinds with no a.out record give nullopt, and encode_aout_relocations then skips the relocation,
// leaving its field as it was.
std::optional<Field> field_of(AsmRelocKind kind) {
  switch (kind) {
    case AsmRelocKind::Abs32: return Field{2, false, 4};
    case AsmRelocKind::Abs16: return Field{1, false, 2};
    case AsmRelocKind::Abs8: return Field{0, false, 1};
    case AsmRelocKind::Pc32: return Field{2, true, 4};
    case AsmRelocKind::Pc16: return Field{1, true, 2};
    case AsmRelocKind::Pc8: return Field{0, true, 1};
    case AsmRelocKind::GstLink:
    case AsmRelocKind::Sub16: return std::nullopt;
  }
  return std::nullopt;
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

// The first entry for a name wins: a later call with the same name changes neither type nor value.
// The new number is the size of names before the push, so names, entries and index_of agree as
// long as symbols are added here.
void add_aout_symbol(std::string_view name, std::uint8_t type, std::uint32_t value, AoutSymbolTable& table) {
  const auto [it, added] = table.index_of.try_emplace(std::string(name), static_cast<std::uint32_t>(table.names.size()));
  if (!added) return;
  table.names.emplace_back(name);
  table.entries.push_back({type, value});
}

// Returns the encoded records and, as a second result, stores each field's addend into the image.
// The sizes passed must be those of the text and data that the header will state.
std::vector<std::uint8_t> encode_aout_relocations(const AoutSymbolTable& table, std::uint32_t text_size,
                                                  std::uint32_t data_size, std::vector<std::uint8_t>& image,
                                                  std::span<const AsmReloc> relocations) {
  std::vector<std::uint8_t> out;
  for (const AsmReloc& r : relocations) {
    const std::optional<Field> field = field_of(r.kind);
    if (!field) continue;
    objfmt::AoutReloc rec{.address = r.offset};
    // Conversion wraps, so an addend of -4 becomes 0xFFFFFFFC and a 2-byte field gets its low
    // half, 0xFFFC.
    auto value = static_cast<std::uint32_t>(r.addend);
    bool external = false;
    if (r.symbol) {
      external = true;
      const auto it = table.index_of.find(*r.symbol);
      // A name missing from the table falls back to number 0. write_aout_object adds the
      // relocations' names beforehand, so its lookups succeed.
      rec.symbol_number = it == table.index_of.end() ? 0 : it->second;
    } else {
      // A reference without a symbol names its section by type code and carries an address in the
      // joined layout. With 0x100 bytes of text and 0x40 of data, addend 8 into bss is stored as
      // 0x148.
      switch (r.section.code) {
        case 1:
          rec.symbol_number = kAoutData;
          value += text_size;
          break;
        case 2:
          rec.symbol_number = kAoutBss;
          value += text_size + data_size;
          break;
        // Code 4 belongs to no section, so its addend stays as it is. Text, the default, starts at
        // 0 and needs no base either.
        case 4: rec.symbol_number = 0; break;
        default: rec.symbol_number = kAoutText; break;
      }
    }
    rec.flags = static_cast<std::uint8_t>((field->pc_relative ? objfmt::kAoutRelocPcRelative : 0) |
                                          (field->length_code << objfmt::kAoutRelocLengthShift) |
                                          (external ? objfmt::kAoutRelocExternal : 0));
    // The record holds an address, a number and flags but no addend, so the addend has to live in
    // the field itself.
    store_field_bytes(image, r.offset, field->width, value);
    // More than 2^24 symbols cannot be numbered in a record: such a record
    // names symbol 0.
    auto bytes = objfmt::encode_aout_reloc(rec);
    if (!bytes) {
      rec.symbol_number = 0;
      bytes = objfmt::encode_aout_reloc(rec);
    }
    append(out, *bytes);
  }
  return out;
}

// Bss has no bytes in the file; it appears as a size in the header and as a base for symbol
// values.
std::vector<std::uint8_t> write_aout_object(const Assembler& a, const AsmSymbolTable& symbols, std::uint32_t entry) {
  std::vector<std::uint8_t> text = copy_section_image(a.text);
  std::vector<std::uint8_t> data = copy_section_image(a.data);
  const auto text_size = static_cast<std::uint32_t>(text.size());
  const auto data_size = static_cast<std::uint32_t>(data.size());

  // The name is a pointer to a key in the symbol map, which saves copying strings during the sort.
  // It holds while the map is unchanged, which the const reference covers here.
  struct Candidate {
    const std::string* name;
    std::uint8_t type;
    std::uint32_t value;
  };
  std::vector<Candidate> candidates;
  for (const auto& [name, s] : symbols.symbols) {
    const std::uint8_t global = s.global ? kAoutExternal : 0;
    switch (s.section.tag) {
      case SymbolSection::kText:
      // Symbols of named sections are written as text symbols, with no base added.
      case SymbolSection::kNamed: candidates.push_back({&name, std::uint8_t(kAoutText | global), s.value}); break;
      case SymbolSection::kData:
        candidates.push_back({&name, std::uint8_t(kAoutData | global), text_size + s.value});
        break;
      case SymbolSection::kBss:
        candidates.push_back({&name, std::uint8_t(kAoutBss | global), text_size + data_size + s.value});
        break;
      default: break;  // external and common (written when named by a relocation), absolute
    }
  }
  // Sorting by name makes the symbol numbers independent of the order in which the map yields its
  // entries.
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& l, const Candidate& r) { return *l.name < *r.name; });
  AoutSymbolTable table;
  // Defined symbols go in before the names found in relocations. The other way round, a defined
  // symbol would be entered as an undefined external with value 0.
  for (const Candidate& c : candidates) add_aout_symbol(*c.name, c.type, c.value, table);
  for (const AsmSection* s : {&a.text, &a.data}) {
    for (const AsmReloc& r : s->relocations) {
      if (r.symbol) add_aout_symbol(*r.symbol, kAoutExternal, 0, table);
    }
  }

  // Both calls write addends into text and data, so they must come before the images are appended
  // to the output.
  const std::vector<std::uint8_t> text_relocs = encode_aout_relocations(table, text_size, data_size, text, a.text.relocations);
  const std::vector<std::uint8_t> data_relocs = encode_aout_relocations(table, text_size, data_size, data, a.data.relocations);

  // The string table starts with its own 4-byte length, so the first name has offset 4. Names "a"
  // and "bc" get offsets 4 and 6, and the length comes to 9.
  std::vector<std::uint8_t> strings(4, 0);
  std::vector<std::uint8_t> records;
  for (std::size_t i = 0; i < table.names.size(); ++i) {
    const objfmt::AoutSymbol rec{.name_offset = static_cast<std::uint32_t>(strings.size()),
                                 .type = table.entries[i].type,
                                 .value = table.entries[i].value};
    append(records, objfmt::encode_aout_symbol(rec));
    const auto encoded = source_text_to_bytes(table.names[i]);
    append(strings, encoded.bytes());
    strings.push_back(0);
  }
  const auto length = static_cast<std::uint32_t>(strings.size());
  // The length counts these four bytes and is known once the names are in. With no symbols it is
  // 4.
  for (int i = 0; i < 4; ++i) strings[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));

  std::vector<std::uint8_t> out;
  append(out, objfmt::encode_aout_header({.machine = kMachine,
                                          .magic = objfmt::kAoutMagic,
                                          .text_size = text_size,
                                          .data_size = data_size,
                                          .bss_size = section_size(a.bss),
                                          .symbol_size = static_cast<std::uint32_t>(records.size()),
                                          .entry = entry,
                                          .text_reloc_size = static_cast<std::uint32_t>(text_relocs.size()),
                                          .data_reloc_size = static_cast<std::uint32_t>(data_relocs.size())}));
  append(out, text);
  append(out, data);
  append(out, text_relocs);
  append(out, data_relocs);
  append(out, records);
  append(out, strings);
  return out;
}

}  // namespace vq::assembler
