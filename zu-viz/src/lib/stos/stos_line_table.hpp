// The BASIC line table of a compiled STOS program and the program's own
// relocation stream: where each line's code begins, and the code entry
// points that code discovery starts from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stos/stos_labels.hpp"

namespace zuviz {

// The records from text index `start` to the end word $FFFF: line numbers
// non-zero and rising, offsets even, not falling and inside the text; none
// unless at least `minimum` records are read.
std::optional<std::vector<StosLineRecord>> read_stos_line_records(std::span<const std::uint8_t> text,
                                                                  std::uint64_t start, std::size_t minimum);

// One entry of the relocation stream: the text index of a relocated long,
// and for a variable reference its type byte.
struct StosRelocation {
  std::uint64_t position = 0;
  bool variable = false;
  std::uint8_t type = 0;
};

// The relocation stream from text index `start`, in stream order.
std::vector<StosRelocation> read_stos_relocation_stream(std::span<const std::uint8_t> text,
                                                        std::uint64_t start);

}  // namespace zuviz
