// The bit layout of the Atari hardware registers and system variables: named
// fields with position, width, direction, the machines that have them and,
// for many, a table naming their values.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vq/hw/machines.hpp"
#include "vq/tos/enums.hpp"

namespace vq::hw {

// Code 2 is not used.
enum class BitMeaning : std::uint8_t { Named = 0, Number = 1, Reserved = 3, Undocumented = 4 };

enum class FieldAccess : std::uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

struct HwBitField {
  std::string_view name;  // "keyclick"; "reserved" for reserved bits
  std::uint8_t shift = 0;
  std::uint8_t width = 0;
  FieldAccess access = FieldAccess::ReadWrite;
  MachineSet machines = 0;  // 0: the register's own set
  BitMeaning meaning = BitMeaning::Number;
  const tos::ValueTable* values = nullptr;  // set for Named fields
  std::string_view description;

  std::uint32_t mask() const {
    const std::uint32_t low = width >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << width) - 1;
    return shift >= 32 ? 0 : low << shift;
  }
  // The field's value within a whole register value.
  std::uint32_t extract(std::uint32_t register_value) const {
    return shift >= 32 ? 0 : (register_value & mask()) >> shift;
  }
  bool readable() const { return access != FieldAccess::Write; }
  bool writable() const { return access != FieldAccess::Read; }
};

// The fields of one register with bit structure. Registers whose layout
// differs by machine (the MFP's on the Falcon) have one layout per machine
// set; the others carry 0 and fit the register whatever its machines.
struct HwBitLayout {
  std::string_view register_name;
  MachineSet machines = 0;
  std::span<const HwBitField> fields;
};

// The 76 registers with bit structure, in register-table order.
std::span<const HwBitLayout> hw_bit_layouts();

// The fields of the register `name` that exists on `machines`, with element
// `size` in bytes (1, 2 or 4): its own layout, or else the single field
// "value" over the whole element, read-only when the register can be
// written on no machine. Empty for any other size.
std::span<const HwBitField> hw_register_bits(std::string_view name, MachineSet machines,
                                             std::uint8_t size, bool read_only,
                                             MachineSet writable_on);

// The tables that name field values, in the order the fields first use
// them; `Rez` and `FalconMonitor` are the call catalogue's own.
std::span<const tos::ValueTable* const> hw_field_value_tables();

}  // namespace vq::hw
