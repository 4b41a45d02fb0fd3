#include "stos/stos_data_ranges.hpp"

namespace zuviz {

std::vector<StosRange> stos_compiled_data_ranges(const StosProgramLayout& layout,
                                                 std::span<const std::uint8_t> text,
                                                 std::uint32_t load_base) {
  // PENDING: the table ranges of the STOS annotator's program layout
  // (banner, header table, relocation, line, string-pool and variable
  // tables) replace this empty list.
  (void)layout, (void)text, (void)load_base;
  return {};
}

}  // namespace zuviz
