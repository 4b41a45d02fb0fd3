/*
 * Builds annotation text for listing lines: note shortening is left to the vq annotate library,
 * and the shorter cycle-comment overload forwards to the longer one with paired set to false.
 */
#include "annotate/render.hpp"

#include <fmt/format.h>

#include <iterator>

#include "vq/annotate/records.hpp"

namespace zuviz {

std::string limit_note_text(std::string_view note) { return vq::annotate::shorten_comment(note); }

void format_cycle_comment(std::string& out, std::uint32_t cycles, bool paired,
                          std::optional<std::string_view> detail) {
  fmt::format_to(std::back_inserter(out), "{:>3}", cycles);
  if (paired) out.append(" (pair)");
  // An empty detail counts as none, so 8 cycles give "  8 |".
  if (detail && !detail->empty()) {
    out.append(" | ");
    out.append(*detail);
  } else {
    out.append(" |");
  }
}

void format_cycle_comment(std::string& out, std::uint32_t cycles,
                          std::optional<std::string_view> detail) {
  format_cycle_comment(out, cycles, false, detail);
}

}  // namespace zuviz
