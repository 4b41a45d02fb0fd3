// The P-space code of an assembled program as source for a 68000 host
// program: a C header with a constant array, or a 68k assembler include.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vq/dsp_asm/assemble.hpp"
#include "vq/dsp_asm/options.hpp"

namespace vq::dsp_asm {

// The P words from the lowest to the highest address, holes as 0.
std::vector<std::uint32_t> collect_dsp_program_words(const DspAssembledProgram& program);

std::string write_dsp_c_header(const DspAssembledProgram& program, const DspAsmOptions& options);
std::string write_dsp_c_header_words(const DspAssembledProgram& program, const DspAsmOptions& options);
std::string write_dsp_68k_include(const DspAssembledProgram& program, const DspAsmOptions& options);
std::string write_dsp_68k_include_words(const DspAssembledProgram& program, const DspAsmOptions& options);

}  // namespace vq::dsp_asm
