#include "own_assembly.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include <vq/objfmt/elf32.hpp>

#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/options.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace zuviz::roundtrip {

namespace va = vq::assembler;

namespace {

std::string diagnostics_text(const std::vector<va::AsmDiagnostic>& records) {
  std::string out;
  for (std::size_t i = 0; i < records.size() && i < 6; ++i) {
    out += fmt::format("\n  line {}: {}", records[i].line, records[i].message);
  }
  return records.size() > 6 ? out + fmt::format("\n  ... {} in all", records.size()) : out;
}

OwnTrip refusal(const std::vector<va::AsmDiagnostic>& records) {
  OwnTrip trip;
  trip.refused = true;
  trip.verdict = "the assembler refused the listing:" + diagnostics_text(records);
  for (const va::AsmDiagnostic& d : records) {
    if (d.severity == va::Severity::Error) trip.refused_lines.push_back(d.line);
  }
  return trip;
}

std::optional<std::uint32_t> first_differing_byte(const Bytes& expected, const Bytes& actual) {
  const std::size_t common = std::min(expected.size(), actual.size());
  std::size_t i = 0;
  while (i < common && expected[i] == actual[i]) ++i;
  if (i == common && expected.size() == actual.size()) return std::nullopt;
  return static_cast<std::uint32_t>(i);
}

va::AsmOptions options_for(va::AsmDialect dialect, va::AsmOutputKind kind) {
  va::AsmOptions options;
  options.dialect = dialect;
  options.output_kind = kind;
  // The caller's optimisation mask stays 0: the listing is assembled as
  // written.
  return options;
}

}  // namespace

std::optional<va::AsmDialect> asm_dialect_named(std::string_view word) {
  for (unsigned code = 0; code < 256; ++code) {
    const auto dialect = static_cast<va::AsmDialect>(code);
    const std::string_view name = va::asm_dialect_name(dialect);
    if (name.empty()) break;
    if (name == word) return dialect;
  }
  return std::nullopt;
}

std::expected<Rebuilt, std::string> link_at_zero(std::span<const std::uint8_t> elf) {
  namespace of = vq::objfmt;
  const auto header = of::decode_elf_header(elf);
  if (!header || header->shentsize != of::kElfSectionHeaderSize ||
      std::uint64_t{header->shoff} + std::uint64_t{header->shnum} * of::kElfSectionHeaderSize > elf.size()) {
    return std::unexpected("not an ELF object");
  }
  std::vector<of::ElfSectionHeader> sections;
  for (std::uint16_t i = 0; i < header->shnum; ++i) {
    const auto s = of::decode_elf_section_header(elf.subspan(header->shoff + i * of::kElfSectionHeaderSize));
    if (!s) return std::unexpected("a section header is cut short");
    if (s->type != of::kShtNobits && std::uint64_t{s->offset} + s->size > elf.size()) {
      return std::unexpected(fmt::format("section {} lies outside the file", i));
    }
    sections.push_back(*s);
  }
  if (header->shstrndx >= sections.size()) return std::unexpected("no section name table");
  const auto name_of = [&](const of::ElfSectionHeader& table, std::uint32_t at) {
    std::string out;
    for (std::uint32_t k = at; k < table.size && elf[table.offset + k] != 0; ++k) out += static_cast<char>(elf[table.offset + k]);
    return out;
  };
  // The three sections by index, with their load addresses.
  enum Part { kText, kData, kBss };
  std::map<std::uint16_t, Part> parts;
  std::vector<std::uint16_t> relas;
  std::optional<std::uint16_t> symtab;
  std::uint32_t size[3] = {0, 0, 0};
  std::uint16_t index[3] = {0, 0, 0};
  for (std::uint16_t i = 1; i < sections.size(); ++i) {
    const std::string name = name_of(sections[header->shstrndx], sections[i].name);
    const of::ElfSectionHeader& s = sections[i];
    if (s.type == of::kShtRela) {
      relas.push_back(i);
    } else if (s.type == of::kShtSymtab) {
      symtab = i;
    } else if (name == ".text" || name == ".data" || name == ".bss") {
      const Part p = name == ".text" ? kText : name == ".data" ? kData : kBss;
      parts[i] = p;
      size[p] = s.size;
      index[p] = i;
    } else if ((s.flags & of::kShfAlloc) != 0 && s.size != 0) {
      return std::unexpected(fmt::format("section {} is none of TEXT, DATA and BSS", name));
    }
  }
  const std::uint32_t base[3] = {0, size[kText], size[kText] + size[kData]};
  Rebuilt out;
  const auto content = [&](Part p) {
    if (index[p] == 0) return Bytes{};
    const of::ElfSectionHeader& s = sections[index[p]];
    return Bytes(elf.begin() + s.offset, elf.begin() + s.offset + s.size);
  };
  out.sections.text = content(kText);
  out.sections.data = content(kData);
  out.sections.bss_size = size[kBss];
  if (index[kBss] != 0 && sections[index[kBss]].type != of::kShtNobits) {
    return std::unexpected("BSS holds bytes");
  }
  std::vector<of::ElfSymbol> symbols;
  if (symtab) {
    const of::ElfSectionHeader& s = sections[*symtab];
    for (std::uint32_t at = 0; at + of::kElfSymbolSize <= s.size; at += of::kElfSymbolSize) {
      symbols.push_back(*of::decode_elf_symbol(elf.subspan(s.offset + at)));
    }
  }
  for (const std::uint16_t r : relas) {
    const of::ElfSectionHeader& s = sections[r];
    const auto target = parts.find(static_cast<std::uint16_t>(s.info));
    if (target == parts.end() || target->second == kBss) {
      return std::unexpected(fmt::format("relocations of section {}", s.info));
    }
    Bytes& bytes = target->second == kText ? out.sections.text : out.sections.data;
    const std::uint32_t at_base = base[target->second];
    for (std::uint32_t at = 0; at + of::kElfRelaSize <= s.size; at += of::kElfRelaSize) {
      const of::ElfRela rela = *of::decode_elf_rela(elf.subspan(s.offset + at));
      if (rela.symbol >= symbols.size()) return std::unexpected("a relocation names no symbol");
      const of::ElfSymbol& symbol = symbols[rela.symbol];
      const auto home = parts.find(symbol.shndx);
      if (symbol.shndx != of::kShnAbs && home == parts.end()) {
        return std::unexpected(fmt::format("a relocation at ${:X} against symbol {} of section {}",
                                           at_base + rela.offset, rela.symbol, symbol.shndx));
      }
      const bool moves = symbol.shndx != of::kShnAbs;
      const std::uint32_t value =
          (moves ? base[home->second] : 0) + symbol.value + static_cast<std::uint32_t>(rela.addend);
      const std::uint32_t place = at_base + rela.offset;
      // R_68K_32, _16, _8, then their PC-relative kinds.
      const unsigned width = rela.type == 1 || rela.type == 4 ? 4 : rela.type == 2 || rela.type == 5 ? 2 : 1;
      if (rela.type == 0 || rela.type > 6 || std::uint64_t{rela.offset} + width > bytes.size()) {
        return std::unexpected(fmt::format("relocation type {} at ${:X}", rela.type, place));
      }
      const bool pc = rela.type >= 4;
      if (!pc && moves && width != 4) {
        return std::unexpected(fmt::format("a relocated {}-byte field at ${:X}", width, place));
      }
      const std::uint32_t field = pc ? value - place : value;
      for (unsigned k = 0; k < width; ++k) {
        bytes[rela.offset + k] = static_cast<std::uint8_t>(field >> (8 * (width - 1 - k)));
      }
      if (!pc && moves) out.relocations.push_back(place);
    }
  }
  std::sort(out.relocations.begin(), out.relocations.end());
  return out;
}

OwnTrip own_program_trip(std::string_view listing, std::string_view name, const Bytes& program,
                         va::AsmDialect dialect) {
  const auto assembled = va::assemble_to_bytes(listing, name, options_for(dialect, va::AsmOutputKind::Elf),
                                               vq::fs::MemFs::new_mem_fs());
  if (!assembled) return refusal(assembled.error());
  OwnTrip trip;
  const auto expected = gemdos_sections(program);
  const auto expected_relocations = gemdos_relocations(program);
  if (!expected || !expected_relocations) {
    trip.verdict = "not a GEMDOS program";
    return trip;
  }
  trip.relocations = expected_relocations->size();
  const auto rebuilt = link_at_zero(*assembled);
  if (!rebuilt) {
    trip.verdict = "the object does not link: " + rebuilt.error();
    return trip;
  }
  const RelocationCheck check = compare_relocations(*expected_relocations, rebuilt->relocations);
  const std::string verdict = describe_sections_difference(*expected, rebuilt->sections) +
                              describe_relocation_check(check);
  trip.verdict = verdict.empty() ? "exact" : verdict;
  trip.original = expected->text;
  trip.original.insert(trip.original.end(), expected->data.begin(), expected->data.end());
  trip.assembled = rebuilt->sections.text;
  trip.assembled.insert(trip.assembled.end(), rebuilt->sections.data.begin(), rebuilt->sections.data.end());
  if (const auto at = first_differing_byte(expected->text, rebuilt->sections.text)) {
    trip.first_difference = *at;
  } else if (const auto in_data = first_differing_byte(expected->data, rebuilt->sections.data)) {
    trip.first_difference = static_cast<std::uint32_t>(expected->text.size()) + *in_data;
  } else if (!verdict.empty()) {
    std::vector<std::uint32_t> moved = check.lost;
    moved.insert(moved.end(), check.added.begin(), check.added.end());
    if (!moved.empty()) trip.first_difference = *std::min_element(moved.begin(), moved.end());
  }
  return trip;
}

OwnTrip own_image_trip(std::string_view listing, std::string_view name, const Bytes& image,
                       va::AsmDialect dialect) {
  const auto assembled = va::assemble_to_bytes(listing, name, options_for(dialect, va::AsmOutputKind::Raw),
                                               vq::fs::MemFs::new_mem_fs());
  if (!assembled) return refusal(assembled.error());
  OwnTrip trip;
  trip.verdict = describe_difference("image", image, *assembled);
  trip.first_difference = first_differing_byte(image, *assembled);
  trip.original = image;
  trip.assembled = *assembled;
  return trip;
}

}  // namespace zuviz::roundtrip
