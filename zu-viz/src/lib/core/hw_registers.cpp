/*
 * Sorts addresses by plain range tests first, so the hardware register table is searched only for
 * $400-$500.
 */
#include "core/hw_registers.hpp"

#include <cstdint>
#include <string_view>

#include "vq/hw/registers.hpp"

namespace zuviz {
namespace {

bool names_a_vector(std::string_view name) {
  return name.ends_with("_vec") || name.ends_with("_vector") || name.starts_with("etv_") ||
         name.starts_with("hdv_") || name == "_hz_200" || name == "swv_vec" ||
         name == "_vbl_list" || name == "resvector" || name == "_vblqueue";
}

}  // namespace

std::uint32_t sign_extend_short_address(std::uint32_t address) {
  // $8240 becomes $FFFF8240, while $7FFF and $FF8240 come back as they are.
  return address >= 0x8000u && address <= 0xFFFFu ? address | 0xFFFF0000u : address;
}

bool is_vector_address(std::uint32_t address) {
  const std::uint32_t a = sign_extend_short_address(address);
  // Long words 0 and 4 hold the stack pointer and program counter loaded at reset, so they do not
  // count.
  if (a < 0x8u) return false;
  // Every long-word slot of the vector table, whatever the table names it.
  if (a < 0x400u) return (a & 3u) == 0;
  if (a > 0x500u) return false;
  const vq::hw::HwRegister* record = vq::hw::find_hw_register_folded(a, vq::hw::MachineFilter::Any);
  if (record == nullptr) return false;
  // The name decides only for a record that neither its kind nor its content marks; the match is
  // case-sensitive.
  return record->kind == vq::hw::HwKind::Vector || record->content == vq::hw::HwContent::Handler ||
         names_a_vector(record->name);
}

}  // namespace zuviz
