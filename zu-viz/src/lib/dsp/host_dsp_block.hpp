// The block that stands for a host-transfer payload in the 68k listing:
// either re-assemblable DSP56001 source between pushcpu and popcpu, or the
// original bytes as data with the DSP disassembly as comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dsp/dsp_programs.hpp"
#include "dsp/embedded_dsp_render.hpp"
#include "vq/dsp_dis/emit.hpp"

namespace zuviz {

// The run's switches that the block reads.
struct HostDspBlockSettings {
  vq::dsp_dis::DspListingOptions listing;  // the DSP listing switches
  bool vector_labels = true;               // name interrupt-vector handlers
  bool keep_as_data = false;               // never code mode
  bool trailing_blank = true;              // an empty line after the block
};

struct HostDspBlock {
  std::string text;
  std::optional<std::uint32_t> last_address;  // 68k address of the last rendered word, when asked for
  bool track_last = false;
  std::uint64_t length = 0;  // bytes covered; 0 when nothing was rendered
  // When asked for the last address: one entry per line of `text`, the 68k
  // address of the payload word (or stride group) the line stands for.
  std::vector<std::optional<std::uint32_t>> line_addresses;
};

// The switches of the block as the run's options set them: the DSP
// listing switches as a DSP input's listing takes them, the blank line
// after the block with the listing's spacing.
HostDspBlockSettings host_dsp_block_settings(const DisOptions& options);

// Whether the payload's classification counts `word_address` as code (an
// empty code set keeps nothing).
bool retain_code_words(const HostDspFinding& finding, std::uint32_t word_address);

// The block for the payload whose bytes start at bytes[0] (`available` of
// them readable).
HostDspBlock render_host_dsp_block(std::span<const std::uint8_t> bytes, std::size_t available,
                                   const HostDspFinding& finding, std::string_view indent,
                                   const HostDspBlockSettings& settings, bool track_last);

// The same as the 68k listing takes a block: with the run's switches, and,
// when `track_addresses` is set, each line with the address it stands for.
EmbeddedDspRendering render_host_transfer_entry(std::span<const std::uint8_t> bytes, std::size_t available,
                                                const HostDspFinding& finding, std::string_view indent,
                                                const DisOptions& options, bool track_addresses);

// Adds a block for every host-transfer entry of the DSP program table to
// the listing's blocks; with `starts`, also its address, which then stay
// ascending.
void add_host_dsp_blocks(std::unordered_map<std::uint32_t, EmbeddedDspBlock>& blocks, const DspProgramTable& table,
                         std::vector<std::uint32_t>* starts = nullptr);

}  // namespace zuviz
