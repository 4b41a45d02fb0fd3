// The assembler's ELF output: a finished assembly and a symbol table turned
// into a big-endian ELF32 relocatable object for the 68000 family. The
// writer never fails and never refuses a relocation kind or a symbol.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/symbol.hpp"
#include "vq/objfmt/elf32.hpp"

namespace vq::assembler {

// The family's own relocation type: the subtracted half of a 16-bit
// difference, right after the R_68K_16 of its first half.
inline constexpr std::uint8_t kRelocTypeSub16 = 128;

// `discovery_order`: symbols in first-seen order rather than sorted by name;
// `drop_dot_l_locals`: local ".L" labels get no entry (a relocation that
// names one makes it an undefined reference).
std::vector<std::uint8_t> write_elf_object(const Assembler& a, const AsmSymbolTable& symbols, bool discovery_order,
                                           bool drop_dot_l_locals);
// Sorted by name, ".L" locals kept.
std::vector<std::uint8_t> write_elf_object_default(const Assembler& a, const AsmSymbolTable& symbols);

// Appends the ten big-endian fields of one section header.
void push_elf_section_header(std::vector<std::uint8_t>& out, const objfmt::ElfSectionHeader& header);
// Appends the name's bytes and a zero; answers where the name starts. Names
// are never shared.
std::uint32_t elf_strtab_add(std::vector<std::uint8_t>& table, std::string_view name);

// The ELF type of an assembler relocation kind.
std::uint8_t elf_reloc_type(AsmRelocKind kind);
// The addralign of a section whose largest alignment request is `alignment`.
std::uint32_t elf_section_alignment(std::uint32_t alignment);

}  // namespace vq::assembler
