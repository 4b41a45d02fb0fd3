#include "dsp/host_machine.hpp"

#include <limits>

#include "dsp/host_upload_support.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace {

using vq::m68k::Operand;
using vq::m68k::Operation;
using K = HostValue::Kind;

std::optional<std::int32_t> checked_add(std::int32_t a, std::int32_t b) {
  std::int32_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::uint32_t sign_extend_16(std::uint32_t v) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v & 0xFFFFu)));
}

std::uint32_t sign_extend_8(std::uint32_t v) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v & 0xFFu)));
}

bool same_input(const HostInput& a, const HostInput& b) { return a == b; }

// The access size of an instruction: byte 1, word 2, anything else 4.
std::uint32_t access_size(const vq::m68k::DecodedInstruction& insn) {
  if (insn.size.kind == vq::m68k::SizeKind::Integer) {
    if (insn.size.code == vq::m68k::InstructionSize::kByte) return 1;
    if (insn.size.code == vq::m68k::InstructionSize::kWord) return 2;
  }
  return 4;
}

bool is_byte_size(const vq::m68k::DecodedInstruction& insn) {
  return insn.size.kind == vq::m68k::SizeKind::Integer && insn.size.code == vq::m68k::InstructionSize::kByte;
}

// What (An)+ and -(An) move An by: the access size, but a byte access
// through A7 keeps the stack word-aligned.
std::int32_t address_step(std::uint8_t an, const vq::m68k::DecodedInstruction& insn) {
  if (an == 7 && is_byte_size(insn)) return 2;
  return static_cast<std::int32_t>(access_size(insn));
}

HostValue& address_register(HostState& state, std::uint8_t an) { return state.registers[8 + (an & 7u)]; }
const HostValue& address_register(const HostState& state, std::uint8_t an) {
  return state.registers[8 + (an & 7u)];
}

void clear_general_registers(HostState& state, bool keep_frame) {
  for (std::size_t r = 0; r < kHostA7; ++r) {
    if (keep_frame && state.frame_active && r == 8u + state.frame_register) continue;
    state.registers[r] = HostValue::unknown();
  }
}

// The value a write of `size` bytes leaves in a register.
HostValue sized_register_value(const HostValue& old, const HostValue& value, std::uint32_t size, bool address) {
  if (size == 4) return value;
  if (address) {
    if (size == 2 && value.is(K::Const)) return HostValue::constant(sign_extend_16(value.value));
    return HostValue::unknown();
  }
  if (size == 1) {
    if (!value.is(K::Const)) return HostValue::unknown();
    if (old.is(K::Const)) return HostValue::constant((old.value & 0xFFFFFF00u) | (value.value & 0xFFu));
    if (old.is(K::Word)) {
      return HostValue::word(static_cast<std::uint16_t>((old.value & 0xFF00u) | (value.value & 0xFFu)));
    }
    return HostValue::unknown();
  }
  if (value.is(K::Const)) {
    if (old.is(K::Const)) return HostValue::constant((old.value & 0xFFFF0000u) | (value.value & 0xFFFFu));
    return HostValue::word(static_cast<std::uint16_t>(value.value));
  }
  if (value.is(K::Word) || value.is(K::WordArg)) return value;
  return HostValue::unknown();
}

// EXT.W, EXT.L and EXTB.L.
HostValue extended_register_value(const HostValue& v, std::uint32_t size, Operation op) {
  if (op == Operation::SignExtendByte && size == 4) {
    return v.is(K::Const) || v.is(K::Word) ? HostValue::constant(sign_extend_8(v.value)) : HostValue::unknown();
  }
  switch (v.kind) {
    case K::Const:
      if (size == 4) return HostValue::constant(sign_extend_16(v.value));
      return HostValue::constant((v.value & 0xFFFF0000u) | (sign_extend_8(v.value) & 0xFFFFu));
    case K::Word: return size == 4 ? HostValue::constant(sign_extend_16(v.value)) : HostValue::unknown();
    case K::Linear: return size == 4 ? v : HostValue::unknown();
    case K::WordArg: return size == 4 ? HostValue::linear(1, 0, v.input) : HostValue::unknown();
    default: return HostValue::unknown();
  }
}

// The forms whose effect on values the machine follows; any other resets it.
bool is_stepped(Operation op, const vq::m68k::ClassFacts& facts) {
  switch (op) {
    case Operation::Move:
    case Operation::MoveSpecial:
    case Operation::LoadAddress:
    case Operation::PushAddress:
    case Operation::Add:
    case Operation::Subtract:
    case Operation::ShiftLeft:
    case Operation::Clear:
    case Operation::SignExtendByte:
    case Operation::SignExtendWord: return true;
    case Operation::And:
    case Operation::Or:
    case Operation::Xor:
    case Operation::TestBit:
    case Operation::Negate:
    case Operation::Complement:
    case Operation::Other: break;
  }
  return facts.effect == vq::m68k::EffectKey::Compare || facts.effect == vq::m68k::EffectKey::CompareAddress;
}

bool takes_address(Operation op) { return op == Operation::LoadAddress || op == Operation::PushAddress; }

HostValue shifted_left(const HostValue& d, const HostValue& count) {
  if (!count.is(K::Const) || count.value > 31) return HostValue::unknown();
  if (d.is(K::Const)) return HostValue::constant(d.value << count.value);
  if (d.is(K::Linear) && d.offset == 0) return HostValue::linear(d.scale << count.value, 0, d.input);
  return HostValue::unknown();
}

void post_increment(HostState& state, const Operand& op, const vq::m68k::DecodedInstruction& insn) {
  if (const auto* p = op.get<vq::m68k::AddrPostInc>()) {
    HostValue& an = address_register(state, p->reg);
    an = offset_host_value(an, address_step(p->reg, insn));
  }
}

void step_movem(HostState& state, const vq::m68k::DecodedInstruction& insn) {
  state.stack.clear();
  state.registers[kHostA7] = HostValue::unknown();
  const Operand& op0 = insn.operands[0];
  if (op0.is<vq::m68k::AddrInd>() || op0.is<vq::m68k::AddrPostInc>() || op0.is<vq::m68k::AddrDisp>()) {
    clear_general_registers(state, false);
    state.frame_active = false;
  }
  if (const auto* p = insn.operands[1].get<vq::m68k::AddrPreDec>()) address_register(state, p->reg) = HostValue::unknown();
}

void step_link(HostState& state, const vq::m68k::DecodedInstruction& insn) {
  const auto* an = insn.operands[0].get<vq::m68k::AddrReg>();
  const auto* d = insn.operands[1].get<vq::m68k::Immediate>();
  if (an == nullptr || d == nullptr) return;
  state.frame_active = true;
  state.frame_register = an->reg & 7u;
  address_register(state, an->reg) = HostValue::stack_rel(0);
  state.registers[kHostA7] = HostValue::stack_rel(static_cast<std::int32_t>(sign_extend_16(d->value)));
}

AbsoluteStore step_two_operands(HostState& state, const vq::m68k::DecodedInstruction& insn,
                                const LoadableImage& image) {
  const Operation op = vq::m68k::operation_of(insn);
  const std::uint32_t s = access_size(insn);
  const Operand& op0 = insn.operands[0];
  const Operand& op1 = insn.operands[1];
  if (const auto* p = op1.get<vq::m68k::AddrPreDec>()) {
    HostValue& an = address_register(state, p->reg);
    an = offset_host_value(an, -address_step(p->reg, insn));
  }
  HostValue source;
  if (!op0.empty()) {
    source = takes_address(op) ? host_effective_address(state, op0) : read_host_operand(state, op0, s, image);
  }
  AbsoluteStore store;
  switch (op) {
    // MOVEQ and LEA have no size: they write the whole register.
    case Operation::Move:
    case Operation::MoveSpecial:
    case Operation::LoadAddress: store = write_host_operand(state, op1, s, source); break;
    case Operation::Add:
    case Operation::Subtract: {
      HostValue r = combine_host_values(read_host_operand(state, op1, s, image), source, op == Operation::Subtract);
      if (s != 4 && op1.is<vq::m68k::AddrReg>()) r = HostValue::unknown();
      store = write_host_operand(state, op1, s, r);
      break;
    }
    case Operation::ShiftLeft:
      store = write_host_operand(state, op1, s, shifted_left(read_host_operand(state, op1, s, image), source));
      break;
    case Operation::Clear: store = write_host_operand(state, op1, s, HostValue::constant(0)); break;
    // The compares write nothing.
    default: break;
  }
  post_increment(state, op1, insn);
  post_increment(state, op0, insn);
  return store;
}

AbsoluteStore step_one_operand(HostState& state, const vq::m68k::DecodedInstruction& insn) {
  const Operation op = vq::m68k::operation_of(insn);
  const std::uint32_t s = access_size(insn);
  const Operand& op0 = insn.operands[0];
  AbsoluteStore store;
  if (op == Operation::PushAddress) {
    const HostValue pushed = op0.empty() ? HostValue::unknown() : host_effective_address(state, op0);
    state.registers[kHostA7] = offset_host_value(state.registers[kHostA7], -4);
    store = write_host_operand(state, Operand(vq::m68k::AddrInd{7}), 4, pushed);
  } else if (op0.empty()) {
    return std::nullopt;
  } else if (op == Operation::SignExtendByte || op == Operation::SignExtendWord) {
    HostValue* reg = nullptr;
    if (const auto* d = op0.get<vq::m68k::DataReg>()) reg = &state.registers[d->reg & 7u];
    if (const auto* a = op0.get<vq::m68k::AddrReg>()) reg = &address_register(state, a->reg);
    if (reg != nullptr) *reg = extended_register_value(*reg, s, op);
  } else if (!vq::m68k::class_facts(insn.mnemonic_class).writes_operands) {
    // reads only
  } else if (op == Operation::Clear) {
    store = write_host_operand(state, op0, s, HostValue::constant(0));
  } else {
    store = write_host_operand(state, op0, s, HostValue::unknown());
  }
  post_increment(state, op0, insn);
  return store;
}


}  // namespace

void reset_host_state(HostState& state) {
  for (std::size_t r = 0; r < kHostA7; ++r) state.registers[r] = HostValue::unknown();
  state.registers[kHostA7] = HostValue::stack_rel(0);
  state.stack.clear();
  state.frame_active = false;
}

HostValue offset_host_value(const HostValue& value, std::int32_t c) {
  if (c == 0) return value;
  const auto cu = static_cast<std::uint32_t>(c);
  switch (value.kind) {
    case K::Const: return HostValue::constant(value.value + cu);
    case K::Word: return HostValue::word(static_cast<std::uint16_t>(value.value + cu));
    case K::Linear: {
      const auto o = checked_add(value.offset, c);
      return o ? HostValue::linear(value.scale, *o, value.input) : HostValue::unknown();
    }
    case K::StackRel: {
      const auto o = checked_add(value.offset, c);
      return o ? HostValue::stack_rel(*o) : HostValue::unknown();
    }
    case K::TableAddr: return HostValue::table_addr(value.value + cu, value.scale, value.input);
    default: return HostValue::unknown();
  }
}

HostValue combine_host_values(const HostValue& destination, const HostValue& source, bool subtract) {
  if (!source.is(K::Const)) return HostValue::unknown();
  auto c = static_cast<std::int32_t>(source.value);
  if (subtract) {
    if (c == std::numeric_limits<std::int32_t>::min()) return HostValue::unknown();
    c = -c;
  }
  return offset_host_value(destination, c);
}

std::optional<std::uint32_t> host_value_distance(const HostValue& a, const HostValue& b) {
  if (a.is(K::Const) && b.is(K::Const)) {
    if (a.value < b.value) return std::nullopt;
    return a.value - b.value;
  }
  if (a.is(K::Linear) && b.is(K::Linear) && a.scale == 1 && b.scale == 1 && same_input(a.input, b.input)) {
    std::int32_t d = 0;
    if (__builtin_sub_overflow(a.offset, b.offset, &d) || d < 0) return std::nullopt;
    return static_cast<std::uint32_t>(d);
  }
  return std::nullopt;
}

HostValue read_host_input(const HostState& state, const HostInput& input) {
  if (input.kind == HostInput::Kind::Register) {
    if (input.index < 0 || input.index > 15) return HostValue::unknown();
    return state.registers[static_cast<std::size_t>(input.index)];
  }
  const HostValue& sp = state.registers[kHostA7];
  if (!sp.is(K::StackRel)) return HostValue::unknown();
  const auto e_s = checked_add(input.index, sp.offset);
  const auto key = e_s ? checked_add(*e_s, -8) : std::nullopt;
  if (!key) return HostValue::unknown();
  const auto at = state.stack.find(*key);
  if (input.kind == HostInput::Kind::LongArgument) {
    if (at != state.stack.end() && at->second.size == 4) return at->second.value;
    return HostValue::unknown();
  }
  const auto low_half = [](const HostValue& v) -> std::optional<HostValue> {
    if (v.is(K::Word) || v.is(K::Const)) return HostValue::constant(sign_extend_16(v.value));
    return std::nullopt;
  };
  if (at != state.stack.end()) {
    if (at->second.size == 2) {
      if (auto v = low_half(at->second.value)) return *v;
    } else if (at->second.size == 4 && at->second.value.is(K::Const)) {
      return HostValue::constant(sign_extend_16(at->second.value.value >> 16));
    }
    return HostValue::unknown();
  }
  const auto below = checked_add(*key, -2);
  if (!below) return HostValue::unknown();
  const auto lower = state.stack.find(*below);
  if (lower != state.stack.end() && lower->second.size == 4) {
    if (auto v = low_half(lower->second.value)) return *v;
  }
  return HostValue::unknown();
}

HostValue rebase_host_value(const HostState& caller, const HostValue& value) {
  switch (value.kind) {
    case K::Const:
    case K::Word: return value;
    case K::Linear:
      if (value.scale != 1) return HostValue::unknown();
      return offset_host_value(read_host_input(caller, value.input), value.offset);
    case K::WordArg: {
      const HostValue v = read_host_input(caller, value.input);
      if (v.is(K::Const)) return HostValue::word(static_cast<std::uint16_t>(v.value));
      if (v.is(K::Word)) return v;
      return HostValue::unknown();
    }
    default: return HostValue::unknown();
  }
}

void extract_overlapping_slots(HostStack& stack, std::int32_t o, std::uint32_t s) {
  const std::int64_t lo = o;
  const std::int64_t hi = lo + s;  // exclusive
  for (auto it = stack.begin(); it != stack.end();) {
    const std::int64_t key = it->first;
    if (key < hi && lo < key + it->second.size) {
      it = stack.erase(it);
    } else {
      ++it;
    }
  }
}

bool is_control_transfer(const vq::m68k::DecodedInstruction& insn) {
  if (insn.status != vq::m68k::kStatusComplete) return false;
  switch (vq::m68k::flow_of(insn.mnemonic_class)) {
    case vq::m68k::FlowKind::Branch:
    case vq::m68k::FlowKind::Jump:
    case vq::m68k::FlowKind::Trap:
    case vq::m68k::FlowKind::Stop: return true;
    // BSR names its target as a branch does, and the upload search takes it so.
    case vq::m68k::FlowKind::Call: return insn.operands[0].is<vq::m68k::BranchTarget>();
    case vq::m68k::FlowKind::Next:
    case vq::m68k::FlowKind::Return: break;
  }
  return false;
}

HostValue host_effective_address(const HostState& state, const Operand& operand) {
  if (const auto* p = operand.get<vq::m68k::AddrInd>()) return address_register(state, p->reg);
  if (const auto* p = operand.get<vq::m68k::AddrPostInc>()) return address_register(state, p->reg);
  if (const auto* p = operand.get<vq::m68k::AddrPreDec>()) return address_register(state, p->reg);
  if (const auto* p = operand.get<vq::m68k::AddrDisp>()) return offset_host_value(address_register(state, p->an), p->disp);
  if (const auto* p = operand.get<vq::m68k::AddrIdx>()) {
    if (p->indirect || p->outer || p->idx.suppressed || p->an == vq::m68k::kSuppressedBase) return HostValue::unknown();
    const HostValue& b = address_register(state, p->an);
    if (!b.is(K::Const)) return HostValue::unknown();
    const std::uint32_t base = b.value + static_cast<std::uint32_t>(p->disp);
    const HostValue& x = state.registers[(p->idx.kind == 0 ? 0u : 8u) + (p->idx.reg & 7u)];
    const bool long_index = p->idx.size == 1;
    if (x.is(K::Const)) {
      const std::uint32_t e = long_index ? x.value : sign_extend_16(x.value);
      return HostValue::constant(base + p->idx.scale * e);
    }
    if (x.is(K::Linear) && x.offset == 0 && long_index) {
      std::uint32_t scale = 0;
      if (__builtin_mul_overflow(x.scale, std::uint32_t{p->idx.scale}, &scale)) return HostValue::unknown();
      return HostValue::table_addr(base, scale, x.input);
    }
    return HostValue::unknown();
  }
  if (const auto* p = operand.get<vq::m68k::AbsShort>()) return HostValue::constant(p->addr);
  if (const auto* p = operand.get<vq::m68k::AbsLong>()) return HostValue::constant(p->addr);
  if (const auto* p = operand.get<vq::m68k::PcDisp>()) return HostValue::constant(p->addr);
  return HostValue::unknown();
}

HostValue read_host_operand(const HostState& state, const Operand& operand, std::uint32_t size,
                            const LoadableImage& image) {
  if (const auto* p = operand.get<vq::m68k::Immediate>()) return HostValue::constant(p->value);
  if (const auto* p = operand.get<vq::m68k::DataReg>()) return state.registers[p->reg & 7u];
  if (const auto* p = operand.get<vq::m68k::AddrReg>()) return address_register(state, p->reg);
  const HostValue ea = host_effective_address(state, operand);
  switch (ea.kind) {
    case K::TableAddr:
      return size == 4 ? HostValue::table_entry(ea.value, ea.scale, ea.input) : HostValue::unknown();
    case K::StackRel: {
      const auto at = state.stack.find(ea.offset);
      if (at != state.stack.end() && at->second.size == size) return at->second.value;
      if (state.frame_active && ea.offset > 7) {
        if (size == 4) return HostValue::linear(1, 0, HostInput::long_argument(ea.offset));
        if (size == 2) return HostValue::word_arg(HostInput::word_argument(ea.offset));
      }
      return HostValue::unknown();
    }
    case K::Const: {
      if (ea.value < image.load_base) return HostValue::unknown();
      const std::uint64_t at = std::uint64_t{ea.value} - image.load_base;
      if (at + size > image.length || at + size > image.bytes.size()) return HostValue::unknown();
      std::uint32_t v = 0;
      for (std::uint32_t k = 0; k < size; ++k) v = (v << 8) | image.bytes[static_cast<std::size_t>(at + k)];
      return HostValue::constant(v);
    }
    default: return HostValue::unknown();
  }
}

AbsoluteStore write_host_operand(HostState& state, const Operand& operand, std::uint32_t size,
                                 const HostValue& value) {
  if (const auto* p = operand.get<vq::m68k::DataReg>()) {
    HostValue& r = state.registers[p->reg & 7u];
    r = sized_register_value(r, value, size, false);
    return std::nullopt;
  }
  if (const auto* p = operand.get<vq::m68k::AddrReg>()) {
    HostValue& r = address_register(state, p->reg);
    r = sized_register_value(r, value, size, true);
    return std::nullopt;
  }
  const HostValue ea = host_effective_address(state, operand);
  if (ea.is(K::Const)) return HostStore{ea.value, value};
  if (ea.is(K::StackRel)) {
    extract_overlapping_slots(state.stack, ea.offset, size);
    state.stack.insert_or_assign(ea.offset, StackSlot{static_cast<std::uint8_t>(size), value});
  }
  return std::nullopt;
}

AbsoluteStore step_host_instruction(HostState& state, const vq::m68k::DecodedInstruction& insn,
                                    const LoadableImage& image) {
  // A word that did not decode as a regular instruction tells nothing.
  if (insn.status != vq::m68k::kStatusComplete) {
    reset_host_state(state);
    return std::nullopt;
  }
  const vq::m68k::ClassFacts& facts = vq::m68k::class_facts(insn.mnemonic_class);
  switch (facts.flow) {
    case vq::m68k::FlowKind::Call:
      clear_general_registers(state, true);
      state.stack.clear();
      return std::nullopt;
    case vq::m68k::FlowKind::Next: break;
    // Where the flow goes is the walk's to follow.
    default: return std::nullopt;
  }
  if (facts.effect == vq::m68k::EffectKey::Nothing) return std::nullopt;
  if (facts.roles == vq::m68k::OperandRoles::Frame) {
    step_link(state, insn);
    return std::nullopt;
  }
  if (facts.effect == vq::m68k::EffectKey::Movem) {
    step_movem(state, insn);
    return std::nullopt;
  }
  if (!is_stepped(vq::m68k::operation_of(insn), facts)) {
    reset_host_state(state);
    return std::nullopt;
  }
  if (!insn.operands[1].empty()) return step_two_operands(state, insn, image);
  return step_one_operand(state, insn);
}

}  // namespace zuviz
