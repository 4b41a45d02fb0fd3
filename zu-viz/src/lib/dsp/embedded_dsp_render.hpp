// The listing of a DSP56001 program that a 68k program carries in its text:
// the DSP words as data with their disassembly as comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dsp/dsp_programs.hpp"
#include "dsp/embedded_dsp.hpp"
#include "core/listing_writer.hpp"

namespace zuviz {

struct DisOptions;

// The pipeline's record of one embedded DSP program: what was found and the
// name under which the uploading code refers to it, when it has one.
struct EmbeddedDspBlock {
  EmbeddedDspFinding finding;
  std::optional<std::string> name;
  std::optional<HostDspFinding> host_transfer;  // set for a payload the 68k code uploads
};

struct EmbeddedDspRendering {
  ListingWriter listing;
  std::uint32_t consumed = 0;  // 0: nothing usable was written
};

// Lists the block that starts at bytes[0] (`available` bytes up to the end
// of the text) at 68k address `address`.
EmbeddedDspRendering render_embedded_dsp_block(std::span<const std::uint8_t> bytes,
                                               std::size_t available,
                                               const EmbeddedDspBlock& block,
                                               std::optional<std::string_view> name,
                                               std::string_view indent, std::uint32_t address,
                                               const DisOptions& options, bool track_addresses);

}  // namespace zuviz
