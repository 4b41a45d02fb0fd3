#include "dsp/dsp_input.hpp"

namespace zuviz {

std::expected<DspListing, std::string> disassemble_dsp_input(std::span<const std::uint8_t>, DspSniff,
                                                             const DspListingSwitches&) {
  // PENDING: the DSP56001 disassembler of the coprocessor subsystem replaces
  // this refusal.
  return std::unexpected(std::string("DSP56001 disassembly is not available yet"));
}

std::expected<DspProgramSummary, std::string> summarize_dsp_input(std::span<const std::uint8_t>, DspSniff) {
  // PENDING: the DSP input readers of the coprocessor subsystem replace this
  // refusal; a listing is then headed without a summary.
  return std::unexpected(std::string("the summary of DSP programs is not available yet"));
}

std::string render_dsp_listing_header(std::string_view, std::optional<std::string_view>, std::uint64_t,
                                      const std::optional<DspProgramSummary>&, bool) {
  // PENDING: the header renderer of the coprocessor subsystem replaces this
  // line.
  return "; the header of DSP56001 listings is not available yet\n";
}

}  // namespace zuviz
