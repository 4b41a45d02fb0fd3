// The comment a DSP listing gives an instruction: the vector slot it sits
// in, the status and mode bits it changes, the peripheral register (and
// bit) it reaches and what a value written there configures.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp56k {

// `record` is null for a P word that holds no decoded instruction;
// `p_words` is read only for the two words of a vector slot.
std::optional<std::string> annotate_dsp_instruction(std::uint32_t address, const DspInstruction* record, bool annotate,
                                                    bool vectors, const std::map<std::uint32_t, std::uint32_t>& p_words);

}  // namespace vq::dsp56k
