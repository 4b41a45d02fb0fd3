// What the pairing rule reads of one instruction, gathered once so that the
// scheduler can weigh every pair of a block without timing an instruction
// again for each pair.
#pragma once

#include <cstdint>

namespace vq::m68k {

struct DecodedInstruction;
enum class CpuModel : std::uint8_t;

struct PairingFacts {
  std::uint8_t pairing_class = 40;
  std::uint32_t total = 0;      // the instruction's cycle cost on the model
  std::uint32_t alignment = 0;  // the phase its indexed operands add
};

PairingFacts pairing_facts(const DecodedInstruction& insn, CpuModel model);

// 4 when an instruction with facts `first` followed by one with facts
// `second` pairs, on a processor that pairs at all.
std::uint32_t pairing_gain_of(const PairingFacts& first, const PairingFacts& second);

bool model_pairs(CpuModel model);

}  // namespace vq::m68k
