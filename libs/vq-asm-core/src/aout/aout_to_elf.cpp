#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vq/assembler/aout.hpp"
#include "vq/assembler/elf.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"
#include "vq/objfmt/aout.hpp"
#include "vq/objfmt/elf32.hpp"

namespace vq::assembler {

namespace {

using Error = AoutObjectError;

constexpr std::array<std::uint8_t, 4> kMagicBytes{0x00, 0x01, 0x01, 0x07};

bool fits(Bytes input, std::uint64_t at, std::uint64_t count) { return at <= input.size() && input.size() - at >= count; }

// A section size of the header at `at`: the bytes must be there and the
// size within a section's limit.
std::expected<std::uint32_t, Error> section_size_field(Bytes input, std::size_t at, std::string_view field) {
  const std::optional<std::uint32_t> v = read_be32(input, at);
  if (!v) return std::unexpected(Error::truncated());
  if (*v > kSectionLimit) return std::unexpected(Error::size_over_limit(field, *v));
  return *v;
}

}  // namespace

bool is_elf_image(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && std::equal(objfmt::kElfMagic.begin(), objfmt::kElfMagic.end(), bytes.begin());
}

void reset_section_state(Assembler& a) {
  reset_sections_for_pass(a);
  // Fresh sections, not emptied ones: nothing of an earlier use stays.
  a.text = AsmSection{};
  a.data = AsmSection{};
  a.bss = AsmSection{};
  a.offset_block = {};
  a.flag_mwc_sections = false;
}

std::expected<std::string, AoutObjectError> read_aout_string(std::span<const std::uint8_t> input,
                                                             std::uint64_t offset) {
  if (offset >= input.size()) return std::unexpected(Error::truncated());
  const Bytes rest = input.subspan(static_cast<std::size_t>(offset));
  const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  return utf8_lossy(rest.first(static_cast<std::size_t>(zero - rest.begin())));
}

std::expected<void, AoutObjectError> read_aout_relocations(std::span<const std::uint8_t> input,
                                                           std::span<const AoutSymbol> symbols,
                                                           std::uint32_t text_size, std::uint32_t data_size,
                                                           AsmSection& section, std::uint64_t start,
                                                           std::uint32_t size) {
  const auto count = static_cast<std::uint32_t>(size / objfmt::kAoutRelocSize);
  if (!fits(input, start, std::uint64_t{count} * objfmt::kAoutRelocSize)) return std::unexpected(Error::truncated());
  section.relocations.reserve(section.relocations.size() + count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const objfmt::AoutReloc rec =
        *objfmt::decode_aout_reloc(input.subspan(static_cast<std::size_t>(start + std::uint64_t{i} * objfmt::kAoutRelocSize)));
    const unsigned length = rec.length_code();
    if (length == 3) return std::unexpected(Error::unknown_reloc_length(3));
    static constexpr AsmRelocKind kAbsolute[3] = {AsmRelocKind::Abs8, AsmRelocKind::Abs16, AsmRelocKind::Abs32};
    static constexpr AsmRelocKind kPcRelative[3] = {AsmRelocKind::Pc8, AsmRelocKind::Pc16, AsmRelocKind::Pc32};
    const unsigned width = 1u << length;
    std::uint32_t v = 0;
    for (unsigned b = 0; b < width; ++b) {
      const std::uint64_t at = std::uint64_t{rec.address} + b;
      v = (v << 8) | (at < section.content.size() ? section.content[static_cast<std::size_t>(at)] : 0);
    }
    if (width == 1) v = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v)));
    if (width == 2) v = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
    AsmReloc r;
    r.kind = rec.pc_relative() ? kPcRelative[length] : kAbsolute[length];
    r.offset = rec.address;
    if (rec.external()) {
      if (rec.symbol_number >= symbols.size()) return std::unexpected(Error::bad_symbol_index(rec.symbol_number));
      r.symbol = symbols[rec.symbol_number].name;
    } else {
      // The segment is the low byte's type without its external bit, so
      // that 7 and 9 read as 6 and 8; the field counts from the text's start.
      const unsigned s = (rec.symbol_number & 0xFF) & ~1u;
      if (s == objfmt::kAoutBss) {
        r.section = RelocSection{2, 0, 0};
        v -= text_size + data_size;
      } else if (s == objfmt::kAoutData) {
        r.section = RelocSection{1, 0, 0};
        v -= text_size;
      } else {
        r.section = RelocSection{0, 0, 0};
      }
    }
    r.addend = static_cast<std::int32_t>(v);
    section.relocations.push_back(std::move(r));
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, AoutObjectError> aout_object_to_elf(std::span<const std::uint8_t> input) {
  if (input.size() < 4 || !std::equal(kMagicBytes.begin(), kMagicBytes.end(), input.begin())) {
    return std::unexpected(Error::bad_magic());
  }
  const auto text_size = section_size_field(input, 4, "text size");
  if (!text_size) return std::unexpected(text_size.error());
  const auto data_size = section_size_field(input, 8, "data size");
  if (!data_size) return std::unexpected(data_size.error());
  const auto bss_size = section_size_field(input, 12, "bss size");
  if (!bss_size) return std::unexpected(bss_size.error());
  const std::optional<objfmt::AoutHeader> header = objfmt::decode_aout_header(input);
  if (!header) return std::unexpected(Error::truncated());

  // In 64 bits: the header's sizes are each up to 4 GiB.
  const std::uint64_t text_at = objfmt::kAoutHeaderSize;
  const std::uint64_t data_at = text_at + *text_size;
  const std::uint64_t text_relocs_at = data_at + *data_size;
  const std::uint64_t data_relocs_at = text_relocs_at + header->text_reloc_size;
  const std::uint64_t symbols_at = data_relocs_at + header->data_reloc_size;
  const std::uint64_t strings_at = symbols_at + header->symbol_size;

  std::vector<AoutSymbol> symbols;
  const auto count = static_cast<std::uint32_t>(header->symbol_size / objfmt::kAoutSymbolSize);
  if (count >= 1 && !fits(input, symbols_at, 4)) return std::unexpected(Error::truncated());
  // Checked before anything is reserved for them.
  if (!fits(input, symbols_at, std::uint64_t{count} * objfmt::kAoutSymbolSize)) return std::unexpected(Error::truncated());
  symbols.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const objfmt::AoutSymbol rec = *objfmt::decode_aout_symbol(
        input.subspan(static_cast<std::size_t>(symbols_at + std::uint64_t{i} * objfmt::kAoutSymbolSize)));
    auto name = read_aout_string(input, strings_at + rec.name_offset);
    if (!name) return std::unexpected(name.error());
    symbols.push_back({std::move(*name), rec.type, rec.value});
  }

  if (!fits(input, text_at, *text_size) || !fits(input, data_at, *data_size)) return std::unexpected(Error::truncated());
  Assembler a;
  reset_section_state(a);
  a.text.content.assign(input.begin() + static_cast<std::ptrdiff_t>(text_at),
                        input.begin() + static_cast<std::ptrdiff_t>(data_at));
  a.data.content.assign(input.begin() + static_cast<std::ptrdiff_t>(data_at),
                        input.begin() + static_cast<std::ptrdiff_t>(text_relocs_at));
  if (auto r = read_aout_relocations(input, symbols, *text_size, *data_size, a.text, text_relocs_at,
                                     header->text_reloc_size);
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = read_aout_relocations(input, symbols, *text_size, *data_size, a.data, data_relocs_at,
                                     header->data_reloc_size);
      !r) {
    return std::unexpected(r.error());
  }
  a.bss.pending_fill = *bss_size;

  AsmSymbolTable table;
  for (const AoutSymbol& s : symbols) {
    const unsigned type = s.type & ~1u;
    const bool global = (s.type & objfmt::kAoutExternal) != 0;
    // Values count from each section's start, as the assembler's do.
    if (type == objfmt::kAoutText) {
      symtab_insert(table, s.name, s.value, SymbolSection{SymbolSection::kText, 0, 0}, global);
    } else if (type == objfmt::kAoutData) {
      symtab_insert(table, s.name, s.value - *text_size, SymbolSection{SymbolSection::kData, 0, 0}, global);
    } else if (type == objfmt::kAoutBss) {
      symtab_insert(table, s.name, s.value - *text_size - *data_size, SymbolSection{SymbolSection::kBss, 0, 0},
                    global);
    }
  }
  return write_elf_object(a, table, false, false);
}

}  // namespace vq::assembler
