// Which instruction family an opcode word belongs to on a given processor,
// and which processors implement each family.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/m68k/model.hpp"

namespace vq::m68k {

// The family of `word` when decoded for `model`. Pure; never returns Msac or
// Maac (those come from a MAC extension word).
MnemonicClass classify_opcode(std::uint16_t word, CpuModel model);

// The processors that implement `cls`.
CpuSet cpu_set_of(MnemonicClass cls);

// Whether `model`'s bit is in the class's set. ColdFire tests the ISA_C bit
// only, so the ColdFire model accepts exactly what ISA_C accepts.
bool class_allowed_on(MnemonicClass cls, CpuModel model);

// The processors of the 68010 to 68060 that have the MOVEC control register
// `code` (12 bits); empty for a number none of them defines. ColdFire's
// registers are not in it.
CpuSet control_register_cpus(std::uint16_t code);

// Whether `model` has the MOVEC control register `code` (12 bits). Each
// processor raises an illegal-instruction trap for a code it lacks, and
// assemblers refuse the name on it. ColdFire numbers its registers its own
// way and is not checked: always true.
bool control_register_on(std::uint16_t code, CpuModel model);

// The code of the MOVEC control register a name spells (any letter case),
// whichever processors have it; none for any other name.
std::optional<std::uint16_t> control_register_named(std::string_view name);
// The register's name in upper case; empty for a code none of them defines.
std::string_view control_register_name(std::uint16_t code);

}  // namespace vq::m68k
