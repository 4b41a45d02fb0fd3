// Which of A0-A6 hold a known I/O address while a straight run of code is
// walked, and the I/O address a memory operand touches. Programs reach the
// hardware mostly through an address register loaded once (LEA $FFFF8240.W,A0)
// and then (A0)+, -(A0) or 6(A0).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vq/m68k/model.hpp"

namespace vq::annotate {

// The lowest address of the I/O area; only addresses from here up are kept.
inline constexpr std::uint32_t kIoAreaStart = 0xFFFF8000;

// A0-A6; A7 is never tracked. Addresses are folded into the I/O area with
// vq::hw::fold_io_address and accesses are as wide as vq::hw::access_width.
struct AddressRegisterState {
  std::array<std::optional<std::uint32_t>, 7> regs{};
  void reset() { regs.fill(std::nullopt); }
  // Whether no register holds a known address.
  bool empty() const {
    for (const auto& r : regs) {
      if (r) return false;
    }
    return true;
  }
  friend bool operator==(const AddressRegisterState&, const AddressRegisterState&) = default;
};

// The state after the instruction has run.
void update_address_registers(const m68k::DecodedInstruction& insn, AddressRegisterState& state);

// Whether the instruction writes one of A0-A6. With no register known, no
// other instruction changes the state: stepping and forgetting need a known
// register, so a walker may pass it by without calling the update.
inline bool writes_tracked_register(const m68k::DecodedInstruction& insn) {
  const auto* dst = insn.operands[1].get<m68k::AddrReg>();
  return dst != nullptr && dst->reg <= 6;
}

// The address a memory operand touches for an access of `width` bytes.
std::optional<std::uint32_t> operand_io_address(const m68k::Operand* op, const AddressRegisterState& state,
                                                std::uint32_t width);

}  // namespace vq::annotate
