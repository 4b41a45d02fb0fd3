// What one instruction's absolute operand touches of the register table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vq/hw/machines.hpp"
#include "vq/m68k/model.hpp"

namespace vq::hw {

struct RegisterAccess {
  std::string_view name;
  std::string_view description;
  std::uint32_t address = 0;  // the first accessed byte inside the register, as the code gives it
  bool indexed = false;       // the register has two or more elements
  std::uint16_t first = 0;    // element indices, meaningful when indexed
  std::uint16_t last = 0;
  std::uint16_t offset = 0;  // byte offset of the access inside its first element

  friend bool operator==(const RegisterAccess&, const RegisterAccess&) = default;
};

// The bytes the instruction accesses: MOVEM moves 2 or 4 bytes per listed
// register, other integer sizes 1, 2 or 4; anything else counts as 1.
std::uint32_t access_width(const m68k::DecodedInstruction& insn);

// The register that the instruction's absolute destination (else its
// absolute source) touches among the records passing `filter`, 24-bit I/O
// addresses widened. None for PEA, JMP and JSR, which take the address
// without accessing it.
std::optional<RegisterAccess> describe_register_access(const m68k::DecodedInstruction& insn,
                                                       MachineFilter filter);

// "palette[2] - palette colour register", "palette[0..1] - ...",
// "palette[0]+1 - ...", "shiftmode - ...".
std::string register_access_text(const RegisterAccess& access);

}  // namespace vq::hw
