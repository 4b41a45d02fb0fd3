// An estimate of a DSP56001 instruction's execution time in instruction
// cycles: a base count per kind plus one cycle for each operand whose
// addressing mode costs one. Wait states, pipeline stalls and loop
// overheads are not modelled.
#pragma once

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp56k {

unsigned dsp_instruction_cycles(const DspInstruction& record);

// The extra cycle of an effective-address mode (0 or 1).
unsigned dsp_ea_penalty(DspEaMode mode);

}  // namespace vq::dsp56k
