#include "vq/annotate/stack_tracker.hpp"

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "instruction_text.hpp"

namespace vq::annotate {
namespace {

using m68k::DecodedInstruction;
using m68k::Operand;

bool is_a7(const Operand& op) {
  const auto* r = op.get<m68k::AddrReg>();
  return r != nullptr && r->reg == kStackRegister;
}

template <typename T>
bool on_a7(const Operand& op) {
  const auto* r = op.get<T>();
  return r != nullptr && r->reg == kStackRegister;
}

bool disp_on_a7(const Operand& op) {
  const auto* r = op.get<m68k::AddrDisp>();
  return r != nullptr && r->an == kStackRegister;
}

bool idx_on_a7(const Operand& op) {
  const auto* r = op.get<m68k::AddrIdx>();
  return r != nullptr && r->an == kStackRegister;
}

// An operand that writes A7 itself or memory through it in a way the walk
// does not follow.
bool unmodelled_a7_destination(const Operand& op) {
  return is_a7(op) || on_a7<m68k::AddrInd>(op) || on_a7<m68k::AddrPostInc>(op) ||
         on_a7<m68k::AddrPreDec>(op) || disp_on_a7(op) || idx_on_a7(op);
}

// Instructions whose only operand sits in the first slot and is written:
// NEG.W (SP) changes a pushed value as surely as a MOVE to (SP) does. The
// one-operand families that read and write it, and the memory shifts, whose
// implied count of one takes no slot.
bool writes_its_only_operand(const DecodedInstruction& insn) {
  if (!destination_of(insn).empty()) return false;
  const m68k::ClassFacts& facts = m68k::class_facts(insn.mnemonic_class);
  if (facts.effect == m68k::EffectKey::Shift || facts.effect == m68k::EffectKey::ShiftX) return true;
  return facts.roles == m68k::OperandRoles::Dest && facts.writes_operands && facts.flow == m68k::FlowKind::Next;
}

// The value of an immediate as the operation's size reads it: a word source
// of ADDA is sign-extended, so $FFF8 moves A7 down by 8.
std::int64_t signed_immediate(const DecodedInstruction& insn, std::uint32_t raw) {
  auto bytes = integer_size_bytes(insn);
  if (bytes && *bytes == 2) return static_cast<std::int16_t>(raw & 0xFFFFu);
  if (bytes && *bytes == 1) return static_cast<std::int8_t>(raw & 0xFFu);
  return static_cast<std::int32_t>(raw);
}

// A constant that a PEA puts on the stack: the address its operand names.
std::optional<std::uint32_t> pea_address(const Operand& op) {
  if (const auto* a = op.get<m68k::AbsShort>()) return a->addr;
  if (const auto* a = op.get<m68k::AbsLong>()) return a->addr;
  if (const auto* a = op.get<m68k::PcDisp>()) return a->addr;
  if (const auto* a = op.get<m68k::PcIdx>()) return a->addr;
  return std::nullopt;
}

class Walk {
 public:
  StackModel finish() {
    StackModel model;
    if (abandoned_) {
      model.abandoned = true;
      return model;
    }
    for (const auto& [k, slot] : slots_) {
      const std::int64_t rel = k - sp_;
      if (rel >= 0 && rel <= 0xFFFF) model.slots.emplace(static_cast<std::uint16_t>(rel), slot);
    }
    return model;
  }

  // False when the walk has to give up.
  bool step(const DecodedInstruction& insn);

 private:
  void give_up() {
    abandoned_ = true;
    slots_.clear();
  }

  void reset() {
    slots_.clear();
    sp_ = 0;
  }

  // Memory between the old and the new stack pointer holds nothing the walk
  // has seen: reserved space on the way down, popped values on the way up.
  void move_sp(std::int64_t to) {
    const std::int64_t lo = std::min(to, sp_);
    const std::int64_t hi = std::max(to, sp_);
    slots_.erase(slots_.lower_bound(lo), slots_.lower_bound(hi));
    sp_ = to;
  }

  void put(std::int64_t at, const StackSlot& slot) { slots_[at] = slot; }

  StackSlot slot(const DecodedInstruction& insn, std::uint32_t size, SlotKind kind,
                 std::optional<std::int32_t> value) const {
    StackSlot s;
    s.known = value.has_value();
    s.value = value.value_or(0);
    s.address = insn.address;
    s.size = static_cast<std::uint16_t>(size);
    s.kind = kind;
    return s;
  }

  std::int64_t sp_ = 0;
  std::map<std::int64_t, StackSlot> slots_;
  bool abandoned_ = false;
};

std::optional<std::int32_t> immediate_of(const Operand& op) {
  if (const auto* imm = op.get<m68k::Immediate>()) return static_cast<std::int32_t>(imm->value);
  return std::nullopt;
}

bool Walk::step(const DecodedInstruction& insn) {
  const Operand& src = source_of(insn);
  const Operand& dst = destination_of(insn);
  const m68k::Operation op = m68k::operation_of(insn);

  if (not_modelled(insn)) {
    give_up();
    return false;
  }

  if (op == m68k::Operation::LoadAddress && is_a7(dst)) {
    if (const auto* d = src.get<m68k::AddrDisp>(); d != nullptr && d->an == kStackRegister) {
      move_sp(sp_ + d->disp);
    } else {
      reset();
    }
    return true;
  }

  const bool adjust = op == m68k::Operation::Add || op == m68k::Operation::Subtract;
  if (adjust && is_a7(dst)) {
    const auto* imm = src.get<m68k::Immediate>();
    if (imm == nullptr) {
      give_up();
      return false;
    }
    const std::int64_t v = signed_immediate(insn, imm->value);
    move_sp(op == m68k::Operation::Subtract ? sp_ - v : sp_ + v);
    return true;
  }

  if (is_frame(insn)) {
    reset();
    return true;
  }

  if ((is_move(insn) || is_move_address(insn)) && is_a7(dst)) {
    reset();
    return true;
  }

  const bool pops = on_a7<m68k::AddrPostInc>(src) || on_a7<m68k::AddrPreDec>(src);
  if (pops && !dst.empty()) {
    if (on_a7<m68k::AddrPreDec>(src) || unmodelled_a7_destination(dst)) {
      give_up();
      return false;
    }
    if (is_move_multiple(insn)) {
      const auto* list = dst.get<m68k::RegList>();
      const auto size = word_or_long_bytes(insn);
      if (list == nullptr || !size) {
        give_up();
        return false;
      }
      move_sp(sp_ + std::int64_t{std::popcount(list->mask)} * *size);
      return true;
    }
    const auto size = integer_size_bytes(insn);
    if (!size) {
      give_up();
      return false;
    }
    // A byte pop still moves A7 by two: the stack pointer stays even.
    move_sp(sp_ + (*size == 4 ? 4 : 2));
    return true;
  }

  if (op == m68k::Operation::PushAddress) {
    move_sp(sp_ - 4);
    std::optional<std::int32_t> value;
    if (auto a = pea_address(src)) value = static_cast<std::int32_t>(*a);
    put(sp_, slot(insn, 4, SlotKind::Push, value));
    return true;
  }

  if (op == m68k::Operation::Clear && on_a7<m68k::AddrPreDec>(src)) {
    const auto size = word_or_long_bytes(insn);
    if (!size) {
      give_up();
      return false;
    }
    move_sp(sp_ - *size);
    put(sp_, slot(insn, *size, SlotKind::Push, 0));
    return true;
  }

  if (is_move_multiple(insn) && on_a7<m68k::AddrPreDec>(dst)) {
    const auto* list = src.get<m68k::RegList>();
    const auto size = word_or_long_bytes(insn);
    if (list == nullptr || !size) {
      give_up();
      return false;
    }
    const std::int64_t n = std::popcount(list->mask);
    const std::int64_t base = sp_ - n * *size;
    move_sp(base);
    for (std::int64_t i = 0; i < n; ++i) {
      put(base + i * *size, slot(insn, *size, SlotKind::RegisterSave, std::nullopt));
    }
    return true;
  }

  if (is_move(insn) && on_a7<m68k::AddrPreDec>(dst)) {
    const auto size = word_or_long_bytes(insn);
    if (!size) {
      give_up();
      return false;
    }
    move_sp(sp_ - *size);
    put(sp_, slot(insn, *size, SlotKind::Push, immediate_of(src)));
    return true;
  }

  const bool store_at_a7 = disp_on_a7(dst) || on_a7<m68k::AddrInd>(dst);
  if (is_move(insn) && store_at_a7) {
    const auto size = word_or_long_bytes(insn);
    if (!size) {
      give_up();
      return false;
    }
    const auto* d = dst.get<m68k::AddrDisp>();
    put(sp_ + (d != nullptr ? d->disp : 0), slot(insn, *size, SlotKind::Store, immediate_of(src)));
    return true;
  }

  // CLR keeps its only operand in the first slot.
  if (op == m68k::Operation::Clear && (disp_on_a7(src) || on_a7<m68k::AddrInd>(src))) {
    const auto size = word_or_long_bytes(insn);
    if (!size) {
      give_up();
      return false;
    }
    const auto* d = src.get<m68k::AddrDisp>();
    put(sp_ + (d != nullptr ? d->disp : 0), slot(insn, *size, SlotKind::Store, 0));
    return true;
  }

  if (pops || on_a7<m68k::AddrPostInc>(dst) || on_a7<m68k::AddrPreDec>(dst) || is_a7(dst) ||
      on_a7<m68k::AddrInd>(dst) || disp_on_a7(dst) || idx_on_a7(dst) ||
      (writes_its_only_operand(insn) && unmodelled_a7_destination(src))) {
    give_up();
    return false;
  }
  return true;
}

}  // namespace

StackModel track_stack_pushes(std::span<const m68k::DecodedInstruction> window) {
  Walk walk;
  if (window.size() >= 2) {
    for (const auto& insn : window.first(window.size() - 1)) {
      if (!walk.step(insn)) break;
    }
  }
  return walk.finish();
}

}  // namespace vq::annotate
