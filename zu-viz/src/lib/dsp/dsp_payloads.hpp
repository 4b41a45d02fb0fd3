// DSP56001 programs stored in a 68k program (microkernels as LOD text, P56
// or cooked binaries, and the word blocks the host code uploads), and the
// forms in which they are exported as files.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/dsp_input.hpp"
#include "dsp/dsp_program.hpp"
#include "dsp/dsp_programs.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct TosProgram;

// One exported program.
struct DspPayload {
  std::uint32_t index = 0;  // position in the sorted list
  std::string name;         // "DSP_PROG_0012A4", "DSP_COOKED_000400", "DSP_000000", ...
  std::string kind;         // "boot", "prog", "transfer", "cooked", "p56", "lod" or "dsp"
  std::uint64_t offset = 0;  // in the input
  std::uint64_t length = 0;  // bytes
  std::vector<std::uint8_t> bytes;  // as found in the input
  DspProgram program;
  std::optional<HostDspFinding> upload;  // the upload that sends it, for a host-port program
  std::set<std::uint32_t> reached;       // P addresses the upload's walk found to be code
  bool annotated = false;                // the listing writes every other P word as data
  std::optional<std::uint32_t> guest_address;  // named by the uploading host code
  std::uint64_t p_words = 0;
  std::uint64_t x_words = 0;
  std::uint64_t y_words = 0;
};

// The programs of `bytes`, sorted by offset and numbered from 0: the host
// uploads of `program` (when one is given), then the cooked, P56 and LOD
// images lying in the bytes, and when neither gave one, the bytes
// themselves when they are a DSP file. Never an error: finding nothing is
// an empty list.
std::expected<std::vector<DspPayload>, std::string> find_dsp_payloads(std::span<const std::uint8_t> bytes,
                                                                      const TosProgram* program,
                                                                      vq::m68k::CpuModel cpu,
                                                                      vq::m68k::FpuKind fpu);

// The program that `finding` uploads, with a P symbol at every address its
// analysis labels; none when its payload is not wholly inside `bytes` or
// its byte layout builds no program.
std::optional<DspPayload> extract_host_dsp_program(const HostDspFinding& finding, std::span<const std::uint8_t> bytes,
                                                   std::uint32_t sequence);

// "{index:02}_{kind}_{offset:06X}.{extension}".
std::string dsp_payload_file_name(const DspPayload& payload, std::string_view extension);

// The .asm text: a header of comment lines, the DSP listing, and an "end"
// line unless the listing has one; with the DSP address of each line.
DspListing render_extracted_dsp_listing(const DspPayload& payload, const DspListingOptions& options,
                                        std::string_view version);
// Whether a line of `text`, white space trimmed, is "end" in any letter case.
bool dsp_listing_has_end_line(std::string_view text);

std::string render_extracted_dsp_listing_text(const DspPayload& payload, const DspListingOptions& options,
                                              std::string_view version);

// The payload's .asm text.
std::expected<std::string, std::string> dsp_payload_listing(const DspPayload& payload,
                                                            const DspListingOptions& options,
                                                            std::string_view version);

// The width of the address field when each addressed line of `listing`
// shows its DSP address: the digits of its highest address (at least
// $100), rounded up to an even number, at most 8.
unsigned extracted_listing_offset_width(const DspListing& listing);

// The program as LOD text (no symbols) and as P56 records, one per run of
// consecutive addresses of each space.
std::string write_dsp_lod(const DspProgram& program);
std::vector<std::uint8_t> write_dsp_p56(const DspProgram& program);
std::expected<std::string, std::string> dsp_payload_lod(const DspPayload& payload);
std::expected<std::vector<std::uint8_t>, std::string> dsp_payload_p56(const DspPayload& payload);

}  // namespace zuviz
