/*
 * Works out which operating system call a trap makes and which arguments it gets, using the stack
 * contents modelled before the trap. resolve_os_call takes the function number from the top slot,
 * looks up the call and binds its parameters to slots. It binds twice: the first pass yields known
 * values that may select a variant, and the second uses the parameter list finally chosen. Failure
 * at an early step returns a partly filled result, so callers must check the function and the
 * call.
 */
#include "vq/annotate/resolve.hpp"

#include "instruction_text.hpp"

namespace vq::annotate {
namespace {

using tos::OsCallParam;
using tos::ParamKind;

// Both halves come back sign-extended: the low half of $0001FFFF is -1, and the high half of
// $FFFE0003 is -2.
std::int32_t low_half(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu); }
std::int32_t high_half(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(v) >> 16); }

bool is_word(const OsCallParam& p) { return p.kind == ParamKind::Word; }

// The first Word parameter of the list whose stack offset is `offset`.
bool word_param_at(std::span<const OsCallParam> params, const tos::OsCall& call, std::uint32_t offset) {
  for (std::size_t j = 0; j < params.size(); ++j) {
    auto off = tos::param_stack_offset(call, j);
    // The first parameter found at the offset settles the answer, whether or not it is a word.
    if (off && *off == offset) return is_word(params[j]);
  }
  return false;
}

// Larger offsets are refused because the cast to 16 bits would wrap them onto an unrelated slot.
// Registers saved on the stack are not arguments, so their slots are ignored.
const StackSlot* usable_slot(const StackModel& model, std::uint32_t offset) {
  if (offset > 0xFFFF) return nullptr;
  const StackSlot* s = model.slot_at(static_cast<std::uint16_t>(offset));
  return s != nullptr && s->kind != SlotKind::RegisterSave ? s : nullptr;
}

bool names_data_register(const m68k::Operand& op, std::uint8_t reg) {
  const auto* d = op.get<m68k::DataReg>();
  return d != nullptr && d->reg == reg;
}

ResolvedOsCall no_call(std::uint8_t trap) {
  ResolvedOsCall r;
  r.trap = trap;
  return r;
}

}  // namespace

// Each parameter ends up either in the list or in the unbound count, so the two add up to the
// number of parameters. A bound argument may still have an unknown value, stored as 0 with known
// false. The results point into params, which must outlive them. If one long push of $00050002
// covers word parameters at offsets 2 and 4, the first gets 5 from the high half and the second
// gets 2.
std::pair<std::vector<ResolvedArg>, std::size_t> bind_call_arguments(std::span<const OsCallParam> params,
                                                                     const tos::OsCall& call,
                                                                     const StackModel& model) {
  std::vector<ResolvedArg> args;
  std::size_t unbound = 0;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const OsCallParam& p = params[i];
    const auto off = tos::param_stack_offset(call, i);
    if (!off) {
      ++unbound;
      continue;
    }
    const std::uint32_t expected = is_word(p) ? 2 : 4;
    ResolvedArg arg;
    arg.param = &p;
    arg.index = i;
    if (const StackSlot* s = usable_slot(model, *off)) {
      if (s->size == expected) {
        arg.known = s->known;
        arg.value = s->known ? (is_word(p) ? low_half(s->value) : s->value) : 0;
        arg.address = s->address;
        args.push_back(arg);
        continue;
      }
      // One long push that carries this word and the next word parameter.
      if (is_word(p) && s->size == 4 && word_param_at(params, call, std::uint32_t{*off} + 2)) {
        arg.known = s->known;
        arg.value = s->known ? high_half(s->value) : 0;
        arg.address = s->address;
        args.push_back(arg);
        continue;
      }
    }
    // The low half of a long push that began one word earlier.
    if (is_word(p) && *off >= 2 && word_param_at(params, call, std::uint32_t{*off} - 2)) {
      // The slot must be a long, as a word slot there ends before this parameter. The test for an
      // offset of at least 2 keeps the unsigned subtraction from wrapping.
      if (const StackSlot* s = usable_slot(model, std::uint32_t{*off} - 2); s != nullptr && s->size == 4) {
        arg.known = s->known;
        arg.value = s->known ? low_half(s->value) : 0;
        arg.address = s->address;
        args.push_back(arg);
        continue;
      }
    }
    ++unbound;
  }
  return {std::move(args), unbound};
}

// Searches backwards from the instruction before k. The nearest one that has the register as a
// direct operand decides: an immediate load gives the value, anything else gives nullopt. With
// MOVEQ #9,D0 ahead of a push of D0 the answer is 9.
std::optional<std::int32_t> find_dreg_immediate(std::span<const m68k::DecodedInstruction> window, std::size_t k,
                                                std::uint8_t reg) {
  for (std::size_t i = std::min(k, window.size()); i-- > 0;) {
    const auto& insn = window[i];
    const m68k::Operand& src = source_of(insn);
    const m68k::Operand& dst = destination_of(insn);
    if (!names_data_register(src, reg) && !names_data_register(dst, reg)) continue;
    const auto* imm = src.get<m68k::Immediate>();
    if (imm == nullptr || !dst.is<m68k::DataReg>()) return std::nullopt;
    // A byte move is not accepted, because it leaves the upper bits of the register as they were.
    if (insn.mnemonic_class == m68k::MnemonicClass::Moveq ||
        (insn.mnemonic_class == m68k::MnemonicClass::Move && word_or_long_bytes(insn))) {
      return static_cast<std::int32_t>(imm->value);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

ResolvedOsCall resolve_os_call(std::uint8_t trap, std::span<const m68k::DecodedInstruction> window,
                               const StackModel& model) {
  ResolvedOsCall r = no_call(trap);
  const StackSlot* top = model.abandoned ? nullptr : model.slot_at(0);
  if (top == nullptr) return r;
  r.function_site = top->address;

  // A long push carries the function number in its high word and the first
  // word argument in its low word.
  std::optional<std::int32_t> raw;
  if (top->known) {
    raw = top->value;
  } else {
    // The slot remembers the address of the instruction that filled it, which leads back to the
    // data register that was pushed.
    for (std::size_t i = 0; i < window.size(); ++i) {
      if (window[i].address != top->address) continue;
      if (const auto* d = source_of(window[i]).get<m68k::DataReg>()) raw = find_dreg_immediate(window, i, d->reg);
      break;
    }
  }
  if (!raw) return r;
  const auto bits = static_cast<std::uint32_t>(*raw);
  // A long slot of $00020041 gives function 2.
  r.function = static_cast<std::uint16_t>(top->size == 4 ? bits >> 16 : bits & 0xFFFFu);

  r.call = tos::find_os_call(trap, *r.function);
  if (r.call == nullptr) return r;

  const auto own = r.call->params;
  r.known_values.assign(own.size(), std::nullopt);
  // The selector index of a variant refers to the call's own parameter list, so the values must be
  // bound against that list first. Entries without a known value stay empty and cannot match a
  // selector.
  for (const ResolvedArg& a : bind_call_arguments(own, *r.call, model).first) {
    if (a.known) r.known_values[a.index] = a.value;
  }

  std::span<const OsCallParam> params = own;
  for (const tos::OsCallVariant& v : r.call->variants) {
    if (v.selector_param < r.known_values.size() && r.known_values[v.selector_param] == v.selector_value) {
      params = v.params;
      r.variant_label = v.label;
      break;
    }
  }
  // From here the argument indexes follow the chosen list, while known_values keeps the order of
  // the call's own parameters.
  auto [args, unbound] = bind_call_arguments(params, *r.call, model);
  r.args = std::move(args);
  r.unresolved = unbound;
  r.completeness = unbound > 0 ? CallCompleteness::SomeUnbound : CallCompleteness::AllBound;
  return r;
}

}  // namespace vq::annotate
