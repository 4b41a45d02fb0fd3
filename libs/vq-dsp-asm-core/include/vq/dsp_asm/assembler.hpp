// The DSP56001 assembler's entry points: one source in, the output bytes of
// the chosen format and the run's diagnostics out. Nothing is printed and
// nothing survives between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/dsp_asm/assemble.hpp"
#include "vq/dsp_asm/diagnostics.hpp"
#include "vq/dsp_asm/options.hpp"
#include "vq/fs/traits.hpp"

namespace vq::dsp_asm {

struct DspAsmSuccess {
  std::vector<std::uint8_t> bytes;
  std::vector<DspAsmDiagnostic> diagnostics;  // all of them, in push order
};

// Failure holds the error diagnostics only.
using DspAsmResult = std::expected<DspAsmSuccess, std::vector<DspAsmDiagnostic>>;

DspAsmResult dsp_assemble(std::string_view source, std::string_view source_name, const DspAsmOptions& options,
                          const fs::FileSystem& file_system);

std::expected<std::vector<std::uint8_t>, std::vector<DspAsmDiagnostic>> dsp_assemble_to_bytes(
    std::string_view source, std::string_view source_name, const DspAsmOptions& options,
    const fs::FileSystem& file_system);

// The words of the first non-empty space among P, X and Y, lowest to highest
// address, three bytes each, holes as zeros.
std::vector<std::uint8_t> write_dsp_bin(const DspAssembledProgram& program);

// The format checks and the format's writer (the run's steps after the
// passes); nothing after an error.
std::optional<std::vector<std::uint8_t>> dsp_write_output(const DspAssembledProgram& program,
                                                          const DspAsmOptions& options, std::string_view source_name,
                                                          DspDiagnosticSink& sink);

// The end of a run: without bytes a failure holding the errors, else the
// bytes with every diagnostic. Diagnostics from index `mapped_from` on are
// put at their origins.
DspAsmResult dsp_finish_run(DspDiagnosticSink&& sink, std::size_t mapped_from, std::span<const DspLineOrigin> origins,
                            std::optional<std::vector<std::uint8_t>> bytes);

// Gap-filling writers refuse a space spanning more words than this.
inline constexpr std::uint64_t kDspMaxOutputSpan = 0x1000000;

}  // namespace vq::dsp_asm
