// The rows of the register table before their bit fields are attached.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vq/hw/registers.hpp"

namespace vq::hw::detail {

// One record without its fields; the element stride equals its size.
struct RegisterRow {
  std::string_view name;
  std::string_view description;
  std::uint32_t address = 0;
  std::uint16_t count = 1;
  std::uint8_t size = 1;
  MachineSet machines = kAllMachines;
  HwContent content = HwContent::Io;
  HwKind kind = HwKind::Io;
  bool read_only = false;
  MachineSet writable_on = 0;
};

inline constexpr std::size_t kRegisterCount = 327;
inline constexpr std::size_t kIkbdKeyCount = 95;

extern const std::array<RegisterRow, kRegisterCount> kRegisterRows;
extern const std::array<IkbdKey, kIkbdKeyCount> kIkbdKeys;

}  // namespace vq::hw::detail
