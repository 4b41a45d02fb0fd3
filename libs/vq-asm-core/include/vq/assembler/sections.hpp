// What the object writers and the raw image ask of the finished sections:
// a section's byte image, the primitives that grow one section, the ELF
// relocation entries and relocation section names, and the filters that
// decide which symbols and names a writer lists. Each rule lives here once;
// the writers keep only their file layouts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/symbol.hpp"
#include "vq/objfmt/elf32.hpp"

namespace vq::assembler {

// A section's image: its content followed by `pending_fill` zero bytes,
// borrowed when nothing is pending.
struct SectionImage {
  std::span<const std::uint8_t> bytes;
  std::vector<std::uint8_t> owned;  // holds `bytes` when they are a copy

  SectionImage() = default;
  SectionImage(const SectionImage&) = delete;
  SectionImage& operator=(const SectionImage&) = delete;
  // A moved vector keeps its buffer, so `bytes` stays valid.
  SectionImage(SectionImage&&) noexcept = default;
  SectionImage& operator=(SectionImage&&) noexcept = default;
  ~SectionImage() = default;
};
// The section limit keeps content + fill inside 32 bits.
SectionImage section_image_bytes(const AsmSection& section);

// Drops the byte (and sets `overflowed`) once the section holds the limit;
// nothing at all after an overflow.
void section_append_byte(AsmSection& section, std::uint8_t byte);
// The pending fill becomes zero bytes; no limit check.
void section_flush_fill(AsmSection& section);
void section_push_reloc(AsmSection& section, AsmReloc reloc);
// New content, no pending fill, no reservations.
void section_replace_content(AsmSection& section, std::vector<std::uint8_t> bytes);

// The sections of a state in writer order: text, data, bss, then the named
// ones in list order.
std::vector<const AsmSection*> all_sections(const Assembler& a);

// Per section, its relocations as ELF RELA entries. A section target takes
// the symbol of its section (`fixed_symbols` for text, data and bss,
// `named_symbols[n]` for named section n, 0 past the list), a named target
// its entry in `symbol_index` (0 when absent). The symbol index is not
// range-checked here: the encoder of the entry refuses more than 24 bits.
std::vector<std::vector<objfmt::ElfRela>> elf_reloc_entries(
    std::span<const AsmSection* const> sections, const std::array<std::uint32_t, 3>& fixed_symbols,
    std::span<const std::uint32_t> named_symbols, const std::unordered_map<std::string, std::uint32_t>& symbol_index);

// ".rela." and the name without its leading dots, added to the section-name
// string table; answers where it starts there.
std::uint32_t rela_section_name(std::vector<std::uint8_t>& string_table, std::string_view section_name);

struct NamedSymbol {
  std::string_view name;
  const AsmSymbol* symbol = nullptr;
};
// The table's symbols whose names the list does not hold, by name.
std::vector<NamedSymbol> symbols_not_listed(const AsmSymbolTable& table, std::span<const std::string> names);

struct PendingCommon {
  std::string name;
  std::uint32_t size = 0;
};
// Declared commons (a common size on a provisional symbol) not in the set,
// by name.
std::vector<PendingCommon> pending_commons(const AsmSymbolTable& table, const std::unordered_set<std::string>& names);

// The names that no named Abs32 relocation of text or data targets, in the
// list's order.
std::vector<std::string> names_without_abs32_reloc(std::span<const std::string> names,
                                                   std::span<const AsmReloc> text_relocations,
                                                   std::span<const AsmReloc> data_relocations);

// Every name a relocation targets, section after section in writer order,
// each list in its order; repeats kept.
std::vector<std::string_view> reloc_symbol_names(const Assembler& a);
bool reloc_targets_name(const Assembler& a, std::string_view name);

// A relocation as an object reader hands it over: `kind` in the ELF
// numbering (1 R_68K_32 .. 6 R_68K_PC8), and a target without a name is
// the section reference -1 text, -2 data or -3 bss.
struct ObjectRelocRecord {
  std::optional<std::string> symbol;
  std::int32_t section = 0;
  std::uint32_t offset = 0;
  std::int32_t addend = 0;
  std::uint8_t kind = 0;
  std::uint8_t kind_detail = 0;  // what follows the kind byte; read for kind 0x80
};
struct RelocConversionError {
  std::uint8_t code = 0;  // 2: a kind without a counterpart; 5: a section reference outside text, data and bss
  std::uint8_t kind = 0;  // code 2: the kind that was refused
  friend bool operator==(const RelocConversionError&, const RelocConversionError&) = default;
};
std::expected<AsmReloc, RelocConversionError> convert_reloc_record(const ObjectRelocRecord& record);
// In order; the first failure ends the conversion.
std::expected<std::vector<AsmReloc>, RelocConversionError> convert_reloc_records(
    std::span<const ObjectRelocRecord> records);

}  // namespace vq::assembler
