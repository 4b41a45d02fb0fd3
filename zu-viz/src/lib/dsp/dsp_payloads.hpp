// DSP56001 programs stored in a 68k program (microkernels as LOD text, P56
// or cooked binaries, and the word blocks the host code uploads), and the
// forms in which they are exported as files.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/dsp_input.hpp"
#include "dsp/dsp_program.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct TosProgram;

struct DspPayload {
  std::uint32_t index = 0;  // position in the sorted list
  std::string kind;         // "lod", "p56", "cooked", "dsp", ...
  std::uint64_t offset = 0;  // in the input
  std::vector<std::uint8_t> bytes;  // as found in the input
  DspProgram program;
};

// The payloads of `bytes`, sorted and numbered from 0. The error says that
// the search itself could not be made; finding nothing is an empty list.
std::expected<std::vector<DspPayload>, std::string> find_dsp_payloads(std::span<const std::uint8_t> bytes,
                                                                      const TosProgram* program,
                                                                      vq::m68k::CpuModel cpu,
                                                                      vq::m68k::FpuKind fpu);

// "{index:02}_{kind}_{offset:06X}.{extension}".
std::string dsp_payload_file_name(const DspPayload& payload, std::string_view extension);

// The payload's DSP listing; `export_dsp_thunk` stamps the address field.
std::expected<std::string, std::string> dsp_payload_listing(const DspPayload& payload,
                                                            const DspListingOptions& options,
                                                            std::string_view version);
std::expected<std::string, std::string> export_dsp_thunk(const DspPayload& payload, const DspListingOptions& options,
                                                         std::string_view version);

// The payload's program as LOD text and as a P56 binary.
std::expected<std::string, std::string> dsp_payload_lod(const DspPayload& payload);
std::expected<std::vector<std::uint8_t>, std::string> dsp_payload_p56(const DspPayload& payload);

}  // namespace zuviz
