// The stack push tracker: which values lie on the stack at a call, rebuilt
// from the instructions of its call window. Only A7 and the push, pop, store
// and adjust forms listed in the implementation are modelled; anything else
// that touches A7 abandons the model, so that no slot is ever reported that
// may be wrong.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "vq/m68k/model.hpp"

namespace vq::annotate {

enum class SlotKind : std::uint8_t {
  Push = 0,          // through -(A7), or by PEA
  Store = 1,         // at d(A7) or (A7), A7 unchanged
  RegisterSave = 2,  // one register of a MOVEM list pushed through -(A7)
};

struct StackSlot {
  bool known = false;       // the value is a constant the instruction gave
  std::int32_t value = 0;   // meaningful only when known
  std::uint32_t address = 0;  // of the instruction that wrote the slot
  std::uint16_t size = 0;   // 2 or 4 bytes
  SlotKind kind = SlotKind::Push;
  friend bool operator==(const StackSlot&, const StackSlot&) = default;
};

struct StackModel {
  // Offset 0 is the byte at A7 when the call executes; larger offsets lie
  // deeper in the stack.
  std::map<std::uint16_t, StackSlot> slots;
  // Set when an instruction could not be modelled; the slots are then empty.
  bool abandoned = false;

  const StackSlot* slot_at(std::uint16_t offset) const {
    auto it = slots.find(offset);
    return it == slots.end() ? nullptr : &it->second;
  }
};

// The stack at the last instruction of `window` (the call, not interpreted).
// A window of fewer than two instructions gives an empty model that is not
// abandoned.
StackModel track_stack_pushes(std::span<const m68k::DecodedInstruction> window);

}  // namespace vq::annotate
