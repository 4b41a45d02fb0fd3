/*
 * Steps a path state through one 68k instruction and appends what the step reveals to the
 * routine's flow. The pending comparison is handled first: a condition consumes it, an instruction
 * that changes the codes discards it, and a compare builds a new one. Then a call site recorded at
 * the address diverts control to the call step, and the rest goes to an evaluator chosen by effect
 * and operation, with a fallback that knows only which registers and memory are touched. Whatever
 * cannot be followed turns into unknown values, a dropped stack or an incomplete flow, so a
 * tracked value must not outlive a write that might have changed it. Instructions must be fed in
 * path order, because each one reads the state the previous one left.
 */
#include "cview/c_flow_eval.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <utility>

#include "cview/c_flow_calls.hpp"
#include "cview/c_flow_helpers.hpp"
#include "cview/c_flow_operands.hpp"
#include "cview/c_flow_values.hpp"
#include "vq/m68k/effects.hpp"
#include "vq/m68k/forms.hpp"
#include "vq/tos/os_calls.hpp"

namespace zuviz {

// Sizes not singled out here, such as a longword, a single-precision float or an instruction
// without a size, count as 4 bytes.
std::uint8_t operation_width(vq::m68k::InstructionSize size) {
  using vq::m68k::InstructionSize;
  using vq::m68k::SizeKind;
  if (size.kind == SizeKind::Integer) {
    if (size.code == InstructionSize::kByte) return 1;
    if (size.code == InstructionSize::kWord) return 2;
    return 4;
  }
  if (size.kind == SizeKind::Float) {
    if (size.code == InstructionSize::kDouble) return 8;
    if (size.code == InstructionSize::kExtended || size.code == InstructionSize::kPacked) return 12;
  }
  return 4;
}

namespace {

namespace m68k = vq::m68k;
using m68k::EffectKey;
using m68k::FlowKind;
using m68k::Operation;

SymbolicValue eval_unknown(std::uint8_t bytes) { return SymbolicValue{SymUnknown{}, bytes, {}}; }

constexpr Register kStackPointer{RegisterBank::Address, 7};

bool is_register_operand(const m68k::Operand& op) {
  return op.is<m68k::DataReg>() || op.is<m68k::AddrReg>() || op.is<m68k::FpReg>();
}

bool is_address_register(const m68k::Operand& op) { return op.is<m68k::AddrReg>(); }

// Reading or writing through these operands also moves the address register, so evaluating one
// twice on the same state would move it twice.
bool is_stepping(const m68k::Operand& op) { return op.is<m68k::AddrPostInc>() || op.is<m68k::AddrPreDec>(); }

const m68k::Operand* present(const m68k::Operand& op) { return op.empty() ? nullptr : &op; }

void lose_the_stack(PathState& state) {
  state.stack.clear();
  state.stack_unknown = true;
}

std::optional<SymbolicAddress> reference(const std::optional<OperandReference>& r) {
  if (!r) return std::nullopt;
  return symbolic_address_of(*r);
}

// A single-precision comparison passes along with the integer ones, but double, extended and
// packed comparisons do not and leave no pending comparison behind.
bool integer_size(m68k::InstructionSize size) {
  return size.kind != m68k::SizeKind::Float || size.code == m68k::InstructionSize::kSingle;
}

// The pending comparison survives the branches and jumps, and the
// instructions whose effects the table gives without the condition codes;
// a call's routine sets them as it likes.
bool keeps_condition_codes(const m68k::DecodedInstruction& insn) {
  const m68k::ClassFacts& facts = m68k::class_facts(insn.mnemonic_class);
  if (facts.flow == FlowKind::Branch || facts.flow == FlowKind::Jump) return true;
  switch (facts.effect) {
    case EffectKey::Movea: case EffectKey::Movem: case EffectKey::Lea: case EffectKey::Pea:
    case EffectKey::Exchange: case EffectKey::Frame: case EffectKey::AddressArith: case EffectKey::Nothing:
    case EffectKey::Set: case EffectKey::Return:
      return true;
    // With an address register as destination, MOVE and the quick arithmetic leave the codes
    // alone. After TST D0 an ADDQ #4,A7 may therefore stand before the BEQ without breaking the
    // pair.
    case EffectKey::Move: case EffectKey::Quick:
      return is_address_register(insn.operands[1]);
    default:
      return false;
  }
}

// What a condition says about the two compared operands. `is_signed` is empty for equality, where
// signedness makes no difference.
struct Relation {
  BranchRelation relation;
  std::optional<bool> is_signed;
};

// The relation a condition field names, when the pending comparison makes
// it meaningful.
std::optional<Relation> condition_relation(std::uint8_t condition, const PendingCompare& compare) {
  // After a comparison marked `equality_only` just the two equality conditions have a meaning; the
  // ordered ones give no relation and thus no decision.
  const bool ordered = !compare.equality_only;
  switch (condition) {
    case 7: return Relation{BranchRelation::Equal, std::nullopt};
    case 6: return Relation{BranchRelation::NotEqual, std::nullopt};
    case 2: if (ordered) return Relation{BranchRelation::Greater, false}; break;
    case 3: if (ordered) return Relation{BranchRelation::LessEqual, false}; break;
    case 4: if (ordered) return Relation{BranchRelation::GreaterEqual, false}; break;
    case 5: if (ordered) return Relation{BranchRelation::Less, false}; break;
    case 14: if (ordered) return Relation{BranchRelation::Greater, true}; break;
    case 15: if (ordered) return Relation{BranchRelation::LessEqual, true}; break;
    case 12: if (ordered) return Relation{BranchRelation::GreaterEqual, true}; break;
    case 13: if (ordered) return Relation{BranchRelation::Less, true}; break;
    // Conditions 10 and 11 look at the sign flag alone. Against zero that equals a signed
    // comparison, but after comparing two operands the subtraction may overflow and the sign then
    // says nothing reliable about their order.
    case 10: if (ordered && compare.zero_test) return Relation{BranchRelation::GreaterEqual, true}; break;
    case 11: if (ordered && compare.zero_test) return Relation{BranchRelation::Less, true}; break;
    default: break;
  }
  return std::nullopt;
}

// The value of a compared operand: the symbol it is relocated against when
// it has one, else what the operand reads.
SymbolicValue compared_value(PathState& state, const m68k::Operand& op, const std::optional<SymbolicAddress>& symbol,
                             std::uint8_t w, std::uint32_t at) {
  if (symbol) {
    // For an immediate the relocated address is itself the operand; for the other forms it names
    // the memory that is read, so the value is a dereference of it.
    SymbolicValue address = symbolic_address_value(*symbol, at);
    if (op.is<m68k::Immediate>()) return value_at_width(address, w);
    return tracked_value(SymDereference{std::move(address)}, w, at);
  }
  return read_operand(state, op, w, at);
}

void build_comparison(const m68k::DecodedInstruction& insn, PathState& state, std::uint8_t w,
                      const FlowEvalContext& context) {
  const std::uint32_t at = insn.address;
  const m68k::Operand* src = present(insn.operands[0]);
  const m68k::Operand* dst = present(insn.operands[1]);
  const OperandReferences* symbols = context.operand_symbols;
  const std::optional<SymbolicAddress> source = symbols ? reference(symbols->operand0) : std::nullopt;
  const std::optional<SymbolicAddress> destination = symbols ? reference(symbols->operand1) : std::nullopt;
  // The reads must change nothing: stepping operands read on a copy.
  std::optional<PathState> copy;
  // On the copy the second read still sees the step of the first, as CMPM (A0)+,(A0)+ requires.
  // The real state must stay as it is, because evaluate() goes on to evaluate the same instruction
  // on it.
  if ((src && is_stepping(*src)) || (dst && is_stepping(*dst))) copy = state;
  PathState& view = copy ? *copy : state;
  // TST compares its one operand with zero.
  if (dst == nullptr) {
    if (src == nullptr) return;
    // With one operand there is no doubt which one a symbol belongs to, so a reference filed under
    // the second position serves as well.
    SymbolicValue left = compared_value(view, *src, source ? source : destination, w, at);
    state.compare = PendingCompare{std::move(left), tracked_value(SymConstant{0}, w, at), at, true, false, w};
    return;
  }
  if (src == nullptr || dst == nullptr) return;
  SymbolicValue right = compared_value(view, *src, source, w, at);
  // The 68k compares destination with source, so CMP D1,D0 followed by BGT asks whether D0 > D1.
  // The destination therefore becomes the left side, although the source is read first.
  SymbolicValue left = compared_value(view, *dst, destination, w, at);
  state.compare = PendingCompare{std::move(left), std::move(right), at, false, false, w};
}

// What the operand reads, without applying a post-increment or
// pre-decrement to the state.
SymbolicValue peek_operand(const PathState& state, const m68k::Operand& op, std::uint8_t w, std::uint32_t at) {
  PathState copy = state;
  return read_operand(copy, op, w, at);
}

std::optional<std::int64_t> stack_offset_of(const SymbolicValue& value) {
  if (const auto* s = std::get_if<SymStackAddress>(&value.kind)) return s->offset;
  return std::nullopt;
}

// Notes accesses through (An) and d16(An) whose base is A5 to A7 and holds a known stack address.
// With A6 at entry-4, as LINK leaves it, 8(A6) gives entry offset -4 + 8 = 4, the first stack
// argument. It must run before the instruction is evaluated, while the base registers still have
// their old values.
void record_frame_accesses(const m68k::DecodedInstruction& insn, const PathState& state, std::uint8_t w,
                           bool writes_memory, RoutineFlow& flow) {
  const std::uint32_t at = insn.address;
  const Operation operation = m68k::operation_of(insn);
  const m68k::Operand& src = insn.operands[0];
  const m68k::Operand& dst = insn.operands[1];
  const bool lea_into_sp = operation == Operation::LoadAddress && dst.is<m68k::AddrReg>() &&
                           dst.get<m68k::AddrReg>()->reg == 7 && src.is<m68k::AddrDisp>() &&
                           src.get<m68k::AddrDisp>()->an == 7;
  const bool address_only = operation == Operation::LoadAddress || operation == Operation::PushAddress;
  for (int slot = 0; slot < 2; ++slot) {
    const m68k::Operand& op = insn.operands[static_cast<std::size_t>(slot)];
    // LEA d16(A7),A7 moves the stack pointer and touches no slot, so its source is not an access.
    // A negative displacement is recorded as a reservation further down.
    if (slot == 0 && lea_into_sp) continue;
    std::uint8_t reg = 0;
    std::int32_t disp = 0;
    if (const auto* o = op.get<m68k::AddrInd>()) {
      reg = o->reg;
    } else if (const auto* od = op.get<m68k::AddrDisp>()) {
      reg = od->an;
      disp = od->disp;
    } else {
      continue;
    }
    if (reg < 5) continue;
    const Register base{RegisterBank::Address, reg};
    const auto offset = stack_offset_of(state.registers[register_index(base)]);
    if (!offset) continue;
    std::int64_t entry = 0;
    std::optional<std::int64_t> entry_offset;
    if (!__builtin_add_overflow(*offset, std::int64_t{disp}, &entry)) entry_offset = entry;
    const bool stores = m68k::class_facts(insn.mnemonic_class).effect == EffectKey::Set || writes_memory;
    // With two operands only the second can be the written one. An instruction with a single
    // operand, such as CLR or a set instruction, keeps its target in slot 0 and has an empty
    // second operand.
    const bool write = slot == 1 ? stores : stores && dst.empty();
    flow.frames.push_back(FrameAccess{at, base, disp, entry_offset, w, write, address_only});
  }
  // Reserving room counts as setting up the frame only while the stack pointer is still at its
  // entry value; later subtractions are usually pushes or scratch space.
  const bool sp_at_entry = stack_offset_of(state.registers[kStackPointerIndex]) == 0;
  if (!sp_at_entry) return;
  if (operation == Operation::Subtract && dst.is<m68k::AddrReg>() && dst.get<m68k::AddrReg>()->reg == 7 && !src.empty()) {
    // The amount is peeked because the real evaluation of the source is still to come.
    SymbolicValue amount = peek_operand(state, src, w, at);
    // A word-sized subtraction from an address register subtracts the
    // sign-extended word.
    if (const auto* c = std::get_if<SymConstant>(&amount.kind)) {
      std::uint32_t bytes = c->value;
      if (w == 2) bytes = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(bytes)));
      if (bytes != 0) flow.frames.push_back(FrameAccess{at, kStackPointer, std::nullopt, std::nullopt, bytes, false, false});
    }
  } else if (lea_into_sp && src.get<m68k::AddrDisp>()->disp < 0) {
    // LEA -20(A7),A7 reserves 20 bytes. The displacement is widened before it is negated.
    const auto bytes = static_cast<std::uint32_t>(-std::int32_t{src.get<m68k::AddrDisp>()->disp});
    flow.frames.push_back(FrameAccess{at, kStackPointer, std::nullopt, std::nullopt, bytes, false, false});
  }
}

void eval_link(const m68k::DecodedInstruction& insn, PathState& state, RoutineFlow& flow) {
  const std::uint32_t at = insn.address;
  const auto* an = insn.operands[0].get<m68k::AddrReg>();
  const auto* imm = insn.operands[1].get<m68k::Immediate>();
  if (an == nullptr || imm == nullptr) return;
  const bool long_form = insn.size == m68k::InstructionSize::longword();
  const std::int64_t d = long_form ? std::int64_t{static_cast<std::int32_t>(imm->value)}
                                   : std::int64_t{static_cast<std::int16_t>(imm->value & 0xFFFFu)};
  // LINK A6,#-16 reserves 16 bytes. A positive displacement reserves none and is recorded as 0,
  // and the negated lowest 32-bit value is held at 0x7FFFFFFF.
  const std::int64_t n = std::min<std::int64_t>(-d, 0x7FFFFFFF);
  const Register frame{RegisterBank::Address, an->reg};
  flow.frames.push_back(
      FrameAccess{at, frame, std::nullopt, std::nullopt, static_cast<std::uint32_t>(std::max<std::int64_t>(n, 0)), false, false});
  // The old frame register is saved before it is overwritten. From an entry stack pointer of 0,
  // LINK A6,#-16 stores it at -4, sets A6 to -4 and leaves the stack pointer at -20.
  SymbolicValue saved = state.registers[register_index(frame)];
  adjust_stack_pointer(state, -4, at);
  if (const auto o = stack_offset_of(state.registers[kStackPointerIndex])) {
    write_stack_slot(state, *o, std::move(saved));
    set_register(state, RegisterBank::Address, an->reg, tracked_value(SymStackAddress{*o}, 4, at));
  } else {
    // With an untracked stack pointer there is no slot to save into, and the frame register
    // becomes unknown too.
    set_register(state, RegisterBank::Address, an->reg, eval_unknown(4));
  }
  adjust_stack_pointer(state, d, at);
}

void eval_unlk(const m68k::DecodedInstruction& insn, PathState& state) {
  const std::uint32_t at = insn.address;
  const auto* an = insn.operands[0].get<m68k::AddrReg>();
  if (an == nullptr) return;
  // Undoes LINK: with the frame register at -4, the saved register is read back from slot -4 and
  // the stack pointer returns to 0. If the frame register holds no stack address, neither result
  // can be known.
  const auto o = stack_offset_of(state.registers[register_index(Register{RegisterBank::Address, an->reg})]);
  std::int64_t above = 0;
  if (!o || __builtin_add_overflow(*o, 4, &above)) {
    state.registers[kStackPointerIndex] = eval_unknown(4);
    set_register(state, RegisterBank::Address, an->reg, eval_unknown(4));
    return;
  }
  SymbolicValue caller_frame = read_stack_slot(state, *o, 4, at);
  state.registers[kStackPointerIndex] = tracked_value(SymStackAddress{above}, 4, at);
  set_register(state, RegisterBank::Address, an->reg, std::move(caller_frame));
}

// Widens a constant to 32 bits: 0xFF from 1 byte becomes 0xFFFFFFFF and 0x7FFF from 2 bytes stays
// 0x7FFF. Other widths return the value unchanged.
std::uint32_t sign_extend(std::uint32_t value, std::uint8_t from_bytes) {
  if (from_bytes == 1) return static_cast<std::uint32_t>(std::int32_t{static_cast<std::int8_t>(value & 0xFFu)});
  if (from_bytes == 2) return static_cast<std::uint32_t>(std::int32_t{static_cast<std::int16_t>(value & 0xFFFFu)});
  return value;
}

// Covers the push -(A7) as well as plain stores to (A7) and d16(A7), since a routine may reserve
// room first and save its registers into it afterwards.
bool pushes_register_to_stack(const m68k::Operand& dst) {
  if (const auto* o = dst.get<m68k::AddrInd>()) return o->reg == 7;
  if (const auto* o = dst.get<m68k::AddrPreDec>()) return o->reg == 7;
  if (const auto* o = dst.get<m68k::AddrDisp>()) return o->an == 7;
  return false;
}

bool is_same_register(const m68k::Operand& op, Register reg) {
  if (const auto* r = op.get<m68k::DataReg>()) return reg == Register{RegisterBank::Data, r->reg};
  if (const auto* r = op.get<m68k::AddrReg>()) return reg == Register{RegisterBank::Address, r->reg};
  if (const auto* r = op.get<m68k::FpReg>()) return reg == Register{RegisterBank::Float, r->reg};
  return false;
}

void eval_move(const m68k::DecodedInstruction& insn, PathState& state, std::uint8_t w, RoutineFlow& flow,
               const FlowEvalContext& context) {
  const std::uint32_t at = insn.address;
  const m68k::Operand& src = insn.operands[0];
  const m68k::Operand& dst = insn.operands[1];
  if (src.empty() || dst.empty()) return;
  const OperandReferences* symbols = context.operand_symbols;
  SymbolicValue v;
  // A symbol reference takes precedence over the operand's own number, as that number may still be
  // subject to relocation.
  if (symbols != nullptr && symbols->operand0) {
    SymbolicValue address = symbolic_address_value(symbolic_address_of(*symbols->operand0), at);
    v = src.is<m68k::Immediate>() ? value_at_width(address, w) : tracked_value(SymDereference{std::move(address)}, w, at);
  } else {
    v = read_operand(state, src, w, at);
  }
  const auto* entry = std::get_if<SymEntryRegister>(&v.kind);
  // A register saved on the stack, or restored into itself, is no input.
  if (entry == nullptr || (!pushes_register_to_stack(dst) && !is_same_register(dst, entry->reg))) {
    record_inputs(v, at, flow.inputs);
  }
  const EffectKey effect = m68k::class_facts(insn.mnemonic_class).effect;
  if (effect == EffectKey::Moveq) {
    // MOVEQ carries 8 bits but fills the whole register, so 0xFE becomes 0xFFFFFFFE, or -2.
    if (const auto* c = std::get_if<SymConstant>(&v.kind)) v = tracked_value(SymConstant{sign_extend(c->value, 1)}, 4, at);
  } else if (effect == EffectKey::Movea && w == 2) {
    if (const auto* c = std::get_if<SymConstant>(&v.kind)) {
      v = tracked_value(SymConstant{sign_extend(c->value, 2)}, 4, at);
    } else {
      // A value that is not constant keeps its description and is only marked 4 bytes wide; the
      // sign extension itself is not expressed.
      v.bytes = 4;
      v = add_evidence(std::move(v), at);
    }
  }
  // MOVE sets the codes from the moved value, so a following BEQ tests it against zero. MOVEA
  // leaves the codes alone, and a constant has a fixed outcome, so neither starts a comparison
  // here.
  const bool sets_codes = effect != EffectKey::Moveq && effect != EffectKey::Movea &&
                          !src.is<m68k::Immediate>() && !is_address_register(dst) &&
                          !std::holds_alternative<SymConstant>(v.kind);
  std::optional<SymbolicValue> tested;
  // Copied now, because the value is moved away by the write below.
  if (sets_codes) tested = v;
  // A destination known by symbol is recorded as an exact write of the value's width, without
  // going through the operand's address. The tracked slots are dropped along with it.
  if (symbols != nullptr && symbols->operand1) {
    const std::uint8_t bytes = v.bytes;
    flow.writes.push_back(MemoryWrite{at, symbolic_address_value(symbolic_address_of(*symbols->operand1), at), bytes,
                                      std::nullopt, true, std::move(v), std::nullopt});
    lose_the_stack(state);
  } else {
    write_operand(state, dst, std::move(v), at, flow);
  }
  if (tested) state.compare = PendingCompare{std::move(*tested), tracked_value(SymConstant{0}, w, at), at, true, false, w};
}

void eval_movem(const m68k::DecodedInstruction& insn, PathState& state, RoutineFlow& flow) {
  const std::uint32_t at = insn.address;
  const m68k::Operand& src = insn.operands[0];
  const m68k::Operand& dst = insn.operands[1];
  const bool to_memory = src.is<m68k::RegList>();
  const auto* list = to_memory ? src.get<m68k::RegList>() : dst.get<m68k::RegList>();
  if (list == nullptr) return;
  const m68k::Operand& memory = to_memory ? dst : src;
  const std::uint8_t s = insn.size == m68k::InstructionSize::word() ? 2 : 4;
  // MOVEM.L D2-D4/A2,-(A7) has 4 registers of 4 bytes, a span of 16. From stack offset 0 the base
  // becomes -16, with D2 at -16, D3 at -12, D4 at -8 and A2 at -4.
  const auto k = static_cast<std::int64_t>(std::popcount(list->mask));
  const std::int64_t span = k * s;
  const auto listed = [&](auto&& visit) {
    std::int64_t n = 0;
    // Bit 0 of the mask is D0 and bit 15 is A7, the same order as the state's register array. The
    // second argument counts only the listed registers and so gives the place in memory.
    for (std::size_t i = 0; i < 16; ++i) {
      if ((list->mask >> i) & 1u) visit(i, n++);
    }
  };
  const auto store_from = [&](std::int64_t base) {
    listed([&](std::size_t i, std::int64_t n) {
      write_stack_slot(state, base + n * s, value_at_width(state.registers[i], s));
    });
  };
  const auto registers_unknown = [&] { listed([&](std::size_t i, std::int64_t) { state.registers[i] = eval_unknown(4); }); };
  const auto step_register = [&](std::uint8_t reg, bool subtract) {
    SymbolicValue& an = state.registers[register_index(Register{RegisterBank::Address, reg})];
    an = add_or_subtract_values(std::move(an), tracked_value(SymConstant{static_cast<std::uint32_t>(span)}, 4, at),
                                subtract, 4, at);
  };
  // The stack offset that d16(An) designates, when An holds a stack address.
  const auto displaced = [&](const m68k::AddrDisp& o) -> std::optional<std::int64_t> {
    const auto base = stack_offset_of(state.registers[register_index(Register{RegisterBank::Address, o.an})]);
    std::int64_t at_offset = 0;
    if (!base || __builtin_add_overflow(*base, std::int64_t{o.disp}, &at_offset)) return std::nullopt;
    return at_offset;
  };
  if (to_memory) {
    if (const auto* o = memory.get<m68k::AddrPreDec>()) {
      if (o->reg == 7) {
        adjust_stack_pointer(state, -span, at);
        // The stack pointer has already moved down, so the lowest listed register goes to the new
        // top. If the pointer is unknown nothing is stored.
        if (const auto base = stack_offset_of(state.registers[kStackPointerIndex])) store_from(*base);
      } else {
        step_register(o->reg, true);
        // The other address registers are stepped but their target is not followed, and as they
        // may point into the stack the tracked slots are dropped.
        lose_the_stack(state);
      }
    } else if (const auto* od = memory.get<m68k::AddrDisp>()) {
      if (const auto base = displaced(*od)) {
        store_from(*base);
      } else {
        lose_the_stack(state);
      }
    } else {
      lose_the_stack(state);
    }
    return;
  }
  // `observed` separates a use from a restore. Popping saved registers through (A7)+ must not turn
  // them into inputs of the routine, whereas a load from d16(An) does read its slots as inputs.
  const auto load_from = [&](std::int64_t base, bool observed) {
    listed([&](std::size_t i, std::int64_t n) {
      // A word-sized MOVEM sign-extends each word into a full register, which is not followed, so
      // those registers become unknown.
      SymbolicValue v = s == 4 ? read_stack_slot(state, base + n * s, 4, at) : eval_unknown(4);
      if (observed) {
        v = add_evidence(std::move(v), at);
        record_inputs(v, at, flow.inputs);
      }
      state.registers[i] = std::move(v);
    });
  };
  if (const auto* o = memory.get<m68k::AddrPostInc>()) {
    if (o->reg == 7) {
      if (const auto base = stack_offset_of(state.registers[kStackPointerIndex])) {
        load_from(*base, false);
        adjust_stack_pointer(state, span, at);
      } else {
        registers_unknown();
      }
    } else {
      // The listed registers are lost, but the pointer's own step is still known: it advances by
      // the whole span.
      registers_unknown();
      step_register(o->reg, false);
    }
  } else if (const auto* od = memory.get<m68k::AddrDisp>()) {
    if (const auto base = displaced(*od)) {
      load_from(*base, true);
    } else {
      registers_unknown();
    }
  } else {
    registers_unknown();
  }
}

void eval_add_subtract(const m68k::DecodedInstruction& insn, PathState& state, std::uint8_t w, RoutineFlow& flow) {
  const std::uint32_t at = insn.address;
  const m68k::Operand& src = insn.operands[0];
  const m68k::Operand& dst = insn.operands[1];
  if (src.empty() || dst.empty()) return;
  const bool to_address = is_address_register(dst);
  // An address register is changed in all 32 bits even by a word-sized instruction, so the
  // operation is 4 bytes wide there.
  const std::uint8_t op_width = to_address ? 4 : w;
  SymbolicValue s = read_operand(state, src, w, at);
  if (w == 2 && to_address) {
    const auto* c = std::get_if<SymConstant>(&s.kind);
    // ADDA.W #$FFFC,A0 adds 0xFFFFFFFC, which is -4. A word that is not constant gets no
    // sign-extended description and becomes unknown.
    s = c != nullptr ? tracked_value(SymConstant{sign_extend(c->value, 2)}, 4, at) : eval_unknown(4);
  }
  // The destination is read after the source, so that a source which steps the same address
  // register, as in ADDA.L (A0)+,A0, is seen already stepped.
  SymbolicValue d = read_operand(state, dst, op_width, at);
  record_inputs(d, at, flow.inputs);
  record_inputs(s, at, flow.inputs);
  const bool subtract = m68k::operation_of(insn) == Operation::Subtract;
  SymbolicValue r = add_or_subtract_values(std::move(d), std::move(s), subtract, op_width, at);
  const bool sets_codes = !to_address && !std::holds_alternative<SymConstant>(r.kind);
  std::optional<SymbolicValue> tested;
  if (sets_codes) tested = r;
  if (is_register_operand(dst)) {
    write_operand(state, dst, std::move(r), at, flow);
  } else {
    // A read-modify-write of memory is not modelled.
    flow.incomplete = true;
    lose_the_stack(state);
  }
  // Only equality with zero may be concluded from an addition or subtraction, because carry and
  // overflow describe the arithmetic. The byte sum $7F + 1 is $80, a negative result, yet overflow
  // is set and BLT is not taken.
  if (tested) state.compare = PendingCompare{std::move(*tested), tracked_value(SymConstant{0}, w, at), at, true, true, w};
}

void eval_logic(const m68k::DecodedInstruction& insn, PathState& state, std::uint8_t w, RoutineFlow& flow) {
  const std::uint32_t at = insn.address;
  const m68k::Operand& src = insn.operands[0];
  const m68k::Operand& dst = insn.operands[1];
  if (src.empty() || dst.empty()) return;
  SymbolicValue s = read_operand(state, src, w, at);
  SymbolicValue d = read_operand(state, dst, w, at);
  record_inputs(d, at, flow.inputs);
  record_inputs(s, at, flow.inputs);
  const Operation op = m68k::operation_of(insn);
  const char* operation = op == Operation::And ? "and" : op == Operation::Or ? "or" : "xor";
  SymbolicValue r;
  const auto* dc = std::get_if<SymConstant>(&d.kind);
  const auto* sc = std::get_if<SymConstant>(&s.kind);
  if (dc != nullptr && sc != nullptr) {
    // The first letter of the operation's name selects the folding: 'a' for and, 'o' for or, and
    // xor otherwise. With width 2, $1234 and $00FF fold to $0034.
    const std::uint32_t folded = operation[0] == 'a' ? dc->value & sc->value
                                 : operation[0] == 'o' ? dc->value | sc->value
                                                       : dc->value ^ sc->value;
    r = tracked_value(SymConstant{folded & width_mask(w)}, w, at);
  } else if (std::max(expression_depth(d), expression_depth(s)) > 2) {
    r = eval_unknown(w);
  } else {
    r = tracked_value(SymArithmetic{operation, std::move(d), std::move(s)}, w, at);
  }
  std::optional<SymbolicValue> tested;
  if (!std::holds_alternative<SymConstant>(r.kind)) tested = r;
  if (is_register_operand(dst)) {
    // The result moves away here, which is why `tested` was copied beforehand. A memory
    // destination is not followed and costs the tracked stack instead.
    write_operand(state, dst, std::move(r), at, flow);
  } else {
    flow.incomplete = true;
    lose_the_stack(state);
  }
  // Logical operations clear carry and overflow, so unlike after an addition the ordered
  // conditions also hold against zero.
  if (tested) state.compare = PendingCompare{std::move(*tested), tracked_value(SymConstant{0}, w, at), at, true, false, w};
}

void eval_clear(const m68k::DecodedInstruction& insn, PathState& state, std::uint8_t w, RoutineFlow& flow,
                const FlowEvalContext& context) {
  const std::uint32_t at = insn.address;
  const m68k::Operand& src = insn.operands[0];
  if (src.empty()) return;
  SymbolicValue zero = tracked_value(SymConstant{0}, w, at);
  const OperandReferences* symbols = context.operand_symbols;
  // CLR has one operand, so its reference stands in the source position although it names the
  // place written. The write is exact, with a zero of the operation's width.
  if (symbols != nullptr && symbols->operand0) {
    flow.writes.push_back(MemoryWrite{at, symbolic_address_value(symbolic_address_of(*symbols->operand0), at), w,
                                      std::nullopt, true, std::move(zero), std::nullopt});
    lose_the_stack(state);
    return;
  }
  write_operand(state, src, std::move(zero), at, flow);
}

void eval_extend(const m68k::DecodedInstruction& insn, PathState& state, std::uint8_t w, RoutineFlow& flow) {
  const std::uint32_t at = insn.address;
  const m68k::Operand& src = insn.operands[0];
  if (src.empty()) return;
  // The source width depends on the operation and the target width on the instruction size: EXT.W
  // goes from 1 byte to 2, EXT.L from 2 to 4. Only the low source bytes are read.
  const bool from_byte = m68k::operation_of(insn) == Operation::SignExtendByte;
  const std::uint8_t from = from_byte ? 1 : 2;
  SymbolicValue v = read_operand(state, src, from, at);
  record_inputs(v, at, flow.inputs);
  if (const auto* c = std::get_if<SymConstant>(&v.kind)) {
    v = tracked_value(SymConstant{sign_extend(c->value, from)}, w, at);
  } else {
    // A non-constant value keeps its kind and is merely marked as wider.
    v.bytes = w;
    v = add_evidence(std::move(v), at);
  }
  write_operand(state, src, std::move(v), at, flow);
}

// The fallback for instructions without an evaluator of their own. It records the registers read,
// forgets those written, and treats a memory write as one to an unknown address. The result is
// coarse, but no outdated value stays in a register or slot that was changed.
void eval_unmodelled(const m68k::DecodedInstruction& insn, PathState& state, std::uint8_t w, RoutineFlow& flow) {
  const std::uint32_t at = insn.address;
  const m68k::InstructionEffects effects = m68k::instruction_effects(insn);
  // The decoder counts a trap as defining every register; the system call
  // returns with the caller's stack pointer where it was, which is what
  // lets the caller pop the call's arguments.
  const m68k::ClassFacts& facts = m68k::class_facts(insn.mnemonic_class);
  // Conditional traps are left out: they belong to the same flow kind but carry a condition.
  const bool trap = facts.flow == FlowKind::Trap && facts.condition == m68k::ConditionUse::None;
  // The decoder also counts a trap as using every register. A system call
  // reads the registers its interface names and no others, so only those
  // are the routine's inputs; a trap no system call answers may read any.
  std::optional<vq::tos::TrapRegisterReads> trap_reads;
  if (const auto* number = insn.operands[0].get<m68k::Immediate>(); trap && number != nullptr) {
    trap_reads = vq::tos::trap_register_reads(static_cast<std::uint8_t>(number->value & 0xFF));
  }
  for (unsigned i = 0; i < 8; ++i) {
    for (const bool address : {false, true}) {
      const m68k::RegSet reg = address ? m68k::RegSet::a(i) : m68k::RegSet::d(i);
      SymbolicValue& value = state.registers[(address ? 8 : 0) + i];
      const bool read = trap_reads ? (((address ? trap_reads->address : trap_reads->data) >> i) & 1u) != 0
                                   : effects.uses.contains(reg);
      // The input is recorded before the register is forgotten; an instruction that both reads and
      // writes a register would otherwise lose it.
      if (read) record_inputs(value, at, flow.inputs);
      if (effects.defs.contains(reg) && !(trap && address && i == 7)) value = eval_unknown(4);
    }
  }
  if (effects.reads_memory) {
    for (const m68k::Operand* op : {&insn.operands[0], &insn.operands[1]}) {
      if (op->empty() || is_register_operand(*op)) continue;
      // Read on the state itself, not on a copy, so the step of a post-increment or pre-decrement
      // operand takes effect here.
      const SymbolicValue v = read_operand(state, *op, w, at);
      record_inputs(v, at, flow.inputs);
    }
  }
  if (effects.writes_memory) {
    flow.incomplete = true;
    lose_the_stack(state);
    flow.writes.push_back(MemoryWrite{at, eval_unknown(4), w, std::nullopt, false, std::nullopt,
                                      "unmodelled memory operation"});
  }
  if (trap) {
    flow.incomplete = true;
    lose_the_stack(state);
    // The handler may change registers of all banks, so all but the stack pointer are forgotten,
    // each at its present width.
    for (std::size_t i = 0; i < kPathRegisters; ++i) {
      if (i != kStackPointerIndex) state.registers[i] = eval_unknown(state.registers[i].bytes);
    }
  }
  if (facts.floating_point) {
    // The floating-point registers begin at index 16, after the eight data and eight address
    // registers, and are 12 bytes wide.
    for (std::size_t i = 16; i < kPathRegisters; ++i) state.registers[i] = eval_unknown(12);
  }
}

// A trap is not among these, so a call site recorded at a trap does not replace the ordinary
// evaluation of the instruction.
bool transfers_to_routine(FlowKind flow) {
  return flow == FlowKind::Jump || flow == FlowKind::Call || flow == FlowKind::Branch;
}

// `with_sites` is false for the ordinary evaluation of an instruction that
// a tail site marks: the routine's sites at the instruction are then not
// consulted, so the recursion goes one level deep. The condition-code steps
// have already run on the state then, and running them again would only
// record a set instruction's decision twice.
void evaluate(const m68k::DecodedInstruction& insn, PathState& state, const RoutineRecord& routine,
              const FunctionContract* callee, RoutineFlow& flow, const FlowEvalContext& context, bool with_sites) {
  const std::uint32_t at = insn.address;
  const std::uint8_t w = operation_width(insn.size);
  const m68k::ClassFacts& facts = m68k::class_facts(insn.mnemonic_class);
  const Operation op = m68k::operation_of(insn);
  const bool branches_on = facts.effect == EffectKey::Condition;

  // The decision is taken from the comparison as it stood before this instruction, so this step
  // has to precede the reset below.
  if (with_sites && (branches_on || facts.effect == EffectKey::Set) && state.compare) {
    const PendingCompare& compare = *state.compare;
    const auto condition = m68k::condition_of(insn);
    // A decision with an unknown side would say nothing, so none is recorded.
    if (condition && !std::holds_alternative<SymUnknown>(compare.left.kind) &&
        !std::holds_alternative<SymUnknown>(compare.right.kind)) {
      if (const auto relation = condition_relation(static_cast<std::uint8_t>(*condition), compare)) {
        flow.decisions.push_back(BranchDecision{at, compare.compare_at, compare.left, compare.right, compare.bytes,
                                                relation->relation, relation->is_signed,
                                                branches_on ? BranchAction::Branch : BranchAction::SetByte});
      }
    }
  }

  // The reset stands between using the old comparison and building the new one; placed later, it
  // would discard what a compare instruction has just set up.
  if (with_sites && !keeps_condition_codes(insn)) state.compare.reset();

  // A bit test sets the zero flag from one bit and compares no two operands, so it must not create
  // a comparison.
  if (with_sites && facts.effect == EffectKey::Compare && op != Operation::TestBit && integer_size(insn.size)) {
    build_comparison(insn, state, w, context);
  }

  if (with_sites) {
    const auto site = std::ranges::find(routine.calls, at, &FunctionCall::address);
    if (site != routine.calls.end()) {
      // A branch, jump or call has no effect of its own beyond the transfer, so the call step
      // replaces its evaluation entirely.
      if (transfers_to_routine(facts.flow)) {
        eval_call_site(insn, *site, state, callee, flow, context);
        return;
      }
      // Here the instruction does not itself transfer control, yet another routine follows it. Its
      // own effect comes first, so that the arguments are read from the state it leaves.
      if (site->tail) {
        evaluate(insn, state, routine, nullptr, flow, context, false);
        eval_call_site(insn, *site, state, callee, flow, context);
        return;
      }
    }
  }

  // With a symbolic operand that could not be placed, it is not known which register or memory the
  // instruction uses. All registers and slots are dropped and a write of unknown address is
  // recorded.
  if (context.operand_symbols != nullptr && context.operand_symbols->unplaced) {
    flow.incomplete = true;
    lose_the_stack(state);
    for (SymbolicValue& value : state.registers) value = eval_unknown(value.bytes);
    flow.writes.push_back(MemoryWrite{at, eval_unknown(4), std::nullopt, std::nullopt, false, std::nullopt,
                                      "unresolved symbolic operand"});
    return;
  }

  if (facts.effect == EffectKey::Frame) {
    // LINK and UNLK share one effect and differ in their operand roles. LINK records its own frame
    // entry, which is why both leave before the general frame step.
    if (facts.roles == m68k::OperandRoles::Frame) return eval_link(insn, state, flow);
    return eval_unlk(insn, state);
  }

  const m68k::InstructionEffects effects = m68k::instruction_effects(insn);
  // Has to come before the evaluators below, which may change the base register; LEA 4(A7),A7, for
  // instance, would otherwise be judged by the new stack pointer.
  record_frame_accesses(insn, state, w, effects.writes_memory, flow);

  const m68k::Operand& src = insn.operands[0];
  const m68k::Operand& dst = insn.operands[1];
  const OperandReferences* symbols = context.operand_symbols;
  const std::optional<SymbolicAddress> source = symbols ? reference(symbols->operand0) : std::nullopt;
  if (facts.effect == EffectKey::Movem) return eval_movem(insn, state, flow);
  if (facts.effect == EffectKey::Set) {
    if (src.empty()) return;
    // The byte becomes $FF or $00 depending on the condition, so its value stays unknown while the
    // write to its operand still takes place.
    return write_operand(state, src, eval_unknown(1), at, flow);
  }
  switch (op) {
    case Operation::Move:
      return eval_move(insn, state, w, flow, context);
    case Operation::LoadAddress:
      if (src.empty() || dst.empty()) return;
      return write_operand(state, dst, lea_value(source, state, src, at), at, flow);
    case Operation::PushAddress: {
      if (src.empty()) return;
      // The address is computed before the stack pointer moves: PEA 4(A7) pushes the old stack
      // pointer plus 4. If the pointer is unknown afterwards, the value is not stored in a slot.
      SymbolicValue v = pea_value(source, state, src, at);
      adjust_stack_pointer(state, -4, at);
      if (const auto o = stack_offset_of(state.registers[kStackPointerIndex])) {
        write_stack_slot(state, *o, add_evidence(std::move(v), at));
      }
      return;
    }
    case Operation::Add: case Operation::Subtract:
      return eval_add_subtract(insn, state, w, flow);
    case Operation::And: case Operation::Or: case Operation::Xor:
      return eval_logic(insn, state, w, flow);
    case Operation::Clear:
      return eval_clear(insn, state, w, flow, context);
    case Operation::SignExtendByte: case Operation::SignExtendWord:
      return eval_extend(insn, state, w, flow);
    // These operations have no model of their own and fall through to the register and memory
    // effects of eval_unmodelled().
    case Operation::MoveSpecial: case Operation::ShiftLeft: case Operation::TestBit: case Operation::Negate:
    case Operation::Complement: case Operation::Other:
      break;
  }
  eval_unmodelled(insn, state, w, flow);
}

}  // namespace

void eval_symbolic_instruction(const m68k::DecodedInstruction& insn, PathState& state, const RoutineRecord& routine,
                               const FunctionContract* callee, RoutineFlow& flow, const FlowEvalContext& context) {
  // Starts with the routine's call sites in force; evaluate() turns them off itself when it
  // evaluates the instruction of a tail site.
  evaluate(insn, state, routine, callee, flow, context, true);
}

}  // namespace zuviz
