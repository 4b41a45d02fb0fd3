/*
 * Works out what a call does, in two phases. First it reads argument values out of the caller's
 * path state, through the locations the callee's contract gives, and appends inputs, strings, the
 * call fact and memory writes to the flow. Then it damages the state: the stack is dropped where
 * the callee may have written to it, clobbered registers become unknown, and the result location
 * receives a call-result value. The first phase has to finish before the second starts, because
 * arguments and the hidden result pointer live in registers and slots that the second one erases.
 * A conditional branch stops after the first phase.
 */
#include "cview/c_flow_calls.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cview/c_flow_helpers.hpp"
#include "cview/c_flow_operands.hpp"
#include "cview/c_flow_values.hpp"
#include "cview/printf_format.hpp"

namespace zuviz {

OperandReference operand_reference_of(const SymbolicAddress& symbol) {
  return OperandReference{symbol.symbol, symbol.section, symbol.offset};
}

SymbolicAddress symbolic_address_of(const OperandReference& reference) {
  return SymbolicAddress{reference.name, reference.section, reference.offset};
}

std::uint8_t c_type_width(const CType& type) {
  if (const auto* i = std::get_if<CTypeInteger>(&type)) return i->bytes.value_or(4);
  if (const auto* f = std::get_if<CTypeFloat>(&type)) return f->bytes;
  // The result is a single byte, so a larger aggregate cannot be expressed: 12 bytes give 12,
  // while 300 bytes give 4.
  if (const auto* g = std::get_if<CTypeAggregate>(&type)) return g->bytes < 256 ? static_cast<std::uint8_t>(g->bytes) : 4;
  return 4;
}

bool is_user_contract(const FunctionContract& contract) { return contract.source.starts_with("User contract:"); }

namespace {

namespace m68k = vq::m68k;

SymbolicValue call_unknown(std::uint8_t bytes) { return SymbolicValue{SymUnknown{}, bytes, {}}; }

bool is_string_pointer(const CType& type) {
  const auto* p = std::get_if<CTypePointer>(&type);
  return p != nullptr && p->role == PointerRole::String;
}

bool transfers_control(m68k::MnemonicClass c) {
  using C = m68k::MnemonicClass;
  return c == C::Bra || c == C::Bsr || c == C::Bcc || c == C::Dbcc || c == C::Jmp || c == C::Jsr;
}

// The value of a `bytes`-wide stack argument at callee offset `offset` in
// the argument view: the callee's entry stack pointer lies 4 bytes below
// the view's (the return address a call pushes, or the caller's own return
// address that a jump leaves on top).
SymbolicValue stack_argument(const PathState& view, std::int64_t offset, std::uint8_t bytes, std::uint32_t at) {
  // With the view's stack pointer at entry-8, callee offset 4 gives slot -8 + 4 - 4 = -8, the
  // longword on top of the stack before the call pushes its return address. An untracked stack
  // pointer or an overflowing sum yields an unknown value of the requested width.
  const auto* sp = std::get_if<SymStackAddress>(&view.registers[kStackPointerIndex].kind);
  std::int64_t slot = 0;
  if (sp == nullptr || __builtin_add_overflow(sp->offset, offset - 4, &slot)) return call_unknown(bytes);
  return read_stack_slot(view, slot, bytes, at);
}

SymbolicValue argument_value(const PathState& view, const ValueLocation& location, std::uint8_t width,
                             std::uint32_t at) {
  // A stack location brings its own byte count and `width` is ignored for it; only a register
  // value is cut to the width of the parameter's type.
  if (const auto* s = std::get_if<LocationStack>(&location.where)) return stack_argument(view, s->offset, s->bytes, at);
  if (const auto* r = std::get_if<LocationRegister>(&location.where)) {
    return value_at_width(view.registers[register_index(r->reg)], width);
  }
  return call_unknown(width);
}

// The address a constant or absolute value stands for, when it is one.
std::optional<std::uint32_t> pointer_address(const SymbolicValue& value) {
  if (const auto* c = std::get_if<SymConstant>(&value.kind)) return c->value;
  if (const auto* a = std::get_if<SymAddress>(&value.kind)) return a->address;
  return std::nullopt;
}

std::optional<std::uint32_t> constant_of(const SymbolicValue& value) {
  if (const auto* c = std::get_if<SymConstant>(&value.kind)) return c->value;
  return std::nullopt;
}

// A contract qualifies by its name alone or by a string parameter called "format". Under a user
// contract one string parameter of whatever name is enough.
bool names_format_call(const FunctionContract& contract, bool user) {
  constexpr std::array<std::string_view, 4> kFormatCallees{"printf", "fprintf", "sprintf", "snprintf"};
  if (std::ranges::find(kFormatCallees, contract.name) != kFormatCallees.end()) return true;
  if (!contract.parameters) return false;
  return std::ranges::any_of(*contract.parameters, [user](const ContractParameter& p) {
    return is_string_pointer(p.ty) && (p.name == "format" || user);
  });
}

std::optional<std::string> format_text(const SymbolicValue& value, const FlowEvalContext& context) {
  // A numeric address is read through the resolver, while an address known only as symbol, section
  // and offset is looked up among the strings keyed that way.
  if (const auto a = pointer_address(value)) return context.resolver(*a);
  if (const auto* s = std::get_if<SymSymbolicAddress>(&value.kind)) {
    const auto found = context.symbol_strings.find(operand_reference_of(s->symbol));
    if (found != context.symbol_strings.end()) return found->second;
  }
  return std::nullopt;
}

// The extra arguments of a printf-style call, typed by its format text and
// laid out after its last stack argument. Typing stops at the first
// argument whose size or slot cannot be fixed.
void append_variadic_arguments(const FunctionContract& contract, const PathState& view, std::uint32_t at,
                               const FlowEvalContext& context, RoutineFlow& flow,
                               std::vector<CallArgument>& arguments) {
  const bool user = is_user_contract(contract);
  if (!names_format_call(contract, user)) return;
  // Unless the user declared the contract, the extra arguments are placed only when the ABI states
  // that zero scalars travel in registers; otherwise the first of them might not be on the stack.
  const bool stack_only = contract.abi.scalar_registers && *contract.abi.scalar_registers == 0;
  if (!stack_only && !user) return;
  // The first argument with the string role is taken as the format, so its position in the
  // contract matters when there are several.
  const auto format = std::ranges::find_if(arguments, [](const CallArgument& a) { return is_string_pointer(a.ty); });
  if (format == arguments.end()) return;
  const std::optional<std::string> text = format_text(format->value, context);
  if (!text) return;

  // Offset 4 is the first slot above the return address. Only a user contract may start there;
  // other contracts need a stack argument to continue from.
  std::uint32_t offset = 4;
  bool may_follow = user;
  // Searches backwards for the last argument on the stack. One at offset 8 with a 4-byte slot puts
  // the first extra argument at 12. An end past 0xFFFF would not fit the 16-bit offset of a
  // location and is passed over.
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
    const auto* s = std::get_if<LocationStack>(&it->location.where);
    if (s != nullptr && std::uint32_t{s->offset} + s->slot_bytes <= 0xFFFFu) {
      offset = std::uint32_t{s->offset} + s->slot_bytes;
      may_follow = true;
      break;
    }
  }
  const auto conversions = printf_format_arguments(*text, contract.abi);
  if (!conversions) return;
  const std::optional<std::uint8_t> alignment = contract.abi.stack_alignment;
  const bool aligned = alignment && (*alignment == 1 || *alignment == 2 || *alignment == 4);
  std::size_t number = 0;
  for (const auto& [type, direction] : *conversions) {
    if (!may_follow) break;
    std::uint32_t size = 0;
    if (const auto* i = std::get_if<CTypeInteger>(&type)) {
      if (!i->bytes) break;
      size = *i->bytes;
    } else if (std::holds_alternative<CTypePointer>(type)) {
      size = 4;
    } else if (const auto* f = std::get_if<CTypeFloat>(&type)) {
      size = f->bytes;
    } else if (const auto* g = std::get_if<CTypeAggregate>(&type)) {
      if (g->bytes >= 256) break;
      size = g->bytes;
    } else {
      break;
    }
    std::uint32_t slot = 0;
    if (aligned) {
      // Rounds the size up to the alignment: 1 byte at alignment 2 gives (1 + 1) / 2 * 2 = 2, and
      // 12 bytes at alignment 4 stay 12. Without a usable alignment only 4-byte values of a user
      // contract have a certain slot.
      slot = (size + *alignment - 1) / *alignment * *alignment;
    } else if (user && size == 4) {
      slot = 4;
    } else {
      break;
    }
    // A slot must fit the location's byte count; an empty argument has none.
    if (size == 0 || slot > 0xFF) break;
    SymbolicValue value = stack_argument(view, offset, static_cast<std::uint8_t>(size), at);
    record_inputs(value, at, flow.inputs);
    arguments.push_back(CallArgument{
        fmt::format("vararg{}", ++number), direction, type,
        ValueLocation{LocationStack{static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(size),
                                    static_cast<std::uint8_t>(slot)}},
        std::move(value)});
    offset += slot;
    // The next location could not hold this offset in its 16 bits, so typing ends before the
    // following conversion.
    if (offset > 0xFFFFu) may_follow = false;
  }
}

void append_strings(std::span<const CallArgument> arguments, const FlowEvalContext& context, RoutineFlow& flow) {
  for (const CallArgument& argument : arguments) {
    if (!is_string_pointer(argument.ty) && argument.parameter != "format") continue;
    const auto address = pointer_address(argument.value);
    if (!address) continue;
    const std::optional<std::string> text = context.resolver(*address);
    if (!text) continue;
    // The end is exclusive and counts the terminating zero: 5 characters at 0x1000 end at 0x1006.
    // The sum is made in 64 bits so that a string at the top of the address space is clamped
    // instead of wrapping to a small end.
    const std::uint64_t end = std::uint64_t{*address} + text->size() + 1;
    flow.strings.push_back({*address, static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFu))});
  }
}

std::optional<std::string> callee_name(const FunctionContract* callee, const FunctionCall& site,
                                       const FunctionDiscovery& unit) {
  // The contract's name wins over the site's symbol, and that wins over the name of the discovered
  // routine at the target address. An empty routine name counts as none.
  if (callee != nullptr) return callee->name;
  if (site.symbol) return site.symbol;
  if (site.target) {
    const auto routine = std::ranges::find(unit.routines, *site.target, &RoutineRecord::address);
    if (routine != unit.routines.end() && !routine->name.empty()) return routine->name;
  }
  return std::nullopt;
}

// A contract marked `machine_observed` does not count as a prototype, and a single parameter of
// unknown type, or an unknown result type, is enough to fail. An empty parameter list passes, but
// an absent one does not.
bool prototype_known(const FunctionContract* callee) {
  if (callee == nullptr || callee->machine_observed) return false;
  if (std::holds_alternative<CTypeUnknown>(callee->result_type) || !callee->parameters) return false;
  return std::ranges::none_of(*callee->parameters,
                              [](const ContractParameter& p) { return std::holds_alternative<CTypeUnknown>(p.ty); });
}

// The extent of one write. `length` keeps the symbolic size even when it is no constant, `bytes`
// is set when a number is known, and `exact` separates a size that is fully written from a mere
// upper limit.
struct OutputSize {
  std::optional<std::uint32_t> bytes;
  std::optional<SymbolicValue> length;
  bool exact = false;
};

// How much a library callee writes through an out argument, by its name.
OutputSize output_size_by_name(std::string_view name, std::span<const CallArgument> args) {
  OutputSize out;
  if (name == "memcpy" || name == "memset" || name == "memmove" || name == "strncpy") {
    out.exact = true;
    if (args.size() >= 3) {
      out.length = args[2].value;
      out.bytes = constant_of(args[2].value);
    }
  } else if (name == "fread") {
    // fread may deliver fewer items than asked, so size times count is only a limit and `exact`
    // stays false: 4 by 16 gives at most 64 bytes.
    if (args.size() >= 3) {
      const auto size = constant_of(args[1].value);
      const auto count = constant_of(args[2].value);
      std::uint32_t product = 0;
      // A product past 32 bits says nothing about the size.
      if (size && count && !__builtin_mul_overflow(*size, *count, &product)) out.bytes = product;
    }
  } else if (name == "fgets" || name == "snprintf") {
    if (args.size() >= 2) {
      out.length = args[1].value;
      const auto limit = constant_of(args[1].value);
      // fgets takes a signed limit, so a constant 0xFFFFFFFF is -1 there and gives no size;
      // snprintf takes an unsigned one and keeps the value.
      if (limit && (name == "snprintf" || static_cast<std::int32_t>(*limit) >= 0)) out.bytes = limit;
    }
  }
  return out;
}

// Records the writes through out and in-out arguments; true when one was
// recorded.
bool append_output_writes(const FunctionContract& contract, std::span<const CallArgument> args, std::uint32_t at,
                          RoutineFlow& flow) {
  const bool user = is_user_contract(contract);
  bool wrote = false;
  for (const CallArgument& argument : args) {
    if (argument.direction != ParameterDirection::Out && argument.direction != ParameterDirection::InOut) continue;
    // A user's function may share a library name without sharing its behaviour, so the name gives
    // a size only when the contract is not the user's.
    OutputSize size = user ? OutputSize{} : output_size_by_name(contract.name, args);
    const auto range = std::ranges::find(contract.output_ranges, argument.parameter, &OutputRange::parameter);
    // An output range declared for the parameter replaces the size found by name completely. Its
    // fixed byte count comes first, and a constant value of the length argument is used only
    // without one.
    if (range != contract.output_ranges.end()) {
      size = OutputSize{};
      if (range->length_parameter) {
        const auto length = std::ranges::find(args, *range->length_parameter, &CallArgument::parameter);
        if (length != args.end()) size.length = length->value;
      }
      size.bytes = range->bytes ? range->bytes : size.length ? constant_of(*size.length) : std::nullopt;
      size.exact = range->exact;
    }
    // An exact length of zero, as in a memset of 0 bytes, touches no memory. Skipping it also
    // keeps the caller from dropping its stack for this argument.
    if (size.exact && size.bytes == 0u) continue;
    flow.writes.push_back(MemoryWrite{at, argument.value, size.bytes, std::move(size.length), size.exact,
                                      std::nullopt, contract.name});
    wrote = true;
  }
  return wrote;
}

// The hidden result pointer as the call finds it.
SymbolicValue hidden_result_pointer(const PathState& view, const ValueLocation& pointer, std::uint32_t at) {
  if (const auto* s = std::get_if<LocationStack>(&pointer.where)) return stack_argument(view, s->offset, s->bytes, at);
  if (const auto* r = std::get_if<LocationRegister>(&pointer.where)) {
    return value_at_width(view.registers[register_index(r->reg)], 4);
  }
  return call_unknown(4);
}

// Clearing the slots alone would not tell a lost stack from one that has had nothing written to
// it, so the flag is set with it.
void lose_stack(PathState& state) {
  state.stack.clear();
  state.stack_unknown = true;
}

}  // namespace

void eval_call_site(const m68k::DecodedInstruction& insn, const FunctionCall& site, PathState& state,
                    const FunctionContract* callee, RoutineFlow& flow, const FlowEvalContext& context) {
  const std::uint32_t at = insn.address;
  const bool conditional = insn.mnemonic_class == m68k::MnemonicClass::Bcc;

  std::optional<SymbolicValue> target_value;
  if (transfers_control(insn.mnemonic_class)) {
    const m68k::Operand& operand = insn.operands[0];
    // Only the (An) and d16(An) forms give the call fact a target value. The registers that form
    // the address are inputs of the routine, and they are recorded ahead of the arguments.
    if (operand.is<m68k::AddrInd>() || operand.is<m68k::AddrDisp>()) {
      target_value = effective_address(state, operand, 4, at);
      record_inputs(*target_value, at, flow.inputs);
    }
  }

  // A jump leaves the caller's return address where a call's would be.
  std::optional<PathState> jumped;
  if (site.tail) {
    // With the stack pointer at entry+0, the view moves to 4 and callee offset 4 reads slot 4 + 4
    // - 4 = 4, the caller's own first stack argument. The adjustment is made on a copy, since
    // `state` itself must not move here.
    jumped = state;
    adjust_stack_pointer(*jumped, 4, at);
  }
  const PathState& view = jumped ? *jumped : state;

  std::vector<CallArgument> arguments;
  if (callee != nullptr && callee->parameters) {
    for (const ContractParameter& parameter : *callee->parameters) {
      SymbolicValue value = argument_value(view, parameter.location, c_type_width(parameter.ty), at);
      record_inputs(value, at, flow.inputs);
      arguments.push_back(CallArgument{parameter.name, parameter.direction, parameter.ty, parameter.location,
                                       std::move(value)});
    }
  }
  // The extra arguments come after the fixed ones because the format text and the first free slot
  // are both found among those already collected.
  if (callee != nullptr && callee->variadic) append_variadic_arguments(*callee, view, at, context, flow, arguments);
  append_strings(arguments, context, flow);

  const ValueLocation result = callee != nullptr ? callee->result : ValueLocation{};
  std::optional<SymbolicValue> hidden_pointer;
  // The pointer has to be taken now, since the clobbers below may erase the register or slot that
  // holds it. A conditional transfer returns before it would be used.
  if (const auto* indirect = std::get_if<LocationIndirect>(&result.where); indirect && !conditional) {
    hidden_pointer = hidden_result_pointer(view, *indirect->pointer, at);
  }
  const bool user = callee != nullptr && is_user_contract(*callee);
  flow.calls.push_back(CallFact{
      at,
      site.target,
      callee_name(callee, site, context.unit),
      callee != nullptr ? callee->purpose : std::nullopt,
      user,
      target_value,
      arguments,
      result,
      callee != nullptr ? callee->result_type : CType{},
      prototype_known(callee),
      callee != nullptr && callee->non_returning,
      conditional,
      callee != nullptr && !user ? evaluate_arithmetic_helper(callee->name, arguments) : std::nullopt,
  });

  const bool wrote_through_argument = callee != nullptr && append_output_writes(*callee, arguments, at, flow);
  // A callee whose effects are not known may write to places nobody can name, so the flow gets a
  // write of unknown address and size and is marked incomplete.
  if (callee == nullptr || !callee->effects_known) {
    flow.incomplete = true;
    flow.writes.push_back(MemoryWrite{at, call_unknown(4), std::nullopt, std::nullopt, false, std::nullopt,
                                      "unresolved callee memory effects"});
  }
  if (callee != nullptr) {
    for (const std::uint32_t global : callee->global_writes) {
      flow.writes.push_back(MemoryWrite{at, tracked_value(SymAddress{global}, 4, at), std::nullopt, std::nullopt, false,
                                        std::nullopt, callee->name});
    }
    if (callee->variadic) flow.incomplete = true;
  }

  // A conditional transfer may not be taken: the caller goes on as it was.
  if (conditional) return;
  // An argument the callee writes through may point into the caller's own frame, so even a known
  // write of this kind drops all tracked slots.
  if (callee == nullptr || !callee->effects_known || callee->variadic || wrote_through_argument) lose_stack(state);
  // A given clobber list is taken as complete and the other registers keep their values. Without a
  // list all of them become unknown, each at its present width.
  if (callee != nullptr && callee->clobbers) {
    for (const Register reg : *callee->clobbers) {
      state.registers[register_index(reg)] = call_unknown(reg.bank == RegisterBank::Float ? 12 : 4);
    }
  } else {
    for (SymbolicValue& value : state.registers) value = call_unknown(value.bytes);
  }
  // This comes after the clobbers so that the stack pointer is lost even when the list does not
  // name it.
  if (callee == nullptr || !callee->preserves_stack) state.registers[kStackPointerIndex] = call_unknown(4);
  // The result is stored last; placed before the clobbers, it would be wiped by a list that names
  // the result register.
  if (const auto* r = std::get_if<LocationRegister>(&result.where)) {
    state.registers[register_index(r->reg)] =
        tracked_value(SymCallResult{at, r->reg}, c_type_width(callee->result_type), at);
  } else if (const auto* list = std::get_if<LocationRegisters>(&result.where)) {
    for (const Register reg : list->regs) state.registers[register_index(reg)] = tracked_value(SymCallResult{at, reg}, 4, at);
  } else if (const auto* indirect = std::get_if<LocationIndirect>(&result.where)) {
    // `hidden_pointer` is set here: it was filled under the same indirect-result test, and the
    // conditional case has already returned. The storage usually lies in the caller's frame, hence
    // the stack is dropped.
    flow.writes.push_back(MemoryWrite{at, std::move(*hidden_pointer), indirect->bytes, std::nullopt, true, std::nullopt,
                                      "hidden result storage"});
    lose_stack(state);
  }
}

}  // namespace zuviz
