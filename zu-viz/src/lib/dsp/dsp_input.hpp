// The listing of a DSP56001 input (raw word images, word listings, LOD text,
// cooked binaries and P56 files) as the library entry point asks for it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/dsp_program_summary.hpp"
#include "input/sniff.hpp"

namespace zuviz {

// How a DSP listing is made: the run driver and the library entry point
// fill it from their options.
struct DspListingOptions {
  std::optional<std::string> entry_symbol;
  bool a56 = false;  // the a56 assembler's dialect
  bool annotate_hw = false;
  bool annotate_vectors = true;  // comments on the vector area P:$0000-$003F
  bool annotate_cycles = false;
  bool spacing = false;
  bool jump_tables = false;
  bool strings = false;
};

// A DSP listing and, for each of its lines, the address it renders.
struct DspListing {
  std::string text;
  std::vector<std::optional<std::uint32_t>> line_addresses;
};

// The disassembly of `bytes` in the detected format; the error is a message.
std::expected<DspListing, std::string> disassemble_dsp_input(std::span<const std::uint8_t> bytes, DspSniff format,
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
