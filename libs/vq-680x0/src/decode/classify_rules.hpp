// The classification rules themselves; classify_opcode answers from tables
// built from them.
#pragma once

#include <cstdint>

#include "vq/m68k/model.hpp"

namespace vq::m68k {

MnemonicClass classify_by_rules(std::uint16_t word, CpuModel model);

}  // namespace vq::m68k
