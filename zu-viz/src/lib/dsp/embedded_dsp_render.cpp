#include "dsp/embedded_dsp_render.hpp"

#include "dsp/host_dsp_block.hpp"

namespace zuviz {

EmbeddedDspRendering render_embedded_dsp_block(std::span<const std::uint8_t> bytes,
                                               std::size_t available,
                                               const EmbeddedDspBlock& block,
                                               std::optional<std::string_view> name,
                                               std::string_view indent, std::uint32_t address,
                                               const DisOptions& options, bool track_addresses) {
  if (block.host_transfer) {
    return render_host_transfer_entry(bytes, available, *block.host_transfer, indent, options, track_addresses);
  }
  // PENDING: the DSP56001 block renderer of the coprocessor subsystem
  // replaces this body; until it exists no block is rendered (consumed 0),
  // and the 68k listing writes the bytes as it would any other.
  (void)bytes;
  (void)available;
  (void)block;
  (void)name;
  (void)indent;
  (void)address;
  (void)options;
  EmbeddedDspRendering none;
  none.listing.track_addresses = track_addresses;
  return none;
}

}  // namespace zuviz
