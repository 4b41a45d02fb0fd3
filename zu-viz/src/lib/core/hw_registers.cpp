#include "core/hw_registers.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace zuviz {
namespace {

constexpr std::uint32_t kLookBack = 1024;

std::uint64_t span_end(const HwRegister& r) {
  return std::min<std::uint64_t>(std::uint64_t{r.address} + std::uint64_t{r.count} * r.stride,
                                 0xFFFFFFFFu);
}

bool passes(const HwRegister& r, MachineFilter filter) {
  const auto has = [&](std::uint8_t bit) { return (r.machines & bit) != 0; };
  switch (filter) {
    case MachineFilter::Any: return true;
    case MachineFilter::AllMachines: return (r.machines & kHwAllMachines) == kHwAllMachines;
    case MachineFilter::St: return has(kHwMachineSt);
    case MachineFilter::Ste: return has(kHwMachineSte);
    case MachineFilter::MegaSte: return has(kHwMachineMegaSte);
    case MachineFilter::Tt: return has(kHwMachineTt);
    case MachineFilter::Falcon: return has(kHwMachineFalcon);
  }
  return false;
}

constexpr std::uint8_t kKindExceptionVector = 1;
constexpr std::uint8_t kContentHandler = 3;

// An address as a 16-bit absolute operand would give it.
std::uint32_t sign_extend_short(std::uint32_t a) {
  return a >= 0x8000u && a <= 0xFFFFu ? a | 0xFFFF0000u : a;
}

bool names_a_vector(std::string_view name) {
  return name.ends_with("_vec") || name.ends_with("_vector") || name.starts_with("etv_") ||
         name.starts_with("hdv_") || name == "_hz_200" || name == "swv_vec" ||
         name == "_vbl_lis" || name == "resvector" || name == "_vblqueue";
}

}  // namespace

std::span<const HwRegister> hw_register_table() {
  // PENDING: the register, vector and system-variable catalogue of the Atari
  // annotation subsystem replaces this empty table.
  return {};
}

const HwRegister* find_hw_register_in(std::span<const HwRegister> table, std::uint32_t address,
                                      MachineFilter machine_filter) {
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

const HwRegister* find_hw_register_folded(std::uint32_t address, MachineFilter machine_filter) {
  return find_hw_register_in(hw_register_table(), fold_io_address(address), machine_filter);
}

bool is_vector_address(std::uint32_t address) {
  const std::uint32_t a = sign_extend_short(address);
  if (a < 0x8u) return false;
  // Every long-word slot of the vector table, whatever the table names it.
  if (a < 0x400u) return (a & 3u) == 0;
  if (a > 0x500u) return false;
  const HwRegister* record = find_hw_register_folded(a, MachineFilter::Any);
  if (record == nullptr) return false;
  return record->kind == kKindExceptionVector || record->content == kContentHandler ||
         names_a_vector(record->name);
}

}  // namespace zuviz
