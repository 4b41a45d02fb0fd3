// The assembler's Amiga hunk output: one program unit with a code, a data
// and a bss hunk, and for the code and data hunks the common symbols they
// refer to with the offsets of their 32-bit references. The format as
// written carries no other reference, so an assembly with any other
// relocation is refused rather than written without it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

struct HunkCommon {
  std::string name;
  std::uint32_t size = 0;
  friend bool operator==(const HunkCommon&, const HunkCommon&) = default;
};

std::expected<std::vector<std::uint8_t>, std::string> write_hunk_object(const Assembler& a,
                                                                       const AsmSymbolTable& symbols,
                                                                       std::string_view unit_name);
// With no symbols, so with no commons.
std::expected<std::vector<std::uint8_t>, std::string> write_hunk_object_default(const Assembler& a,
                                                                               std::string_view unit_name);

// The long count of the image, the image and its padding to a long.
std::expected<void, std::string> emit_hunk_section_body(std::vector<std::uint8_t>& out,
                                                        std::span<const std::uint8_t> image);
// The external block of `commons`, each with the offsets of the 32-bit
// relocations of `relocations` that name it.
std::expected<void, std::string> emit_hunk_common_refs(std::vector<std::uint8_t>& out,
                                                       std::span<const HunkCommon> commons,
                                                       std::span<const AsmReloc> relocations);

}  // namespace vq::assembler
