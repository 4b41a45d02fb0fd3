/*
 * Follows which of A0 to A6 hold an address in the I/O area as instructions are walked in order,
 * so that an access through a register can be tied to hardware. update_address_registers applies
 * one instruction to the caller's state, and operand_io_address reads that state to give an
 * operand's address. For any one instruction the lookup has to come first, because the update
 * already steps (An)+ and -(An). An empty slot means unknown, and a value that cannot be worked
 * out empties its slot. A7 is not tracked.
 */
#include "vq/annotate/io_tracking.hpp"


#include "instruction_text.hpp"
#include "vq/annotate/window.hpp"
#include "vq/hw/register_access.hpp"
#include "vq/hw/registers.hpp"
#include "vq/m68k/effects.hpp"

namespace vq::annotate {
namespace {

using m68k::DecodedInstruction;
using m68k::MnemonicClass;
using m68k::Operand;
using hw::access_width;
using hw::fold_io_address;

// The value kept for a register: folded, and only inside the I/O area.
std::optional<std::uint32_t> io_value(std::uint64_t value) {
  // The argument is 64 bits wide so that a sum past the top of memory is seen and dropped:
  // 0xFFFFFFFF + 4 does not wrap to 3.
  if (value > 0xFFFFFFFFu) return std::nullopt;
  // Folding comes before the range test, because kIoAreaStart is compared with the folded form.
  const std::uint32_t folded = fold_io_address(static_cast<std::uint32_t>(value));
  if (folded < kIoAreaStart) return std::nullopt;
  return folded;
}

// An immediate as the operation's size gives it.
std::uint32_t sized_immediate(const DecodedInstruction& insn, std::uint32_t raw) {
  if (insn.size.kind != m68k::SizeKind::Integer) return raw;
  switch (insn.size.code) {
    case m68k::InstructionSize::kByte: return 0;
    // The processor sign-extends a word to the full address register, so $8800 becomes 0xFFFF8800.
    // Address registers take no byte operations.
    case m68k::InstructionSize::kWord: return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(raw & 0xFFFFu)));
    default: return raw;
  }
}

bool forgets_everything(const DecodedInstruction& insn) {
  // After an instruction that ends the flow, the next one in the listing is reached from elsewhere
  // with other register contents.
  if (instruction_ends_flow(insn)) return true;
  // A call, a trap or CHK's exception may change any register; a Line-A
  // call hands back its results in A0 to A2 and may change the rest.
  const m68k::FlowKind flow = m68k::flow_of(insn.mnemonic_class);
  return flow == m68k::FlowKind::Call || flow == m68k::FlowKind::Trap || is_system_call(insn) ||
         insn.mnemonic_class == MnemonicClass::Chk;
}

// Steps an (An)+ or -(An) operand; returns the register it stepped.
std::optional<std::uint8_t> step(const Operand& op, std::uint32_t width, AddressRegisterState& state) {
  // Registers above A6 are left alone here and in every other lookup in the state.
  if (const auto* r = op.get<m68k::AddrPostInc>(); r != nullptr && r->reg <= 6) {
    auto& slot = state.regs[r->reg];
    // An unknown register stays unknown, and one that steps out of the I/O area becomes unknown.
    // The register number is returned in either case, so the caller knows its slot has been dealt
    // with.
    slot = slot ? io_value(std::uint64_t{*slot} + width) : std::nullopt;
    return r->reg;
  }
  if (const auto* r = op.get<m68k::AddrPreDec>(); r != nullptr && r->reg <= 6) {
    auto& slot = state.regs[r->reg];
    // The comparison comes first because the unsigned subtraction would wrap below zero.
    slot = slot && *slot >= width ? io_value(*slot - width) : std::nullopt;
    return r->reg;
  }
  return std::nullopt;
}

// Gives the new content of an address register that is the destination. Only immediates, other
// tracked registers and simple addresses can be followed; a value from memory or a data register
// gives nothing.
std::optional<std::uint32_t> destination_value(const DecodedInstruction& insn, const Operand& src,
                                               const std::optional<std::uint32_t>& current,
                                               const AddressRegisterState& state) {
  const auto* imm = src.get<m68k::Immediate>();
  switch (m68k::operation_of(insn)) {
    case m68k::Operation::Move:
      if (const auto* a = src.get<m68k::AddrReg>(); a != nullptr && a->reg <= 6) {
        // A word move would copy only the low half and sign-extend it, so just the long form
        // carries the tracked address over.
        const bool is_long = insn.size.kind == m68k::SizeKind::Integer && insn.size.code == m68k::InstructionSize::kLong;
        return is_long ? state.regs[a->reg] : std::nullopt;
      }
      if (imm != nullptr) return io_value(sized_immediate(insn, imm->value));
      return std::nullopt;
    case m68k::Operation::LoadAddress:
      if (const auto* a = src.get<m68k::AbsShort>()) return io_value(a->addr);
      if (const auto* a = src.get<m68k::AbsLong>()) return io_value(a->addr);
      if (const auto* a = src.get<m68k::AddrInd>(); a != nullptr && a->reg <= 6) return state.regs[a->reg];
      if (const auto* a = src.get<m68k::AddrDisp>(); a != nullptr && a->an <= 6 && state.regs[a->an]) {
        // The signed 64-bit sum handles negative displacements and shows results below zero. With
        // 0xFFFF8800 in the register, 2(An) gives 0xFFFF8802 and -2(An) gives 0xFFFF87FE, which
        // io_value then checks.
        const std::int64_t sum = std::int64_t{*state.regs[a->an]} + a->disp;
        return sum < 0 ? std::nullopt : io_value(static_cast<std::uint64_t>(sum));
      }
      return std::nullopt;
    case m68k::Operation::Add:
    case m68k::Operation::Subtract: {
      if (imm == nullptr || !current) return std::nullopt;
      const bool add = m68k::operation_of(insn) == m68k::Operation::Add;
      // ADDQ and SUBQ give their count as it stands, and SUBQ never goes
      // below zero here.
      if (m68k::class_facts(insn).effect == m68k::EffectKey::Quick) {
        if (add) return io_value(std::uint64_t{*current} + imm->value);
        return imm->value > *current ? std::nullopt : io_value(*current - imm->value);
      }
      // Unlike the quick forms, this relies on 32-bit wrapping: adding a word of -2 to 0xFFFF8802
      // is 0xFFFF8802 + 0xFFFFFFFE, which wraps to 0xFFFF8800. A 64-bit sum would be rejected.
      const std::uint32_t v = sized_immediate(insn, imm->value);
      // Address arithmetic wraps in 32 bits.
      return io_value(add ? *current + v : *current - v);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

void update_address_registers(const DecodedInstruction& insn, AddressRegisterState& state) {
  // Mostly no register is known, and most instructions write none of them.
  if (state.empty() && !writes_tracked_register(insn)) return;
  // Nothing known before such an instruction can be relied on after it, so all slots are emptied,
  // not just those of its operands.
  if (not_modelled(insn) || forgets_everything(insn)) {
    state.reset();
    return;
  }
  const std::uint32_t width = access_width(insn);
  const Operand& first = source_of(insn);
  const Operand& second = destination_of(insn);
  std::optional<std::uint8_t> stepped_first;
  std::optional<std::uint8_t> stepped_second;
  // The first operand is stepped before the second, so when both use the same register the second
  // step starts from the result of the first.
  if (!first.empty()) {
    stepped_first = step(first, width, state);
    if (!second.empty()) stepped_second = step(second, width, state);
  } else if (!second.empty()) {
    stepped_second = step(second, width, state);
  }

  // This follows the stepping so that in MOVEA.L (A0)+,A0 the loaded value replaces the stepped
  // one. An operation that destination_value does not handle leaves the register unknown.
  if (const auto* dst = second.get<m68k::AddrReg>(); dst != nullptr && dst->reg <= 6) {
    auto& slot = state.regs[dst->reg];
    slot = destination_value(insn, first, slot, state);
    return;
  }

  // Forgetting needs a register to forget: mostly none holds a hardware
  // address, and the registers written need not be worked out.
  if (state.empty()) return;
  const auto* s0 = first.empty() ? nullptr : &first;
  const auto* s1 = second.empty() ? nullptr : &second;
  const m68k::RegSet written = m68k::register_use_def(insn.mnemonic_class, s0, s1).first;
  for (std::uint8_t r = 0; r <= 6; ++r) {
    if (!written.contains(m68k::RegSet::a(r))) continue;
    // Stepped registers already hold their new value; resetting them would lose track of a loop
    // that walks through registers with (An)+.
    if (stepped_first == r || stepped_second == r) continue;
    state.regs[r].reset();
  }
}

// The width matters only for -(An), whose access lies that many bytes below the register. Indexed
// operands give nothing.
std::optional<std::uint32_t> operand_io_address(const Operand* op, const AddressRegisterState& state,
                                                std::uint32_t width) {
  if (op == nullptr) return std::nullopt;
  if (const auto* r = op->get<m68k::AddrInd>(); r != nullptr && r->reg <= 6) return state.regs[r->reg];
  if (const auto* r = op->get<m68k::AddrPostInc>(); r != nullptr && r->reg <= 6) return state.regs[r->reg];
  if (const auto* r = op->get<m68k::AddrPreDec>(); r != nullptr && r->reg <= 6) {
    const auto& slot = state.regs[r->reg];
    if (!slot || *slot < width) return std::nullopt;
    return io_value(*slot - width);
  }
  if (const auto* r = op->get<m68k::AddrDisp>(); r != nullptr && r->an <= 6 && state.regs[r->an]) {
    const std::int64_t sum = std::int64_t{*state.regs[r->an]} + r->disp;
    return sum < 0 ? std::nullopt : io_value(static_cast<std::uint64_t>(sum));
  }
  // Absolute addresses are folded but not limited to the I/O area, so vectors and system variables
  // in low memory can be found too.
  if (const auto* a = op->get<m68k::AbsShort>()) return fold_io_address(a->addr);
  if (const auto* a = op->get<m68k::AbsLong>()) return fold_io_address(a->addr);
  return std::nullopt;
}

}  // namespace vq::annotate
