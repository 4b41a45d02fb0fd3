/*
 * Turns DSP input bytes into listings, labels or a summary by reading them into a program and
 * handing that to the disassembler core or the summariser. No program is kept between calls, so
 * asking for both a listing and a summary reads the bytes twice. A read failure is passed on as
 * the reader's message, except where labels are asked for. The header and summary renderers at the
 * end read no input and format values already gathered.
 */
#include "dsp/dsp_input.hpp"

#include <fmt/format.h>

#include "dsp/dsp_program.hpp"
#include "vq/dsp_dis/analysis.hpp"
#include "vq/base/text.hpp"

namespace zuviz {

std::expected<DspListing, std::string> disassemble_dsp_input(std::span<const std::uint8_t> bytes, DspSniff format,
                                                             const DspListingOptions& options) {
  const auto program = read_dsp_program(bytes, format);
  if (!program) return std::unexpected(program.error());
  return vq::dsp_dis::disassemble_dsp(*program, options);
}

std::expected<std::string, std::string> render_dsp_input_listing(std::span<const std::uint8_t> bytes, DspSniff format,
                                                                  const DspListingOptions& options) {
  const auto program = read_dsp_program(bytes, format);
  if (!program) return std::unexpected(program.error());
  return vq::dsp_dis::render_dsp_listing(*program, options);
}

// For records that load together, call shared_dsp_p_labels on the whole image first, then pass
// that one map here for each record. Use the same options in both calls, since the labels are
// computed under them.
std::expected<DspListing, std::string> render_dsp_block_listing(
    std::span<const std::uint8_t> bytes, DspSniff format, const DspListingOptions& options,
    const std::map<std::uint32_t, std::string>& shared_p_labels) {
  const auto program = read_dsp_program(bytes, format);
  if (!program) return std::unexpected(program.error());
  return vq::dsp_dis::render_dsp_block_listing(*program, options, shared_p_labels);
}

std::map<std::uint32_t, std::string> shared_dsp_p_labels(std::span<const std::uint8_t> bytes, DspSniff format,
                                                         const DspListingOptions& options) {
  const auto program = read_dsp_program(bytes, format);
  // The reader's message is dropped here, so a caller cannot tell an unreadable image from one
  // without P labels.
  if (!program) return {};
  return vq::dsp_dis::analyse_dsp_program_with(*program, options).p_labels;
}

std::expected<DspProgramSummary, std::string> summarize_dsp_input(std::span<const std::uint8_t> bytes,
                                                                  DspSniff format) {
  const auto program = read_dsp_program(bytes, format);
  if (!program) return std::unexpected(program.error());
  // The cast checks nothing at run time: the sniffed value must stand for the same format in the
  // core's enumeration.
  return summarize_dsp_program(*program, static_cast<vq::dsp_dis::DspInputFormat>(format.format));
}

std::string render_dsp_listing_header(std::string_view version, bool a56, std::optional<std::string_view> input_name,
                                      std::uint64_t input_length, const std::optional<DspProgramSummary>& summary,
                                      bool spacing) {
  std::string out;
  if (a56) {
    out = fmt::format("; zu-viz {} disassembly -- a56 compatible DSP56001 source\n; dialect: a56\n", version);
  } else {
    out = fmt::format("; zu-viz {} disassembly -- re-assemblable DSP56001 source\n", version);
  }
  // The name is cleaned because it lands in a comment line: a raw line feed in it would end the
  // comment and leave the rest as source text. An absent name omits the line, while an empty one
  // still prints it.
  if (input_name) out += fmt::format("; input: {}\n", vq::escape_terminal_controls(vq::utf8_lossy(*input_name)));
  const DspProgramSummary none;
  // Binds to the summary or to the named default above, without a copy. The byte size is a
  // separate argument, so it is still printed when there is no summary.
  const DspProgramSummary& s = summary ? *summary : none;
  out += fmt::format("; size: {} bytes  P: {} words  X: {} words  Y: {} words\n", input_length, s.p_words, s.x_words,
                     s.y_words);
  if (spacing) out += '\n';
  return out;
}

std::string render_dsp_summary(const DspProgramSummary& summary) {
  std::string out = fmt::format("format: {}\n", summary.format);
  // The address is padded to at least four hex digits, so $40 prints as P:$0040.
  out += summary.entry ? fmt::format("entry:  {} (P:${:04X})\n", vq::escape_terminal_controls(summary.entry->name),
                                                   summary.entry->address)
                       : std::string("entry:  (none)\n");
  out += fmt::format("words:  P={} X={} Y={}\n", summary.p_words, summary.x_words, summary.y_words);
  out += fmt::format("symbols: {}\n", summary.symbols);
  return out;
}

}  // namespace zuviz
