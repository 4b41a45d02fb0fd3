// The family's own assembler as the round trips use it: a listing zu-viz
// wrote, assembled as written (no optimisation asked for) in the assembler
// dialect of its name, against the program or image it was made from. A
// program is assembled to an ELF object and laid out as the GEMDOS loader
// places it; an image is assembled flat.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reassembly.hpp"
#include "vq/assembler/dialect.hpp"

namespace zuviz::roundtrip {

// The assembler dialect whose option word is `word`.
std::optional<vq::assembler::AsmDialect> asm_dialect_named(std::string_view word);

// What an assembled listing holds, at a load address of 0: TEXT, DATA, the
// BSS size and the relocated longs.
struct Rebuilt {
  Sections sections;
  Relocations relocations;
};

// The assembler's ELF object linked as the GEMDOS loader places a program:
// TEXT at 0, DATA after it, BSS after DATA. A long against a symbol of one
// of them is a relocation; what else a program cannot hold is an error.
std::expected<Rebuilt, std::string> link_at_zero(std::span<const std::uint8_t> elf);

struct OwnTrip {
  std::string verdict;  // "exact", or what differs
  bool refused = false;  // the assembler refused the listing; the verdict holds its first messages
  std::vector<std::uint32_t> refused_lines;  // the listing lines of its errors
  // Where the first difference lies: the offset in the program (TEXT, then
  // DATA) or the image of the first differing byte, else of the first lost
  // or added relocation.
  std::optional<std::uint32_t> first_difference;
  std::size_t relocations = 0;  // the original program's relocated longs
  // The bytes the offsets count in: a program's TEXT then DATA, or the
  // image; the original's and the assembled ones.
  Bytes original;
  Bytes assembled;
};

OwnTrip own_program_trip(std::string_view listing, std::string_view name, const Bytes& program,
                         vq::assembler::AsmDialect dialect);
OwnTrip own_image_trip(std::string_view listing, std::string_view name, const Bytes& image,
                       vq::assembler::AsmDialect dialect);

}  // namespace zuviz::roundtrip
