#include "stos/stos_labels.hpp"

namespace zuviz {

std::optional<std::vector<StosLineRecord>> parse_stos_line_table(
    std::span<const std::uint8_t> text) {
  // PENDING: the compiled program's line-table scan of the STOS annotator
  // replaces this body; until then no line table is found.
  (void)text;
  return std::nullopt;
}

std::vector<StosLabelEntry> stos_layout_labels(const StosProgramLayout& layout, std::uint32_t base,
                                               std::uint32_t length) {
  // PENDING: the layout labels of the compiled-program header table come
  // with the STOS annotator's layout reader; until then a layout names no
  // address.
  (void)layout;
  (void)base;
  (void)length;
  return {};
}

std::vector<StosLabelEntry> name_stos_runtime_calls(std::span<const std::uint32_t> instructions,
                                                    std::uint32_t base,
                                                    std::span<const std::uint8_t> text) {
  // PENDING: the call-site walk over the STOS run-time fingerprints replaces
  // this body; until then no call is named.
  (void)instructions;
  (void)base;
  (void)text;
  return {};
}

std::vector<StosLabelEntry> stos_compiler_extension_labels(std::span<const std::uint8_t> file,
                                                           std::uint32_t base) {
  // PENDING: the extension labels (header, parameters, start-up and the
  // routine names of the run-time label rule) come with the compiler
  // extension detector; until then no file is an extension.
  (void)file;
  (void)base;
  return {};
}

}  // namespace zuviz
