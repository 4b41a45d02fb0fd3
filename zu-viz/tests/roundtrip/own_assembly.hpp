// The family's own assembler as the round trips use it: a listing zu-viz
// wrote, assembled as written (no optimisation asked for) in the assembler
// dialect of its name, against the program or image it was made from. A
// program is assembled to an ELF object and laid out as the GEMDOS loader
// places it; an image is assembled flat.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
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

// An ELF object as two assemblers' objects are compared: its sections by
// name (upper case, without a leading dot: GNU as names the MRI sections
// TEXT, DATA and BSS, this assembler .text, .data and .bss) and their
// relocations, each against a section at an offset or a symbol by name.
struct ObjectRelocation {
  std::uint32_t offset = 0;
  std::uint8_t type = 0;
  std::string target;  // a section name, "*ABS*", or an undefined symbol's name
  std::int64_t addend = 0;  // from the target's start: a section symbol's or a label's value counted in

  friend bool operator==(const ObjectRelocation&, const ObjectRelocation&) = default;
  friend auto operator<=>(const ObjectRelocation&, const ObjectRelocation&) = default;
};

struct ObjectSection {
  Bytes bytes;            // empty for BSS
  std::uint32_t size = 0;
  std::vector<ObjectRelocation> relocations;  // in offset order
};

using ObjectSections = std::map<std::string, ObjectSection>;

// The sections of an ELF object that hold bytes or reserve them, with
// their relocations; the error says where the object is unsound.
std::expected<ObjectSections, std::string> read_object(std::span<const std::uint8_t> elf);

// The differences the assembler's own encoding rules make of a line written
// as the program holds it, at the first differing byte `at`: a byte
// immediate is the word $00xx, and a 32-bit multiply or divide of one data
// register names it in both register fields. `expected` holds the bytes as
// written (the program's, or GNU as's).
std::optional<std::string> encoding_rule(const Bytes& expected, const Bytes& actual, std::uint32_t at);

// What differs between two objects.
struct ObjectDifference {
  // What no encoding rule explains, a line each: a section's first such
  // byte, a section or a relocation of one side only; empty when none.
  std::string faults;
  // Per encoding rule, the statements it makes differ.
  std::map<std::string, std::size_t> rules;
  std::size_t relocations = 0;  // the first object's
  bool same() const { return faults.empty() && rules.empty(); }
};

// Two objects' sections, byte for byte but for the fields under their
// relocations, and their relocations. `first` holds the bytes as written;
// `first_name` and `second_name` name the two sides in the faults.
ObjectDifference compare_objects(const ObjectSections& first, const ObjectSections& second,
                                 std::string_view first_name, std::string_view second_name);

// "RULE: N; ..." over `rules`, or "none".
std::string rule_summary(const std::map<std::string, std::size_t>& rules);

// A listing of the mri or the gas dialect assembled to an ELF object by
// GNU as (the mri listing as written, the gas listing with its directives
// respelled by prefilter_listing) and by this assembler (either as
// written), GNU as's object first; the error says why the two could not be
// compared.
std::expected<ObjectDifference, std::string> compare_with_gnu_as(std::string_view listing, std::string_view name,
                                                                 vq::assembler::AsmDialect dialect);

// The listing assembled by this assembler in `dialect` to an ELF object,
// or its first messages.
std::expected<Bytes, std::string> own_object(std::string_view listing, std::string_view name,
                                             vq::assembler::AsmDialect dialect);

OwnTrip own_program_trip(std::string_view listing, std::string_view name, const Bytes& program,
                         vq::assembler::AsmDialect dialect);
OwnTrip own_image_trip(std::string_view listing, std::string_view name, const Bytes& image,
                       vq::assembler::AsmDialect dialect);

}  // namespace zuviz::roundtrip
