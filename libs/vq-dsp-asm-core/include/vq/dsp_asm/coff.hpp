// DSP56001 COFF objects: the absolute load file ("cld") and the linkable
// file ("cln") of an assembled program, big-endian, without relocations.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/dsp_asm/assemble.hpp"
#include "vq/dsp_asm/diagnostics.hpp"
#include "vq/dsp_asm/options.hpp"

namespace vq::dsp_asm {

std::vector<std::uint8_t> write_dsp_coff(const DspAssembledProgram& program, const DspAsmOptions& options,
                                         DspDiagnosticSink& sink, bool absolute);
std::vector<std::uint8_t> write_dsp_coff_absolute(const DspAssembledProgram& program, const DspAsmOptions& options,
                                                  DspDiagnosticSink& sink);
std::vector<std::uint8_t> write_dsp_coff_linkable(const DspAssembledProgram& program, const DspAsmOptions& options,
                                                  DspDiagnosticSink& sink);

}  // namespace vq::dsp_asm
