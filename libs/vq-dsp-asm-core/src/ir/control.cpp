/*
 * Lowers jumps, loops, bit operations, control, program and peripheral moves and a few register
 * forms from parsed statements to DspIrInstruction. lower_control_instruction picks a routine by
 * mnemonic class; the routine checks the operand count, lowers the operands through shared helpers
 * and returns the first error it meets. The choice between short, peripheral and long addresses is
 * made here, from the forced size, the value and, for bit targets, the resolver. MOVEP leaves its
 * operands in the instruction's moves, the other forms in its control field.
 */
#include <fmt/format.h>

#include "vq/dsp_asm/ir.hpp"

namespace vq::dsp_asm {

namespace {

using Code = dsp56k::DspReg;
using Loc = DspIrLocation::Kind;

std::unexpected<DspLowerError> bad(std::string detail) {
  return std::unexpected(DspLowerError::bad_operands(std::move(detail)));
}
// Wraps an error again so that it can leave a function whose result type differs from the one that
// failed.
std::unexpected<DspLowerError> fail(const DspLowerError& e) { return std::unexpected(e); }

DspIrInstruction control(DspIrKind kind, DspControlOperands operands) {
  DspIrInstruction ir;
  ir.kind = kind;
  ir.control = std::move(operands);
  return ir;
}

// One operand group at most.
DspLowered<std::span<const DspOperand>> single_group(const DspStmtInstruction& s) {
  // Control instructions have one comma-separated operand list, so a second group is refused. The
  // returned span points into the statement, which must outlive it; no group at all gives an empty
  // span.
  if (s.groups.size() > 1) return bad(fmt::format("{} does not take whitespace-separated operand groups", s.mnemonic));
  if (s.groups.empty()) return std::span<const DspOperand>{};
  return std::span<const DspOperand>(s.groups.front());
}

DspLowered<std::span<const DspOperand>> operands_of(const DspStmtInstruction& s, std::size_t count,
                                                    std::string_view message) {
  auto ops = single_group(s);
  if (!ops) return ops;
  // Callers index the span right after this, so the exact count has to be settled here. The
  // message is the caller's and is used for the count error alone.
  if (ops->size() != count) return bad(std::string(message));
  return ops;
}

// X 0, Y 1, P 2; L and a missing space are the caller's to refuse.
std::optional<DspIrSpace> location_space(DspAsmSpace s) {
  switch (s) {
    case DspAsmSpace::X: return dsp56k::kSpaceX;
    case DspAsmSpace::Y: return dsp56k::kSpaceY;
    // P passes here although loop counts, bit targets and MOVEC operands cannot encode it.
    // space_encodable refuses it for them when the instruction is handed to the encoder.
    case DspAsmSpace::P: return dsp56k::kSpaceP;
    default: return std::nullopt;
  }
}

// Accepts a register of any class that parses; whether it suits the instruction is not decided
// here.
DspLowered<DspReg> any_register(const DspOperandRegister& r) {
  const auto reg = parse_dsp_register(r.name);
  if (!reg) return bad("not a register: " + r.name);
  return *reg;
}

DspLowered<DspIrLocation> register_location(const DspOperandRegister& r) {
  const auto reg = any_register(r);
  if (!reg) return fail(reg.error());
  DspIrLocation out;
  out.kind = Loc::Register;
  out.reg = *reg;
  return out;
}

DspIrLocation memory_location(DspIrSpace space, const DspIrEa& ea) {
  DspIrLocation out;
  out.kind = Loc::Memory;
  out.space = space;
  out.ea = ea;
  return out;
}

DspIrLocation short_location(DspIrSpace space, std::uint32_t address, Loc kind = Loc::AbsShort) {
  DspIrLocation out;
  out.kind = kind;
  out.space = space;
  out.value = address;
  return out;
}

DspIrLocation long_location(DspIrSpace space, std::uint32_t address) {
  return memory_location(space, DspIrEa{DspIrEaMode::AbsLong, 0, address});
}

DspLowered<std::uint32_t> absolute_address(const DspExpr& e, const DspPassResolver& resolver) {
  const auto v = lower_evaluate(e, resolver);
  if (!v) return fail(v.error());
  return check_address(*v);
}

// An X:, Y: or P: operand of a loop count or MOVEC: an effective address, or
// an absolute address that is short when forced (or, for a loop count, when
// it fits six bits unforced) and long otherwise.
DspLowered<DspIrLocation> memory_operand_location(const DspOperandMemory& m, std::string_view no_space,
                                                  bool short_when_small, const DspPassResolver& resolver) {
  // L is refused before the space lookup so that it gets its own message. In the lookup it would
  // be taken for a missing space.
  if (m.space == DspAsmSpace::L) return fail(DspLowerError::unsupported("L: space here"));
  const auto space = location_space(m.space);
  if (!space) return bad(std::string(no_space));
  if (std::holds_alternative<DspEa>(m.target)) {
    const auto ea = lower_effective_address(m.target, m.force, resolver);
    if (!ea) return fail(ea.error());
    return memory_location(*space, *ea);
  }
  const auto address = absolute_address(std::get<DspExpr>(m.target), resolver);
  if (!address) return fail(address.error());
  // A forced short address that fails check_short_address is an error and does not fall back to
  // the long form.
  if (m.force == DspForce::Short) {
    const auto a = check_short_address(*address);
    if (!a) return fail(a.error());
    return short_location(*space, *a);
  }
  // For a loop count, x:$3F is short and x:$40 is long, while a forced long x:$3F stays long.
  // MOVEC passes false for short_when_small, so there an unforced x:$3F is long.
  if (short_when_small && m.force == DspForce::None && *address < 0x40) return short_location(*space, *address);
  return long_location(*space, *address);
}

DspLowered<DspIrLocation> lower_loop_count(const DspOperand& operand, const DspPassResolver& resolver) {
  if (const auto* r = std::get_if<DspOperandRegister>(&operand)) return register_location(*r);
  if (const auto* i = std::get_if<DspOperandImmediate>(&operand)) {
    const auto v = lower_evaluate(i->value, resolver);
    if (!v) return fail(v.error());
    // The count has 12 bits: $FFF (4095) is accepted and 4096 is refused.
    const auto count = check_range(*v, 0xFFF, "loop count");
    if (!count) return fail(count.error());
    DspIrLocation out;
    out.kind = Loc::Immediate;
    out.value = *count;
    return out;
  }
  if (const auto* m = std::get_if<DspOperandMemory>(&operand)) {
    return memory_operand_location(*m, "bad loop count", true, resolver);
  }
  return bad("bad loop count");
}

// True for $FFC0 to $FFFF, the addresses that leave $FFC0 once the low six bits are cleared.
// Callers then keep those six bits: $FFE8 becomes $28.
bool is_peripheral_address(std::uint32_t v) { return (v & ~0x3Fu) == 0xFFC0u; }

DspLowered<DspIrLocation> lower_bit_target(const DspOperand& operand, bool as_jump, const DspPassResolver& resolver) {
  if (const auto* r = std::get_if<DspOperandRegister>(&operand)) return register_location(*r);
  const auto* m = std::get_if<DspOperandMemory>(&operand);
  if (m == nullptr) return bad("bad bit-op target");
  if (m->space == DspAsmSpace::L) return fail(DspLowerError::unsupported("L: space here"));
  const auto space = location_space(m->space);
  if (!space) return bad("bad bit-op target");
  if (std::holds_alternative<DspEa>(m->target)) {
    const auto ea = lower_effective_address(m->target, m->force, resolver);
    if (!ea) return fail(ea.error());
    return memory_location(*space, *ea);
  }
  const auto address = absolute_address(std::get<DspExpr>(m->target), resolver);
  if (!address) return fail(address.error());
  const std::uint32_t v = *address;
  // Bit-test jumps have no long form for the tested address, and a forced short size rules it out
  // as well. An address such as $100, neither below $40 nor peripheral, is therefore an error
  // here.
  if (as_jump || m->force == DspForce::Short) {
    if (is_peripheral_address(v)) return short_location(*space, v & 0x3F, Loc::Peripheral);
    if (v < 0x40) return short_location(*space, v);
    return bad(fmt::format("bit-test-and-jump address ${:X} must be short (<=$3F) or peripheral", v));
  }
  // When the resolver does not allow short forms, an unforced address stays long even if its value
  // would fit. Otherwise the value decides: $28 is short, $FFE8 is peripheral with value $28, and
  // $100 is long.
  if (m->force == DspForce::Long || !resolver.short_ok()) return long_location(*space, v);
  if (is_peripheral_address(v)) return short_location(*space, v & 0x3F, Loc::Peripheral);
  if (v < 0x40) return short_location(*space, v);
  return long_location(*space, v);
}

DspLowered<DspIrInstruction> lower_jump(const DspStmtInstruction& s, DspIrKind kind, DspCondition condition,
                                        bool subroutine, const DspPassResolver& resolver) {
  const auto ops = operands_of(s, 1, fmt::format("{} takes exactly one operand", s.mnemonic));
  if (!ops) return fail(ops.error());
  const DspOperand& operand = (*ops)[0];
  DspIrJump jump{condition, subroutine, DspIrEa{}};
  const DspExpr* absolute = nullptr;
  DspForce force = DspForce::None;
  // A jump target has no memory space, so an X:, Y:, L: or P: operand fails this test and the next
  // and ends as a bad target. Spaceless operands come in two forms, an effective address such as
  // (r0) and an absolute address that can carry a forced size.
  if (const auto* m = std::get_if<DspOperandMemory>(&operand); m != nullptr && m->space == DspAsmSpace::None) {
    if (std::holds_alternative<DspEa>(m->target)) {
      const auto ea = lower_effective_address(m->target, m->force, resolver);
      if (!ea) return fail(ea.error());
      jump.target = *ea;
      return control(kind, jump);
    }
    absolute = &std::get<DspExpr>(m->target);
    force = m->force;
  } else if (const auto* e = std::get_if<DspOperandExpression>(&operand)) {
    // A bare expression carries no size, so force stays None and the long form is chosen below.
    absolute = &e->value;
  } else {
    return bad("bad jump target");
  }
  const auto address = absolute_address(*absolute, resolver);
  if (!address) return fail(address.error());
  // The short form needs both the force and an address that fits 12 bits. An unforced jump to $100
  // is long, and so the size of a plain jump does not depend on the value of its label.
  if (force == DspForce::Short && *address < 0x1000) {
    jump.target = DspIrShortJump{*address};
  } else {
    jump.target = DspIrEa{DspIrEaMode::AbsLong, 0, *address};
  }
  return control(kind, jump);
}

DspLowered<DspIrInstruction> lower_do(const DspStmtInstruction& s, const DspPassResolver& resolver) {
  const auto ops = operands_of(s, 2, "do takes two operands");
  if (!ops) return fail(ops.error());
  const auto count = lower_loop_count((*ops)[0], resolver);
  if (!count) return fail(count.error());
  const auto end = lower_value_operand((*ops)[1], resolver);
  if (!end) return fail(end.error());
  // The source names the address after the loop, while the instruction holds the last address
  // inside it: an end of $105 is stored as $104. An end of 0 has no address before it.
  if (*end == 0) return bad("do loop-end address underflow");
  // Subtracting in unsigned arithmetic avoids signed overflow for the lowest 64-bit value.
  // check_address then judges the reduced address, not the one written in the source.
  const auto last = check_address(static_cast<std::int64_t>(static_cast<std::uint64_t>(*end) - 1));
  if (!last) return fail(last.error());
  return control(DspIrKind::Do, DspIrDo{*count, *last});
}

DspLowered<DspIrInstruction> lower_rep(const DspStmtInstruction& s, const DspPassResolver& resolver) {
  const auto ops = operands_of(s, 1, fmt::format("{} takes exactly one operand", s.mnemonic));
  if (!ops) return fail(ops.error());
  const auto count = lower_loop_count((*ops)[0], resolver);
  if (!count) return fail(count.error());
  return control(DspIrKind::Rep, DspIrRep{*count});
}

DspLowered<DspIrLocation> lower_movec_operand(const DspOperand& operand, const DspPassResolver& resolver) {
  if (const auto* r = std::get_if<DspOperandRegister>(&operand)) return register_location(*r);
  if (const auto* i = std::get_if<DspOperandImmediate>(&operand)) {
    const auto v = lower_evaluate(i->value, resolver);
    if (!v) return fail(v.error());
    DspIrLocation out;
    out.kind = Loc::Immediate;
    // Keeps the low 32 bits of the value, so -1 becomes $FFFFFFFF.
    out.value = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v));
    return out;
  }
  if (const auto* m = std::get_if<DspOperandMemory>(&operand)) {
    return memory_operand_location(*m, "bad movec operand", false, resolver);
  }
  return bad("bad movec operand");
}

// Gives nothing for a register that is not a control register, and also for operands that are not
// registers. lower_movec uses that to find the direction of the move without raising an error.
std::optional<DspReg> control_register_of(const DspOperand& operand) {
  const auto* r = std::get_if<DspOperandRegister>(&operand);
  if (r == nullptr) return std::nullopt;
  const auto reg = parse_dsp_register(r->name);
  if (!reg || !is_dsp_control_register(*reg)) return std::nullopt;
  return reg;
}

// A P: or spaceless memory operand.
const DspOperandMemory* program_memory(const DspOperand& operand) {
  const auto* m = std::get_if<DspOperandMemory>(&operand);
  // A spaceless operand is read as program memory, so (r0) and p:(r0) are treated alike.
  if (m == nullptr || (m->space != DspAsmSpace::P && m->space != DspAsmSpace::None)) return nullptr;
  return m;
}

DspLowered<DspIrInstruction> lower_movem_operands(std::span<const DspOperand> ops, const DspPassResolver& resolver) {
  // Answers with an empty optional and not with an error, so that both operands can be probed in
  // turn.
  const auto known_register = [](const DspOperand& o) -> std::optional<DspReg> {
    const auto* r = std::get_if<DspOperandRegister>(&o);
    if (r == nullptr) return std::nullopt;
    return parse_dsp_register(r->name);
  };
  bool to_memory = true;
  // The first operand is tried first and, if it is a register, makes this a store to memory. With
  // two registers the second one is then taken for the memory operand and refused as not being a
  // P: address. The span must hold two operands, which lower_movem has checked.
  std::optional<DspReg> reg = known_register(ops[0]);
  const DspOperand* memory = &ops[1];
  if (!reg) {
    reg = known_register(ops[1]);
    if (!reg) return bad("movem needs a register operand");
    to_memory = false;
    memory = &ops[0];
  }
  const DspOperandMemory* m = program_memory(*memory);
  if (m == nullptr) return bad("expected a P: effective address");
  const auto ea = lower_effective_address(m->target, m->force, resolver);
  if (!ea) return fail(ea.error());
  return control(DspIrKind::Movem, DspIrMovem{to_memory, *reg, *ea});
}

// MOVEP's peripheral operand: X: or Y: memory at $FFC0-$FFFF.
struct Peripheral {
  DspIrSpace space;
  // The low six bits of the address, which is the offset from $FFC0: $FFE8 is stored as $28.
  std::uint8_t pp;
};

std::optional<Peripheral> peripheral_of(const DspOperand& operand, const DspPassResolver& resolver) {
  const auto* m = std::get_if<DspOperandMemory>(&operand);
  if (m == nullptr || (m->space != DspAsmSpace::X && m->space != DspAsmSpace::Y)) return std::nullopt;
  const auto* target = std::get_if<DspExpr>(&m->target);
  if (target == nullptr) return std::nullopt;
  // An expression without a value makes the operand count as not peripheral and raises no error
  // here, because either operand of MOVEP may be an ordinary one.
  const auto v = dsp_eval_expr(*target, resolver);
  // The test covers all 64 bits, so $1FFE8 does not pass for $FFE8 and a negative value does not
  // match.
  if (!v || (static_cast<std::uint64_t>(*v) & ~std::uint64_t{0x3F}) != 0xFFC0) return std::nullopt;
  return Peripheral{m->space == DspAsmSpace::X ? dsp56k::kSpaceX : dsp56k::kSpaceY,
                    static_cast<std::uint8_t>(*v & 0x3F)};
}

// Operands other than memory cannot carry a forced size and count as unforced.
DspForce force_of(const DspOperand& operand) {
  const auto* m = std::get_if<DspOperandMemory>(&operand);
  return m != nullptr ? m->force : DspForce::None;
}

DspIrInstruction movep(dsp56k::DspMove move) {
  DspIrInstruction ir;
  ir.kind = DspIrKind::Movep;
  // MOVEP has exactly one move, kept in slot 0. Its control field is not set, because the
  // conversion to the encoder's record does not read it for this kind.
  ir.moves[0] = std::move(move);
  ir.move_count = 1;
  return ir;
}

DspLowered<DspIrInstruction> lower_movep(const DspStmtInstruction& s, const DspPassResolver& resolver) {
  const auto ops = operands_of(s, 2, "movep takes two operands");
  if (!ops) return fail(ops.error());
  const auto first = peripheral_of((*ops)[0], resolver);
  const auto second = peripheral_of((*ops)[1], resolver);
  if (!first && !second) return bad("movep requires a peripheral (X:/Y: $FFC0-$FFFF) operand");
  // If both addresses are peripheral, the second takes the peripheral role and the first is
  // lowered as ordinary memory. So a move from x:$FFE0 to x:$FFE1 has $21 as its peripheral
  // address. The roles swap when the first is forced short and the second is not.
  const bool to_peripheral =
      second && !(first && force_of((*ops)[0]) == DspForce::Short && force_of((*ops)[1]) != DspForce::Short);
  // When to_peripheral is false, first is set: either second is empty and the check above has
  // vouched for first, or first was part of the condition.
  const Peripheral p = to_peripheral ? *second : *first;
  const DspOperand& other = to_peripheral ? (*ops)[0] : (*ops)[1];
  // Register moves and peripheral-to-memory moves take the peripheral as an effective address,
  // while the other records take pp directly.
  const dsp56k::DspEa peripheral_ea{dsp56k::DspEaMode::ShortAbsolute, 0, p.pp};
  if (const auto* r = std::get_if<DspOperandRegister>(&other)) {
    (void)r;
    const auto reg = lower_register_operand(other);
    if (!reg) return fail(reg.error());
    return movep(dsp56k::DspMemoryMove{peripheral_ea, *reg, p.space,
                                       to_peripheral ? dsp56k::kToMemory : dsp56k::kToRegister});
  }
  if (const auto* i = std::get_if<DspOperandImmediate>(&other)) {
    // An immediate can just be the source. With it as the other operand, the peripheral must be
    // the destination.
    if (!to_peripheral) return bad("movep cannot read a peripheral into an immediate");
    const auto value = lower_immediate24(i->value, "movep immediate", resolver);
    if (!value) return fail(value.error());
    // The third field tells the sources apart: 0 for an immediate, 1 for memory as in the move
    // further down. With 0, the memory space and effective address are fillers.
    return movep(dsp56k::DspToPeripheralMove{p.pp, p.space, 0, dsp56k::kSpaceX, {}, *value});
  }
  if (const auto* m = std::get_if<DspOperandMemory>(&other)) {
    if (m->space == DspAsmSpace::None) return bad("movep memory operand needs an X:/Y: space");
    // Program memory has a move record of its own and must be taken out before
    // check_parallel_space. The third field of that record is the direction, 1 meaning towards the
    // peripheral.
    if (m->space == DspAsmSpace::P) {
      const auto ea = lower_effective_address(m->target, m->force, resolver);
      if (!ea) return fail(ea.error());
      return movep(dsp56k::DspProgramPeripheralMove{p.pp, p.space, static_cast<std::uint8_t>(to_peripheral ? 1 : 0),
                                                    dsp_ir_ea_to_encoder(*ea)});
    }
    const auto space = check_parallel_space(m->space);
    if (!space) return fail(space.error());
    const auto ea = lower_effective_address(m->target, m->force, resolver);
    if (!ea) return fail(ea.error());
    if (to_peripheral) {
      return movep(dsp56k::DspToPeripheralMove{p.pp, p.space, 1, *space, dsp_ir_ea_to_encoder(*ea), 0});
    }
    return movep(dsp56k::DspPeripheralToMemoryMove{p.space, peripheral_ea, *space, dsp_ir_ea_to_encoder(*ea)});
  }
  return bad("bad movep operand");
}

DspLowered<std::uint8_t> bit_number(const DspOperand& operand, const DspPassResolver& resolver) {
  const auto v = lower_value_operand(operand, resolver);
  if (!v) return fail(v.error());
  // Bits are numbered 0 to $17 (23), as the DSP's words are 24 bits wide. The check also makes the
  // cast to eight bits below lossless.
  const auto bit = check_range(*v, 0x17, "bit number");
  if (!bit) return fail(bit.error());
  return static_cast<std::uint8_t>(*bit);
}

DspLowered<DspIrInstruction> lower_bit(const DspStmtInstruction& s, DspIrKind kind, const DspPassResolver& resolver) {
  const auto ops = operands_of(s, 2, fmt::format("{} takes two operands", s.mnemonic));
  if (!ops) return fail(ops.error());
  const auto bit = bit_number((*ops)[0], resolver);
  if (!bit) return fail(bit.error());
  // Passing false allows the long form, so an unforced target such as x:$100 is accepted here.
  const auto target = lower_bit_target((*ops)[1], false, resolver);
  if (!target) return fail(target.error());
  return control(kind, DspIrBit{*bit, *target});
}

DspLowered<DspIrInstruction> lower_bit_jump(const DspStmtInstruction& s, DspIrKind kind,
                                            const DspPassResolver& resolver) {
  const auto ops = operands_of(s, 3, fmt::format("{} takes three operands", s.mnemonic));
  if (!ops) return fail(ops.error());
  const auto bit = bit_number((*ops)[0], resolver);
  if (!bit) return fail(bit.error());
  // Passing true limits the tested address to the short and peripheral forms; a long one is an
  // error.
  const auto target = lower_bit_target((*ops)[1], true, resolver);
  if (!target) return fail(target.error());
  const auto v = lower_value_operand((*ops)[2], resolver);
  if (!v) return fail(v.error());
  // The jump address gets no short form, in contrast to the tested address: it is range-checked
  // and stored whole.
  const auto address = check_address(*v);
  if (!address) return fail(address.error());
  return control(kind, DspIrBitJump{*bit, *target, *address});
}

}  // namespace

// Reads ops[0] and ops[1] without counting them, so a caller must have checked for two operands,
// as lower_control_instruction does. The immediate is held to 0-$FF before it is cut to eight
// bits.
DspLowered<DspIrInstruction> lower_immediate_control(std::span<const DspOperand> ops, DspIrKind kind,
                                                     const DspPassResolver& resolver) {
  const auto value = lower_value_operand(ops[0], resolver);
  if (!value) return fail(value.error());
  const auto immediate = check_range(*value, 0xFF, "immediate");
  if (!immediate) return fail(immediate.error());
  const auto reg = lower_control_register(ops[1]);
  if (!reg) return fail(reg.error());
  return control(kind, DspIrImmediateControl{static_cast<std::uint8_t>(*immediate), *reg});
}

bool is_dsp_control_register(DspReg reg) {
  const auto c = static_cast<std::uint8_t>(reg.code);
  // Depends on the order of the register codes: whatever lies from SR to LC counts as a control
  // register, so a new code placed between them would join the group. Mn lies outside that run and
  // is tested by itself.
  return reg.code == Code::Mn || (c >= static_cast<std::uint8_t>(Code::SR) && c <= static_cast<std::uint8_t>(Code::LC));
}

DspLowered<DspIrInstruction> lower_movec(const DspStmtInstruction& s, const DspPassResolver& resolver) {
  const auto ops = operands_of(s, 2, "movec takes two operands");
  if (!ops) return fail(ops.error());
  bool to_control = false;
  // A control register in first place is the source, so to_control stays false. If both operands
  // are control registers, the first fills the control field and the second is lowered as a plain
  // register operand.
  std::optional<DspReg> ctrl = control_register_of((*ops)[0]);
  const DspOperand* other = &(*ops)[1];
  if (!ctrl) {
    const auto second = lower_register_operand((*ops)[1]);
    // A second operand that does not lower to a register gets the MOVEC message, and the error of
    // lower_register_operand is dropped.
    if (!second || !is_dsp_control_register(*second)) return bad("movec needs a control register operand");
    ctrl = *second;
    to_control = true;
    other = &(*ops)[0];
  }
  const auto operand = lower_movec_operand(*other, resolver);
  if (!operand) return fail(operand.error());
  return control(DspIrKind::Movec, DspIrMovec{to_control, *ctrl, *operand});
}

DspLowered<DspIrInstruction> lower_movem(const DspStmtInstruction& s, const DspPassResolver& resolver) {
  const auto ops = operands_of(s, 2, "movem takes two operands");
  if (!ops) return fail(ops.error());
  return lower_movem_operands(*ops, resolver);
}

DspLowered<DspIrInstruction> lower_control_instruction(const DspStmtInstruction& s, DspMnemonicClass cls,
                                                       const DspPassResolver& resolver) {
  // Conditional jumps are told apart by the class, and cls.id is not read for them. The condition
  // and the subroutine flag come from the mnemonic.
  if (cls.kind == DspMnemonicClass::Kind::Jump) {
    return lower_jump(s, cls.subroutine ? DspIrKind::Jscc : DspIrKind::Jcc, cls.condition, cls.subroutine, resolver);
  }
  const DspIrKind kind = cls.id;
  // Kinds numbered up to Illegal are the instructions without operands. The enum order matters: a
  // kind inserted before Illegal would have its operands refused.
  if (static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(DspIrKind::Illegal)) {
    const auto ops = single_group(s);
    if (!ops) return fail(ops.error());
    if (!ops->empty()) return bad(fmt::format("{} takes no operands", s.mnemonic));
    return control(kind, DspIrNoOperands{});
  }
  switch (kind) {
    // jmp and jsr are unconditional, but DspIrJump has a condition field to fill, so a fixed LE
    // goes in. The kind is what marks them as unconditional.
    case DspIrKind::Jmp: return lower_jump(s, kind, DspCondition::LE, false, resolver);
    case DspIrKind::Jsr: return lower_jump(s, kind, DspCondition::LE, true, resolver);
    case DspIrKind::Do: return lower_do(s, resolver);
    case DspIrKind::Rep: return lower_rep(s, resolver);
    case DspIrKind::Movec: return lower_movec(s, resolver);
    case DspIrKind::Movem: return lower_movem(s, resolver);
    case DspIrKind::Movep: return lower_movep(s, resolver);
    case DspIrKind::Lua: {
      const auto ops = operands_of(s, 2, "lua takes two operands");
      if (!ops) return fail(ops.error());
      // The effective address comes first and the destination register second, and errors are
      // reported in that order.
      const auto ea = lower_ea_operand((*ops)[0], resolver);
      if (!ea) return fail(ea.error());
      const auto reg = lower_register_operand((*ops)[1]);
      if (!reg) return fail(reg.error());
      return control(kind, DspIrLua{*ea, *reg});
    }
    case DspIrKind::Andi:
    case DspIrKind::Ori: {
      const auto ops = operands_of(s, 2, fmt::format("{} takes two operands", s.mnemonic));
      if (!ops) return fail(ops.error());
      return lower_immediate_control(*ops, kind, resolver);
    }
    case DspIrKind::Div:
    case DspIrKind::Norm: {
      const auto ops = operands_of(s, 2, fmt::format("{} takes two operands", s.mnemonic));
      if (!ops) return fail(ops.error());
      const auto source = lower_register_operand((*ops)[0]);
      if (!source) return fail(source.error());
      const auto destination = lower_register_operand((*ops)[1]);
      if (!destination) return fail(destination.error());
      return control(kind, DspIrRegisterPair{*source, *destination});
    }
    case DspIrKind::Bclr:
    case DspIrKind::Bset:
    case DspIrKind::Btst:
    case DspIrKind::Bchg: return lower_bit(s, kind, resolver);
    case DspIrKind::Jclr:
    case DspIrKind::Jset:
    case DspIrKind::Jsclr:
    case DspIrKind::Jsset: return lower_bit_jump(s, kind, resolver);
    // A kind without a case above is reported to the user as an unknown mnemonic, so a new control
    // instruction needs its own case here.
    default: return fail(DspLowerError::unknown_mnemonic(s.mnemonic));
  }
}

}  // namespace vq::dsp_asm
