// The address-sorted table of hardware registers, exception vectors and
// system variables, and its look-ups by address.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/option_codes.hpp"

namespace zuviz {

// Machine bits of a record.
inline constexpr std::uint8_t kHwMachineSt = 1u << 0;
inline constexpr std::uint8_t kHwMachineSte = 1u << 1;
inline constexpr std::uint8_t kHwMachineMegaSte = 1u << 2;
inline constexpr std::uint8_t kHwMachineTt = 1u << 3;
inline constexpr std::uint8_t kHwMachineFalcon = 1u << 4;
inline constexpr std::uint8_t kHwAllMachines = 0x1F;

// One record; it spans [address, address + count * stride), saturated at
// the top of the address space. The named bit fields of a register travel
// with the full table.
struct HwRegister {
  std::string_view name{};       // lower case: "palette", "_hz_200", "vbl"
  std::string_view description{};
  std::uint32_t address = 0;
  std::uint16_t count = 1;
  std::uint8_t size = 1;
  std::uint8_t stride = 1;
  std::uint8_t machines = kHwAllMachines;
  std::uint8_t content = 0;  // 0 I/O register, 1 value, 2 pointer, 3 handler
  std::uint8_t kind = 0;     // 0 I/O register, 1 exception vector, 2 system variable
};

// The built-in table, sorted by address.
std::span<const HwRegister> hw_register_table();

// The record of `table` whose span holds `address`, looking down from the
// address while records start at most 1024 bytes below it, among the
// records that pass the machine filter. Null when there is none.
const HwRegister* find_hw_register_in(std::span<const HwRegister> table, std::uint32_t address,
                                      MachineFilter machine_filter);

// A 24-bit I/O address $FF8000-$FFFFFF as the 32-bit $FFFF8000-$FFFFFFFF.
std::uint32_t fold_io_address(std::uint32_t address);

// `find_hw_register_in` over the built-in table, after folding the address.
const HwRegister* find_hw_register_folded(std::uint32_t address, MachineFilter machine_filter);

// Whether `address` is an exception vector or a system variable that holds
// a vector: a long-word slot of the 68000 vector table ($8-$3FC), or a
// system variable in $400-$500 that the register table marks as a vector or
// handler, or whose name says so ("etv_", "hdv_", "_vec", "_hz_200", ...).
// A 16-bit absolute form $8000-$FFFF is sign-extended first.
bool is_vector_address(std::uint32_t address);

}  // namespace zuviz
