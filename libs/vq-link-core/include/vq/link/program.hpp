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

}  // namespace vq::link
