// The five Atari machines as a bit set, and the machine filter of the
// register look-ups.
#pragma once

#include <cstdint>
#include <string_view>

namespace vq::hw {

// A set of machines, one bit each.
using MachineSet = std::uint8_t;
inline constexpr MachineSet kSt = 1;
inline constexpr MachineSet kSte = 2;
inline constexpr MachineSet kTt = 4;
inline constexpr MachineSet kFalcon = 8;
inline constexpr MachineSet kMegaSte = 16;
inline constexpr MachineSet kAllMachines = 31;

// Which records a look-up accepts: any, only those present on all five
// machines, or those present on one machine. Codes beyond Falcon accept
// nothing.
enum class MachineFilter : std::uint8_t {
  Any = 0,
  AllMachines = 1,
  St = 2,
  Ste = 3,
  MegaSte = 4,
  Tt = 5,
  Falcon = 6,
};

// What `parse_machine_filter` answers for a text that names no machine.
inline constexpr std::uint8_t kNotAMachine = 255;

// Whether a record present on `machines` passes `filter`.
bool machines_pass(MachineSet machines, MachineFilter filter);

// The filter code of a machine name ("st", "ste", "mste", "mega-ste", "tt",
// "falcon", in any ASCII letter case), or kNotAMachine.
std::uint8_t parse_machine_filter(std::string_view text);

}  // namespace vq::hw
