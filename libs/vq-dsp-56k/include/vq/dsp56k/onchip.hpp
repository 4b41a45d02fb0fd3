// The DSP56001's fixed resources as the listing explains them: the
// interrupt vector slots at the bottom of P memory and the on-chip
// peripheral registers at X:$FFE0-$FFFF with their bit fields.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vq::dsp56k {

struct DspVector {
  std::string_view name;
  std::string_view description;
  std::uint32_t address = 0;
};

struct DspFieldValue {
  std::uint32_t value = 0;
  std::string_view text;
};

struct DspRegisterField {
  std::string_view name;  // lower case; texts show it in upper case
  std::string_view description;
  bool read_only = false;
  std::uint8_t first_bit = 0;
  std::uint8_t width = 1;
  std::string_view value_set;  // the name of the value texts, empty without
  std::span<const DspFieldValue> values;
};

struct DspPeripheralRegister {
  std::string_view name;
  std::string_view description;
  std::span<const DspRegisterField> fields;
  // Where reading and writing reach different registers.
  std::optional<std::string_view> read_name;
  std::optional<std::string_view> read_description;
  std::optional<std::string_view> write_name;
  std::optional<std::string_view> write_description;
  std::uint32_t address = 0;  // in X
  std::uint8_t pp = 0;        // address - $FFC0
  std::uint8_t kind = 0;
};

// The vector slot that holds P `address` (both words of a slot give the same
// record); nothing from $40 up.
const DspVector* dsp_interrupt_vector(std::uint32_t address);

// The host command whose vector slot holds `address` ($24-$3F): 0-13.
std::optional<std::uint32_t> host_command_slot(std::uint32_t address);

// The register at X:`address` ($FFE0-$FFFF); `space` counts X 0, Y 1, P 2.
const DspPeripheralRegister* peripheral_register_at(std::uint8_t space, std::uint32_t address);

// The same by short peripheral address pp (32-63 in X).
const DspPeripheralRegister* peripheral_register_at_pp(std::uint8_t space, std::uint32_t pp);

// The first field, in table order, whose bits hold `bit`.
const DspRegisterField* register_field_for_bit(const DspPeripheralRegister& reg, unsigned bit);

// What writing `value` to Mn selects; nothing for linear addressing.
std::optional<std::string> describe_modifier_value(unsigned n, std::uint32_t value);

// What an immediate written to the register configures, for the registers
// whose values the listing explains.
std::optional<std::string> describe_peripheral_write(const DspPeripheralRegister& reg, std::uint32_t value);

// All registers and all vectors, in address order.
std::span<const DspPeripheralRegister> dsp_peripheral_registers();
std::span<const DspVector> dsp_interrupt_vectors();

}  // namespace vq::dsp56k
