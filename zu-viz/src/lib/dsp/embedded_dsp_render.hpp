// The listing of a DSP56001 program that a 68k program stores as a cooked
// or P56 image: one commented block of data lines in place of plain data,
// with the DSP code as DSP56001 source between CPU-switch directives where
// it decodes cleanly and every other word as a commented 24-bit data line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/listing_writer.hpp"
#include "dsp/dsp_programs.hpp"
#include "dsp/embedded_dsp.hpp"
#include "vq/dsp_dis/emit.hpp"

namespace zuviz {

struct DisOptions;

// The pipeline's record of one embedded DSP program.
struct EmbeddedDspBlock {
  EmbeddedDspFinding finding;
  std::optional<HostDspFinding> host_transfer;  // set for a payload the 68k code uploads
};

struct EmbeddedDspRendering {
  ListingWriter listing;
  std::uint32_t consumed = 0;  // 0: nothing usable was written
};

// What the block's lines are written with.
struct DspBlockSettings {
  std::string indent;     // of the 68k instructions
  std::string separator;  // between mnemonic and operand
  bool blank_lines = true;
  // None: each word goes out as three dc.b bytes (a dialect that defines no
  // word macro gets no name chosen).
  std::optional<std::string> macro;
  bool annotate_hw = true;
  vq::dsp_dis::DspListingOptions listing;
};

// The settings of a 68k listing run: one tab after a tab indent, else four
// blanks; the DSP listing switches as the DSP input road takes them.
DspBlockSettings dsp_block_settings(const DisOptions& options, std::string_view indent);

// Lists the block that starts at bytes[0] (`available` bytes readable from
// there) at 68k address `address`. `reference` is the call that loads it.
// A block that cannot be formed is an empty piece covering no bytes.
EmbeddedDspRendering render_embedded_dsp_block(std::span<const std::uint8_t> bytes,
                                               std::size_t available,
                                               const EmbeddedDspBlock& block,
                                               const std::optional<DspProgramReference>& reference,
                                               std::string_view indent, std::uint32_t address,
                                               const DisOptions& options, bool track_addresses);
EmbeddedDspRendering render_embedded_dsp_block(std::span<const std::uint8_t> bytes,
                                               std::size_t available,
                                               const EmbeddedDspBlock& block,
                                               const std::optional<DspProgramReference>& reference,
                                               std::uint32_t address, const DspBlockSettings& settings,
                                               bool track_addresses);

// One data line per whole 24-bit word of `bytes` (68k address `address`,
// DSP address `dsp_address` of the first word in P56 space `space`: 0 P,
// 1 X, 2 Y), then one dc.b line for one or two bytes left over.
void render_dsp_word_lines(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint32_t space,
                           std::uint32_t dsp_address, const DspBlockSettings& settings, ListingWriter& w);

// The lines of a DSP listing re-indented for the 68k listing, up to its
// X or Y data, which the block lists itself; the lines are taken by the
// kinds the DSP listing recorded for them.
void fold_dsp_listing(const vq::dsp_dis::DspListing& listing, std::string_view indent, bool blank_lines,
                      ListingWriter& w);

}  // namespace zuviz
