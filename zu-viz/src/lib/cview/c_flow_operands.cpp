/*
 * Turns instruction operands into reads and writes of a symbolic path state. A register operand
 * goes straight to the register array; other operands, immediates aside, first become a symbolic
 * address, whose kind decides where the access lands. A stack address leads to the slot map, while
 * other known addresses become memory or dereference values on a read and a recorded write on a
 * store. Computing an address may already step An in the state, so it has to happen exactly once
 * per access. Offsets count from the entry stack pointer, and writing a slot first erases what it
 * overlaps, which keeps the slots disjoint for the reads.
 */
#include "cview/c_flow_operands.hpp"

#include <limits>
#include <vector>

#include "cview/c_flow_helpers.hpp"
#include "cview/c_flow_values.hpp"

namespace zuviz {

namespace {

namespace m68k = vq::m68k;

constexpr std::int64_t kOffsetMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kOffsetMin = std::numeric_limits<std::int64_t>::min();

SymbolicValue unknown_value(std::uint8_t bytes) { return SymbolicValue{SymUnknown{}, bytes, {}}; }

// a < b + width without overflowing (width >= 0).
bool below_end(std::int64_t a, std::int64_t b, std::int64_t width) {
  // When b + width would pass the maximum, the true end lies above every possible a, so the answer
  // is true without forming the sum.
  return b > kOffsetMax - width || a < b + width;
}

// The two ranges [a, a + aw) and [b, b + bw) share a byte.
bool ranges_overlap(std::int64_t a, std::int64_t aw, std::int64_t b, std::int64_t bw) {
  return below_end(a, b, bw) && below_end(b, a, aw);
}

// The offset from which a slot can reach `offset`: widths are at most 255
// bytes.
std::int64_t first_reaching(std::int64_t offset) { return offset < kOffsetMin + 255 ? kOffsetMin : offset - 255; }

// Empty for immediates and memory operands, which the callers then handle themselves.
std::optional<Register> register_of(const m68k::Operand& operand) {
  if (const auto* r = operand.get<m68k::DataReg>()) return Register{RegisterBank::Data, r->reg};
  if (const auto* r = operand.get<m68k::AddrReg>()) return Register{RegisterBank::Address, r->reg};
  if (const auto* r = operand.get<m68k::FpReg>()) return Register{RegisterBank::Float, r->reg};
  return std::nullopt;
}

// Hands out a reference so that the stepping modes change An in the state itself.
SymbolicValue& address_register(PathState& state, std::uint8_t n) {
  return state.registers[register_index(Register{RegisterBank::Address, n})];
}

// A byte pushed on or popped from the stack moves A7 by 2.
std::uint8_t address_step(std::uint8_t reg, std::uint8_t bytes) { return (reg & 7) == 7 && bytes == 1 ? 2 : bytes; }

}  // namespace

void set_register(PathState& state, RegisterBank bank, std::uint8_t number, SymbolicValue value) {
  state.registers[register_index(Register{bank, number})] = std::move(value);
}

// The cases run from most to least specific: exact slot, tail of a wider slot, partial overlap,
// nothing stored. With a long at -4, a word read at -2 gets its low half, while a word read at -4
// hits the high half and is unknown.
SymbolicValue read_stack_slot(const PathState& state, std::int64_t offset, std::uint8_t bytes, std::uint32_t at) {
  if (const SymbolicValue* exact = state.stack.find(offset); exact != nullptr && exact->bytes == bytes) return *exact;
  const SymbolicValue* low_part = nullptr;
  bool overlapped = false;
  state.stack.visit_from(first_reaching(offset), [&](std::int64_t slot, const SymbolicValue& value) {
    // A slot that begins at or past the end of the read cannot share a byte with it.
    if (!below_end(slot, offset, bytes)) return false;
    const std::int64_t g = value.bytes;
    // The wider slot must end exactly where the read ends. The comparison with kOffsetMax comes
    // first so that the addition after it cannot overflow.
    if (low_part == nullptr && g > bytes && slot <= kOffsetMax - (g - bytes) && slot + (g - bytes) == offset) {
      low_part = &value;
    }
    if (ranges_overlap(slot, g, offset, bytes)) overlapped = true;
    return true;
  });
  if (low_part != nullptr) return value_at_width(*low_part, bytes);
  if (overlapped) return unknown_value(bytes);
  // Offsets 0 to 3 hold the return address and negative ones the routine's own frame, so the first
  // possible argument lies at 4.
  if (offset < 4 || state.stack_unknown) return unknown_value(bytes);
  return tracked_value(SymEntryStack{offset}, bytes, at);
}

void write_stack_slot(PathState& state, std::int64_t offset, SymbolicValue value) {
  // Offsets are gathered first and erased afterwards, so the map does not change while it is being
  // visited.
  std::vector<std::int64_t> covered;
  state.stack.visit_from(first_reaching(offset), [&](std::int64_t slot, const SymbolicValue& old) {
    if (!below_end(slot, offset, value.bytes)) return false;
    if (ranges_overlap(slot, old.bytes, offset, value.bytes)) covered.push_back(slot);
    return true;
  });
  for (const std::int64_t slot : covered) state.stack.erase(slot);
  state.stack.insert_or_assign(offset, std::move(value));
}

SymbolicValue effective_address(PathState& state, const m68k::Operand& operand, std::uint8_t bytes,
                                std::uint32_t at) {
  // Built from the access width: a long steps An by 4, a byte through A7 by 2.
  const auto step = [&](std::uint8_t reg) { return tracked_value(SymConstant{address_step(reg, bytes)}, 4, at); };
  if (const auto* o = operand.get<m68k::AddrInd>()) return address_register(state, o->reg);
  if (const auto* o = operand.get<m68k::AddrPostInc>()) {
    SymbolicValue& an = address_register(state, o->reg);
    // Copied before An is moved from, because post-increment accesses memory at the old address;
    // pre-decrement below returns the new one.
    SymbolicValue before = an;
    an = add_or_subtract_values(std::move(an), step(o->reg), false, 4, at);
    return before;
  }
  if (const auto* o = operand.get<m68k::AddrPreDec>()) {
    SymbolicValue& an = address_register(state, o->reg);
    an = add_or_subtract_values(std::move(an), step(o->reg), true, 4, at);
    return an;
  }
  if (const auto* o = operand.get<m68k::AddrDisp>()) {
    // Sign extension comes before the unsigned conversion: a displacement of -4 becomes $FFFFFFFC.
    const auto disp = static_cast<std::uint32_t>(static_cast<std::int32_t>(o->disp));
    return add_or_subtract_values(address_register(state, o->an), tracked_value(SymConstant{disp}, 4, at), false, 4,
                                  at);
  }
  if (const auto* o = operand.get<m68k::AbsShort>()) return tracked_value(SymAddress{o->addr}, 4, at);
  if (const auto* o = operand.get<m68k::AbsLong>()) return tracked_value(SymAddress{o->addr}, 4, at);
  if (const auto* o = operand.get<m68k::PcDisp>()) return tracked_value(SymAddress{o->addr}, 4, at);
  // Any other addressing mode yields an unknown address and leaves the registers as they were.
  return unknown_value(4);
}

SymbolicValue read_operand(PathState& state, const m68k::Operand& operand, std::uint8_t bytes, std::uint32_t at) {
  if (const auto reg = register_of(operand)) return value_at_width(state.registers[register_index(*reg)], bytes);
  if (const auto* imm = operand.get<m68k::Immediate>()) {
    // Masking keeps the constant within its width: $FFFFFFFF read as a byte is $FF.
    return tracked_value(SymConstant{imm->value & width_mask(bytes)}, bytes, at);
  }
  SymbolicValue address = effective_address(state, operand, bytes, at);
  // Has to be caught here: an unknown value has depth 0 and would otherwise pass the depth test
  // and be wrapped in a dereference.
  if (std::holds_alternative<SymUnknown>(address.kind)) return unknown_value(bytes);
  if (const auto* a = std::get_if<SymAddress>(&address.kind)) return tracked_value(SymMemory{a->address}, bytes, at);
  if (const auto* s = std::get_if<SymStackAddress>(&address.kind)) return read_stack_slot(state, s->offset, bytes, at);
  // One read through a pointer that was itself read through a pointer is
  // still expressed; a third level is not.
  if (expression_depth(address) >= 2) return unknown_value(bytes);
  // The new level makes the pointer's path at most 2 deep. Arithmetic counts as well, so an
  // addition on top of a loaded pointer is already too deep to read through.
  return tracked_value(SymDereference{std::move(address)}, bytes, at);
}

void write_operand(PathState& state, const m68k::Operand& operand, SymbolicValue value, std::uint32_t at,
                   RoutineFlow& flow) {
  value = add_evidence(std::move(value), at);
  if (const auto reg = register_of(operand)) {
    set_register(state, reg->bank, reg->number, std::move(value));
    return;
  }
  // The value's own width sets the step of (An)+ and -(An), so this must run before the value is
  // moved away.
  SymbolicValue destination = effective_address(state, operand, value.bytes, at);
  record_inputs(destination, at, flow.inputs);
  if (const auto* s = std::get_if<SymStackAddress>(&destination.kind)) {
    write_stack_slot(state, s->offset, std::move(value));
    return;
  }
  // Taken now because the next statement moves the destination into the write record.
  const bool absolute = std::holds_alternative<SymAddress>(destination.kind);
  const std::uint8_t width = value.bytes;
  flow.writes.push_back(MemoryWrite{at, std::move(destination), width, std::nullopt, true, std::move(value),
                                    std::nullopt});
  if (!absolute) {
    // The pointer may reach into this routine's own frame.
    state.stack.clear();
    // From here on, an offset of 4 or more without a slot reads as unknown instead of as the
    // incoming argument, which the write may have replaced.
    state.stack_unknown = true;
  }
}

void adjust_stack_pointer(PathState& state, std::int64_t delta, std::uint32_t at) {
  SymbolicValue& a7 = state.registers[kStackPointerIndex];
  std::int64_t moved = 0;
  // An offset sum that overflows counts like a lost stack pointer. Stored slots stay in either
  // case; only A7 changes.
  if (const auto* s = std::get_if<SymStackAddress>(&a7.kind); s && !__builtin_add_overflow(s->offset, delta, &moved)) {
    a7 = tracked_value(SymStackAddress{moved}, 4, at);
  } else {
    a7 = unknown_value(4);
  }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> stack_slot_of(const AbiProfile& profile, std::uint32_t size) {
  // The size limit also keeps the rounding below from overflowing.
  if (size < 1 || size > 16 || !profile.stack_alignment) return std::nullopt;
  const std::uint32_t alignment = *profile.stack_alignment;
  if (alignment != 1 && alignment != 2 && alignment != 4) return std::nullopt;
  // Rounds up to a multiple of the alignment: 5 bytes at alignment 4 give (5 + 3) / 4 * 4 = 8,
  // hence 3 bytes of padding. A larger profile minimum then replaces the result.
  std::uint32_t slot = (size + alignment - 1) / alignment * alignment;
  if (profile.minimum_stack_slot && *profile.minimum_stack_slot > slot) slot = *profile.minimum_stack_slot;
  if (slot < size) return std::nullopt;
  return std::pair{slot, slot - size};
}

SymbolicValue lea_value(const std::optional<SymbolicAddress>& symbol, PathState& state, const m68k::Operand& operand,
                        std::uint32_t at) {
  // With a symbol the operand is not evaluated, so the state stays untouched.
  if (symbol) return symbolic_address_value(*symbol, at);
  SymbolicValue address = effective_address(state, operand, 4, at);
  address.bytes = 4;
  // Replaces the evidence gathered while the address was formed; only this instruction remains.
  address.evidence = {at};
  return address;
}

SymbolicValue pea_value(const std::optional<SymbolicAddress>& symbol, PathState& state, const m68k::Operand& operand,
                        std::uint32_t at) {
  if (symbol) return symbolic_address_value(*symbol, at);
  if (const auto* o = operand.get<m68k::AbsShort>()) {
    // Narrowing to 16 signed bits first makes bit 15 the sign: $8000 becomes $FFFF8000, $0010
    // stays 16.
    const auto number = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(o->addr)));
    return tracked_value(SymConstant{number}, 4, at);
  }
  return lea_value(std::nullopt, state, operand, at);
}

SymbolicValue value_at_contract_location(const PathState& state, const ValueLocation& location, std::uint8_t bytes,
                                         std::uint32_t at) {
  if (const auto* r = std::get_if<LocationRegister>(&location.where)) {
    // A register is viewed at the caller's width, whereas a stack location below uses the width it
    // carries itself.
    return value_at_width(state.registers[register_index(r->reg)], bytes);
  }
  if (const auto* s = std::get_if<LocationStack>(&location.where)) {
    const auto* sp = std::get_if<SymStackAddress>(&state.registers[kStackPointerIndex].kind);
    std::int64_t entry_offset = 0;
    // The location counts from the callee's entry stack pointer, which lies
    // below the return address that the call pushes.
    if (sp == nullptr || __builtin_add_overflow(sp->offset, std::int64_t{s->offset} - 4, &entry_offset)) {
      return unknown_value(s->bytes);
    }
    // A7 is taken as it stands before the call pushes. With A7 at -8, location offset 4 gives -8 +
    // 4 - 4 = -8, the top of the caller's stack.
    return read_stack_slot(state, entry_offset, s->bytes, at);
  }
  return unknown_value(bytes);
}

}  // namespace zuviz
