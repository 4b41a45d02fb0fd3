// The assembler's Seka output: the linkable stream of exports, section
// switches, section bytes behind their escapes and relocated fields. A
// relocated field says only that the field is relocated: the format keeps
// neither its target nor any relocation of the data section, so an assembly
// that needs one of those, or another width than a long or a word, or bss,
// is refused rather than written without it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

std::expected<std::vector<std::uint8_t>, std::string> write_seka_object(const Assembler& a,
                                                                       const AsmSymbolTable& symbols);
// One section body: the image's bytes through the escape, each relocated
// field replaced by its record.
std::expected<void, std::string> emit_seka_section(std::vector<std::uint8_t>& out,
                                                   std::span<const std::uint8_t> image,
                                                   std::span<const AsmReloc> relocations);
void emit_seka_escaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> run);

}  // namespace vq::assembler
