#include "dsp/dsp_payloads.hpp"

#include <fmt/format.h>

namespace zuviz {

std::expected<std::vector<DspPayload>, std::string> find_dsp_payloads(std::span<const std::uint8_t>,
                                                                      const TosProgram*, vq::m68k::CpuModel,
                                                                      vq::m68k::FpuKind) {
  // PENDING: the payload search of the coprocessor subsystem (stored
  // microkernels and host-port uploads) replaces this refusal; an empty list
  // here would read as "none found".
  return std::unexpected(std::string("the search for embedded DSP programs is not available yet"));
}

std::string dsp_payload_file_name(const DspPayload& payload, std::string_view extension) {
  return fmt::format("{:02}_{}_{:06X}.{}", payload.index, payload.kind, payload.offset, extension);
}

std::expected<std::string, std::string> dsp_payload_listing(const DspPayload&, const DspListingOptions&,
                                                            std::string_view) {
  // PENDING: the DSP56001 disassembler of the coprocessor subsystem replaces
  // this refusal.
  return std::unexpected(std::string("the listing of DSP payloads is not available yet"));
}

std::expected<std::string, std::string> export_dsp_thunk(const DspPayload&, const DspListingOptions&,
                                                         std::string_view) {
  // PENDING: the DSP56001 disassembler of the coprocessor subsystem replaces
  // this refusal.
  return std::unexpected(std::string("the listing of DSP payloads is not available yet"));
}

std::expected<std::string, std::string> dsp_payload_lod(const DspPayload&) {
  // PENDING: the LOD writer of the coprocessor subsystem replaces this
  // refusal.
  return std::unexpected(std::string("the LOD form of DSP payloads is not available yet"));
}

std::expected<std::vector<std::uint8_t>, std::string> dsp_payload_p56(const DspPayload&) {
  // PENDING: the P56 writer of the coprocessor subsystem replaces this
  // refusal.
  return std::unexpected(std::string("the P56 form of DSP payloads is not available yet"));
}

}  // namespace zuviz
