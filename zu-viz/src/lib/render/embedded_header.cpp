/*
 * Both string-returning functions run the same emitter on a local writer, so field order, offsets
 * and wording are kept in one place.
 */
#include "render/embedded_header.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/listing_writer.hpp"

namespace zuviz {

void emit_embedded_prg_header(ListingWriter& w, const EmbeddedPrgHeader& header,
                              std::string_view indent, std::uint32_t address) {
  // Each field line names its own address before it is written.
  const auto line = [&](std::uint32_t field_offset, const std::string& text) {
    // Must be set before the push, so that the line pushed next can take it: a header at $1000
    // gives its symbol size line $100E.
    if (w.track_addresses) w.pending_address = address + field_offset;
    push_listing_data(w, text);
  };
  const auto size_line = [&](std::uint32_t field_offset, std::uint32_t value,
                             std::string_view what) {
    // One value fills both places: 256 gives $00000100 and "(256 bytes)".
    line(field_offset, fmt::format("{}dc.l    ${:08X}                   ; {} ({} bytes)\n",
                                   indent, value, what, value));
  };
  push_listing_str(w, fmt::format("{}; Embedded GEMDOS executable header\n", indent));
  // Written as a constant, not taken from `header`. As a branch it lands 28 bytes on, just past
  // the last field (26 + 2).
  line(0, fmt::format("{}dc.w    $601A                       ; magic (BRA.B +$1C)\n", indent));
  size_line(2, header.text_size, ".text size");
  size_line(6, header.data_size, ".data size");
  size_line(10, header.bss_size, ".bss size");
  size_line(14, header.sym_size, "symbol table size");
  line(18, fmt::format("{}dc.l    ${:08X}                   ; reserved / format\n", indent,
                       header.reserved));
  line(22, fmt::format("{}dc.l    ${:08X}                   ; flags (PRGFLAGS)\n", indent,
                       header.prgflags));
  // Any non-zero flag gets the second text, while the directive keeps the exact value.
  line(26, fmt::format("{}dc.w    ${:04X}                       ; relocation flag ({})\n", indent,
                       header.absflag,
                       header.absflag == 0 ? "0 = relocs present" : "1 = absolute / no relocs"));
}

std::string render_embedded_prg_header_indented(const EmbeddedPrgHeader& header, std::string_view indent) {
  ListingWriter w;
  emit_embedded_prg_header(w, header, indent, 0);
  // `text` is a member, so a plain return would copy it; the move hands its buffer over.
  return std::move(w.text);
}

std::string render_embedded_prg_header(const EmbeddedPrgHeader& header) {
  return render_embedded_prg_header_indented(header, "    ");
}

}  // namespace zuviz
