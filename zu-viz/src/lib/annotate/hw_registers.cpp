#include "annotate/hw_registers.hpp"

#include <algorithm>
#include <cstdint>

namespace zuviz {
namespace {

constexpr std::uint32_t kLookBack = 1024;

std::uint64_t span_end(const HwRegister& r) {
  return std::min<std::uint64_t>(std::uint64_t{r.address} + std::uint64_t{r.count} * r.stride,
                                 0xFFFFFFFFu);
}

bool passes(const HwRegister& r, std::uint8_t filter) {
  if (filter == 0) return true;
  if (filter == 1) return (r.machines & kHwAllMachines) == kHwAllMachines;
  if (filter >= 2 && filter <= 6) return (r.machines & (1u << (filter - 2))) != 0;
  return false;
}

}  // namespace

std::span<const HwRegister> hw_register_table() {
  // PENDING: the register, vector and system-variable catalogue of the Atari
  // annotation subsystem replaces this empty table.
  return {};
}

const HwRegister* find_hw_register_in(std::span<const HwRegister> table, std::uint32_t address,
                                      std::uint8_t machine_filter) {
  auto it = std::upper_bound(table.begin(), table.end(), address,
                             [](std::uint32_t a, const HwRegister& r) { return a < r.address; });
  while (it != table.begin()) {
    --it;
    if (address - it->address > kLookBack) break;
    if (address < span_end(*it) && passes(*it, machine_filter)) return &*it;
  }
  return nullptr;
}

std::uint32_t fold_io_address(std::uint32_t address) {
  return address >= 0xFF8000u && address <= 0xFFFFFFu ? address | 0xFF000000u : address;
}

const HwRegister* find_hw_register_folded(std::uint32_t address, std::uint8_t machine_filter) {
  return find_hw_register_in(hw_register_table(), fold_io_address(address), machine_filter);
}

}  // namespace zuviz
