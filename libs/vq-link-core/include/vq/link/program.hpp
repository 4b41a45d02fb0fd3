// The linker's GEMDOS program: building the file from its pieces, saying
// why a fixup list cannot be written, and reading back the layout of a
// written program. The header and the relocation stream are the records of
// vq::objfmt's GEMDOS program module.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vq::link {

// What is wrong with a fixup list.
struct RelocTableError {
  enum class Kind : std::uint8_t { OddOffset, NotStrictlyAscending };
  Kind kind = Kind::OddOffset;
  std::uint32_t offset = 0;  // OddOffset
  std::uint32_t prev = 0;    // NotStrictlyAscending: the first neighbours
  std::uint32_t next = 0;    // of which the later is not greater

  friend bool operator==(const RelocTableError&, const RelocTableError&) = default;
};

struct ProgramLayout {
  bool valid = false;
  std::uint32_t header_size = 0;  // the file offset of the text
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t symbol_table_size = 0;
  std::uint32_t fixup_table_size = 0;
  std::uint32_t total_size = 0;

  friend bool operator==(const ProgramLayout&, const ProgramLayout&) = default;
};

// The program file: header, text, data, the symbol table bytes as given and
// the relocation stream of `fixups`. With `no_reloc_absflag` a program
// without fixups is marked absolute and ends in one zero byte. Refused when
// `fixups` holds an odd offset or is not strictly ascending.
std::expected<std::vector<std::uint8_t>, RelocTableError> write_gemdos_program(
    std::span<const std::uint8_t> text, std::span<const std::uint8_t> data, std::uint32_t bss_size,
    std::span<const std::uint8_t> symbol_table, std::span<const std::uint32_t> fixups, std::uint32_t program_flags,
    bool no_reloc_absflag);

// The first odd offset, else the first neighbours out of order; none for a
// list the writer takes.
std::optional<RelocTableError> describe_fixup_error(std::span<const std::uint32_t> fixups);

// "Some(OddOffset(b))", "Some(NotStrictlyAscending { prev: 1a, next: 1a })"
// or "None": numbers in lower-case hexadecimal without a prefix.
std::string debug_hex(const std::optional<RelocTableError>& error);

// The layout of a written program; not valid when the bytes are shorter
// than the header or than the sizes it declares, or lack the magic.
ProgramLayout read_program_layout(std::span<const std::uint8_t> program);

}  // namespace vq::link
