// The address generation unit of the DSP56001 execution model: the address
// an effective address reaches and the update of its address register under
// the linear, modulo and reverse-carry modifiers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp56k {

struct DspAddressRegisters {
  std::array<std::uint32_t, 8> r{};  // kept to 16 bits by the unit
  std::array<std::uint32_t, 8> n{};
  std::array<std::uint32_t, 8> m{};  // only the low 16 bits count
};

// The address of the access (modulo $10000), updating Rn where the mode
// says so; nothing, and no register touched, for a register number above
// 7.
std::optional<std::uint32_t> agu_effective_address(DspAddressRegisters& registers, const DspEa& ea);

// The value Rn would take for the updating modes, the address of the
// access for the others; no register changes.
std::optional<std::uint32_t> agu_updated_address(const DspAddressRegisters& registers, const DspEa& ea);

}  // namespace vq::dsp56k
