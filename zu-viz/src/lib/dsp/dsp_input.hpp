// The listing of a DSP56001 input (raw word images, word listings, LOD text,
// cooked binaries and P56 files) as the library entry point asks for it.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/dsp_program_summary.hpp"
#include "input/sniff.hpp"
#include "vq/dsp_dis/emit.hpp"

namespace zuviz {

// How a DSP listing is made (the run driver and the library entry point
// fill it from their options), and the listing with the DSP address of each
// line: the DSP disassembler core's records. The a56 title is a choice of
// the header alone (render_dsp_listing_header).
using vq::dsp_dis::DspListing;
using vq::dsp_dis::DspListingOptions;

// The disassembly of `bytes` in the detected format, with the address of
// every line; the error is the reader's message.
std::expected<DspListing, std::string> disassemble_dsp_input(std::span<const std::uint8_t> bytes, DspSniff format,
                                                             const DspListingOptions& options);

// The whole listing as the embedded-program discovery shows it, without
// line addresses.
std::expected<std::string, std::string> render_dsp_input_listing(std::span<const std::uint8_t> bytes, DspSniff format,
                                                                  const DspListingOptions& options);

// The listing of one record of an image whose records load together:
// `shared_p_labels` are the P labels of the whole image (see
// shared_dsp_p_labels), so that jumps between records name their labels.
std::expected<DspListing, std::string> render_dsp_block_listing(
    std::span<const std::uint8_t> bytes, DspSniff format, const DspListingOptions& options,
    const std::map<std::uint32_t, std::string>& shared_p_labels);

// The P labels the listing of the whole image gives; none when it does
// not read.
std::map<std::uint32_t, std::string> shared_dsp_p_labels(std::span<const std::uint8_t> bytes, DspSniff format,
                                                         const DspListingOptions& options);

// Symbols, entry and word counts of the program; the error is a message.
std::expected<DspProgramSummary, std::string> summarize_dsp_input(std::span<const std::uint8_t> bytes,
                                                                  DspSniff format);

// The comment lines that head a DSP listing, each ending in a line feed:
// the title (with the dialect line for a56), the file name when there is
// one, the size and word counts (0 without a summary), and an empty line
// when the listing is spaced.
std::string render_dsp_listing_header(std::string_view version, bool a56, std::optional<std::string_view> input_name,
                                      std::uint64_t input_length, const std::optional<DspProgramSummary>& summary,
                                      bool spacing);

// The four lines of the DSP inspect summary.
std::string render_dsp_summary(const DspProgramSummary& summary);

}  // namespace zuviz
