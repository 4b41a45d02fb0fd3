/*
 * Finds the hardware registers that cover an address, and names keyboard scancodes. The register
 * table is built once from the static rows, and lookups run a cursor backwards from the first
 * record above the address, optionally filtering by machine. This needs rows in ascending address
 * order, and the key table must ascend by scancode for its binary search. Callers with 24-bit I/O
 * addresses go through the folding step first, because the plain lookups compare full 32-bit
 * addresses.
 */
#include "vq/hw/registers.hpp"

#include <algorithm>
#include <array>

#include "register_rows.hpp"
#include "vq/base/ascii.hpp"

namespace vq::hw {

bool machines_pass(MachineSet machines, MachineFilter filter) {
  const auto has = [machines](MachineSet bit) { return (machines & bit) != 0; };
  switch (filter) {
    case MachineFilter::Any: return true;
    // This needs every machine bit at once, whereas Any above accepts even an empty set.
    case MachineFilter::AllMachines: return (machines & kAllMachines) == kAllMachines;
    case MachineFilter::St: return has(kSt);
    case MachineFilter::Ste: return has(kSte);
    case MachineFilter::MegaSte: return has(kMegaSte);
    case MachineFilter::Tt: return has(kTt);
    case MachineFilter::Falcon: return has(kFalcon);
  }
  return false;
}

std::uint8_t parse_machine_filter(std::string_view text) {
  struct Name {
    std::string_view text;
    MachineFilter filter;
  };
  static constexpr Name kNames[] = {
      {"st", MachineFilter::St},           {"ste", MachineFilter::Ste},
      {"mste", MachineFilter::MegaSte},    {"mega-ste", MachineFilter::MegaSte},
      {"tt", MachineFilter::Tt},           {"falcon", MachineFilter::Falcon},
  };
  for (const Name& n : kNames) {
    if (equals_ascii_nocase(text, n.text)) return static_cast<std::uint8_t>(n.filter);
  }
  // The sentinel shares the return type with real filter values, so callers must compare against
  // it before casting back to MachineFilter.
  return kNotAMachine;
}

std::uint32_t HwRegister::span_end() const {
  // The sum is taken in 64 bits and then clamped, so a record that reaches the top of the address
  // space does not wrap round to a small end.
  const std::uint64_t end = std::uint64_t{address} + std::uint64_t{stride} * count;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFu));
}

std::span<const HwRegister> hw_register_table() {
  // The static local is filled on the first call and not changed afterwards, so the record
  // pointers that lookups return stay valid between calls.
  static const std::array<HwRegister, detail::kRegisterCount> table = [] {
    std::array<HwRegister, detail::kRegisterCount> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      const detail::RegisterRow& r = detail::kRegisterRows[i];
      out[i] = HwRegister{
          .name = r.name,
          .description = r.description,
          .bits = hw_register_bits(r.name, r.machines, r.size, r.read_only, r.writable_on),
          .address = r.address,
          .count = r.count,
          .size = r.size,
          .stride = r.size,
          .machines = r.machines,
          .content = r.content,
          .kind = r.kind,
          .read_only = r.read_only,
          .writable_on = r.writable_on,
      };
    }
    return out;
  }();
  return table;
}

std::size_t hw_register_upper_bound(std::span<const HwRegister> table, std::uint32_t address) {
  // Records that start exactly at the address fall before the result, so a backward walk from it
  // meets them first.
  const auto it = std::upper_bound(table.begin(), table.end(), address,
                                   [](std::uint32_t a, const HwRegister& r) { return a < r.address; });
  return static_cast<std::size_t>(it - table.begin());
}

std::size_t hw_register_upper_bound(std::uint32_t address) {
  return hw_register_upper_bound(hw_register_table(), address);
}

HwRegisterCursor::HwRegisterCursor(std::span<const HwRegister> table, std::uint32_t address)
    : table_(table), pos_(hw_register_upper_bound(table, address)), address_(address) {}

const HwRegister* HwRegisterCursor::next() {
  while (!exhausted_ && pos_ > 0) {
    const HwRegister& r = table_[--pos_];
    // Records below the upper bound start at or before address_, so the unsigned difference cannot
    // wrap. Starts only get further away from here on, so the first one beyond kHwLookBack ends
    // the walk; a record longer than that limit would be missed at its far end.
    if (address_ - r.address > kHwLookBack) break;
    if (r.spans(address_)) return &r;
  }
  // Once set, later calls return null without walking on.
  exhausted_ = true;
  return nullptr;
}

const HwRegister* find_hw_register_in(std::span<const HwRegister> table, std::uint32_t address,
                                      MachineFilter filter) {
  HwRegisterCursor cursor(table, address);
  while (const HwRegister* r = cursor.next()) {
    // Among overlapping records the one with the nearest start wins, provided it passes the
    // filter.
    if (machines_pass(r->machines, filter)) return r;
  }
  return nullptr;
}

const HwRegister* find_hw_register(std::uint32_t address, MachineFilter filter) {
  return find_hw_register_in(hw_register_table(), address, filter);
}

std::uint32_t fold_io_address(std::uint32_t address) {
  // For example 0xFF8240 becomes 0xFFFF8240, while 0xFF7FFF and addresses already in 32-bit form
  // come back unchanged.
  return address >= 0xFF8000u && address <= 0xFFFFFFu ? address | 0xFF000000u : address;
}

const HwRegister* find_hw_register_folded(std::uint32_t address, MachineFilter filter) {
  return find_hw_register(fold_io_address(address), filter);
}

HwRegisterCursor hw_registers_at(std::uint32_t address) {
  return HwRegisterCursor(hw_register_table(), address);
}

std::vector<const HwRegister*> collect_hw_registers_at(std::uint32_t address) {
  std::vector<const HwRegister*> out;
  HwRegisterCursor cursor = hw_registers_at(address);
  while (const HwRegister* r = cursor.next()) out.push_back(r);
  return out;
}

std::span<const IkbdKey> ikbd_key_names() { return detail::kIkbdKeys; }

std::optional<std::string_view> ikbd_key_name(std::uint8_t scancode) {
  // Bit 7 marks a key release, so 0x9E finds the same key as 0x1E.
  const std::uint8_t code = scancode & 0x7Fu;
  const auto keys = ikbd_key_names();
  const auto it = std::lower_bound(keys.begin(), keys.end(), code,
                                   [](const IkbdKey& k, std::uint8_t c) { return k.scancode < c; });
  // The search gives the first key not below the code, which may be a later key when the code has
  // no entry.
  if (it == keys.end() || it->scancode != code) return std::nullopt;
  return it->name;
}

}  // namespace vq::hw
