// The roads of inputs that are not 680x0 code: DSP56001 programs (a listing,
// a summary or a raw memory image of one space), HD6301 keyboard-processor
// images, and the export of the DSP programs a 68k program carries.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/dsp_input.hpp"
#include "dsp/dsp_payloads.hpp"
#include "dsp/dsp_program.hpp"
#include "input/sniff.hpp"

namespace zuviz {
struct DisOptions;
struct TosProgram;
}  // namespace zuviz

namespace zuviz::cli {

struct Cli;
struct RunState;
struct ProgressReporter;

// The coprocessor services the roads call; tests hand in their own.
struct CoprocessorServices {
  DspSniffer detect = nullptr;
  DspSniff (*guess)(std::optional<std::string_view>, std::span<const std::uint8_t>) = nullptr;
  std::expected<DspProgram, std::string> (*read)(std::span<const std::uint8_t>, DspSniff) = nullptr;
  std::expected<DspListing, std::string> (*disassemble)(std::span<const std::uint8_t>, DspSniff,
                                                        const DspListingOptions&) = nullptr;
  std::expected<DspProgramSummary, std::string> (*summarize)(std::span<const std::uint8_t>, DspSniff) = nullptr;
  std::optional<std::vector<DspAnnotationRow>> (*annotation_rows)(const DspProgram&) = nullptr;
  std::expected<std::string, std::string> (*hd6301)(std::span<const std::uint8_t>, std::uint16_t,
                                                    const DisOptions&) = nullptr;
  std::expected<std::vector<DspPayload>, std::string> (*find_payloads)(std::span<const std::uint8_t>,
                                                                       const TosProgram*, vq::m68k::CpuModel,
                                                                       vq::m68k::FpuKind) = nullptr;
  std::expected<std::string, std::string> (*payload_listing)(const DspPayload&, const DspListingOptions&,
                                                             std::string_view) = nullptr;
  std::expected<std::string, std::string> (*payload_thunk)(const DspPayload&, const DspListingOptions&,
                                                           std::string_view) = nullptr;
  std::expected<std::string, std::string> (*payload_lod)(const DspPayload&) = nullptr;
  std::expected<std::vector<std::uint8_t>, std::string> (*payload_p56)(const DspPayload&) = nullptr;
};

// The .asm text of an exported program with each addressed line's DSP
// address at the start of its comment.
std::expected<std::string, std::string> render_extracted_dsp_listing_with_offsets(const DspPayload& payload,
                                                                                   const DspListingOptions& options,
                                                                                   std::string_view version);

// The library's own services.
CoprocessorServices default_coprocessor_services();

// "{name}: input is not a {FORCED} file (--input-format {forced}): {error}"
// for a forced format, "{name}: {error}" otherwise, with the hint line when
// nothing matched the file.
std::string dsp_input_error_message(std::string_view input_name, std::string_view error, bool hint,
                                    std::optional<std::string_view> forced);

// The DSP road: a listing, the summary (`--inspect`) or a raw memory image
// (`--output-format raw`). Ends the run's work; the caller finishes the
// envelope.
void run_dsp_road(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                  std::span<const std::uint8_t> bytes, bool headerless_image, const CoprocessorServices& services);

// The HD6301 road.
void run_hd6301_road(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                     std::span<const std::uint8_t> bytes, const CoprocessorServices& services);

// Writes the DSP programs the input carries into a directory, as the
// `--extract-dsp*` options ask; the run then goes on.
void export_embedded_dsp(RunState& state, const Cli& cli, const DisOptions& options,
                         std::span<const std::uint8_t> bytes, const CoprocessorServices& services);

}  // namespace zuviz::cli
