// The memory locations of the Atari machines that the annotators name: the
// 68000 exception vectors, the TOS system variables and the memory-mapped
// I/O registers, in one address-sorted table, with the look-ups by address
// and the IKBD key names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/hw/bit_fields.hpp"
#include "vq/hw/machines.hpp"

namespace vq::hw {

enum class HwContent : std::uint8_t { Io = 0, Value = 1, Pointer = 2, Handler = 3 };
enum class HwKind : std::uint8_t { Io = 0, Vector = 1, SystemVariable = 2 };

// A look-up walks down from the probed address over records that start at
// most this many bytes below it; no record spans more.
inline constexpr std::uint32_t kHwLookBack = 1024;

struct HwRegister {
  std::string_view name{};       // lower case: "palette", "_hz_200", "gemdos"
  std::string_view description{};  // "palette colour register"
  // The register's fields; a register without bit structure has the one
  // field "value" over the whole element.
  std::span<const HwBitField> bits{};
  std::uint32_t address = 0;  // of the first element
  std::uint16_t count = 1;
  std::uint8_t size = 1;    // element width in bytes
  std::uint8_t stride = 1;  // distance between elements
  MachineSet machines = kAllMachines;
  HwContent content = HwContent::Io;
  HwKind kind = HwKind::Io;
  bool read_only = false;
  MachineSet writable_on = 0;  // machines that can write a read-only register

  // The end of [address, address + stride x count), saturated at the top of
  // the address space: the last byte $FFFFFFFF is never inside a span.
  std::uint32_t span_end() const;
  bool spans(std::uint32_t a) const { return a >= address && a < span_end(); }
};

// The 327 records, sorted by address; records at one address keep their
// table order (the Falcon form of each MFP register follows the other).
std::span<const HwRegister> hw_register_table();

// The position in `table` just after the last record whose address is at
// most `address`.
std::size_t hw_register_upper_bound(std::span<const HwRegister> table, std::uint32_t address);
std::size_t hw_register_upper_bound(std::uint32_t address);

// The record whose span holds `address` and whose machines pass `filter`,
// found by walking down from the upper bound while records start within
// the look-back; of two records at one address the later one is tried
// first. Null when there is none.
const HwRegister* find_hw_register_in(std::span<const HwRegister> table, std::uint32_t address,
                                      MachineFilter filter);
const HwRegister* find_hw_register(std::uint32_t address, MachineFilter filter);

// A 24-bit I/O address $FF8000-$FFFFFF as the 32-bit $FFFF8000-$FFFFFFFF;
// any other address unchanged.
std::uint32_t fold_io_address(std::uint32_t address);

// `find_hw_register` after folding the address.
const HwRegister* find_hw_register_folded(std::uint32_t address, MachineFilter filter);

// Every record whose span holds an address, whatever its machines, nearest
// base address first (the same downward walk as the look-up).
class HwRegisterCursor {
 public:
  HwRegisterCursor(std::span<const HwRegister> table, std::uint32_t address);
  // The next record, or null once the walk has passed the look-back or the
  // start of the table.
  const HwRegister* next();

 private:
  std::span<const HwRegister> table_;
  std::size_t pos_;
  std::uint32_t address_;
  bool exhausted_ = false;
};

HwRegisterCursor hw_registers_at(std::uint32_t address);
std::vector<const HwRegister*> collect_hw_registers_at(std::uint32_t address);

struct IkbdKey {
  std::uint8_t scancode = 0;
  std::string_view name;
};

// The 95 named keys, by scancode.
std::span<const IkbdKey> ikbd_key_names();

// The name of the key whose press or release (bit 7 set) is `scancode`.
std::optional<std::string_view> ikbd_key_name(std::uint8_t scancode);

}  // namespace vq::hw
