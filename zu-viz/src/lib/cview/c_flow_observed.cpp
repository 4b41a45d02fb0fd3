/*
 * Turns one flow record into a contract by building a map of parameters keyed by incoming register
 * or stack slot and refining it step by step. Input reads create the entries, calls that pass an
 * incoming value on lend it the callee's parameter name, type and direction, and writes through it
 * then mark it as an output buffer. That order matters, because output ranges refer to parameters
 * by the name held at that moment. Contradictory reads refuse the whole contract, whereas a write
 * that cannot be placed only clears effects_known. The result register and the variadic test come
 * last, from the exits and the finished list.
 */
#include "cview/c_flow_observed.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zuviz {

namespace {

// Stack slots first, by offset; then registers, data before address before
// floating point, by number. The finished parameter list keeps this order.
struct ObservedKey {
  // The read width is not part of the key, so two reads of one slot at different widths meet in
  // the same map entry, where the mismatch is noticed.
  bool is_register = false;
  std::int64_t offset = 0;
  Register reg;

  friend bool operator<(const ObservedKey& x, const ObservedKey& y) {
    // The order of banks follows the numeric values of RegisterBank, so reordering that
    // enumeration would reorder the parameters. Offsets of register keys are compared as 0 and
    // have no influence.
    return std::tuple(x.is_register, x.is_register ? 0 : x.offset, static_cast<int>(x.reg.bank), x.reg.number) <
           std::tuple(y.is_register, y.is_register ? 0 : y.offset, static_cast<int>(y.reg.bank), y.reg.number);
  }
};

constexpr std::int64_t kLargestIncomingOffset = 65535;

// The key of an incoming value: an entry register, or an entry stack slot
// that a 16-bit stack location can hold.
std::optional<ObservedKey> incoming_key(const SymbolicValue& value) {
  if (const auto* r = std::get_if<SymEntryRegister>(&value.kind)) return ObservedKey{true, 0, r->reg};
  if (const auto* s = std::get_if<SymEntryStack>(&value.kind)) {
    if (s->offset < 0 || s->offset > kLargestIncomingOffset) return std::nullopt;
    return ObservedKey{false, s->offset, {}};
  }
  return std::nullopt;
}

std::string register_parameter_name(const Register& reg) {
  switch (reg.bank) {
    case RegisterBank::Data: return fmt::format("D{}", reg.number);
    case RegisterBank::Address: return fmt::format("A{}", reg.number);
    case RegisterBank::Float: break;
  }
  return fmt::format("FP{}", reg.number);
}

// A register's location carries no width, so reading D0 as a byte and later as a long gives equal
// locations and is accepted, while a stack slot read both ways is not. The cast loses nothing
// because incoming_key admits only offsets from 0 to 65535.
ValueLocation read_location(const ObservedKey& key, std::uint8_t bytes) {
  if (key.is_register) return ValueLocation{LocationRegister{key.reg}};
  return ValueLocation{LocationStack{static_cast<std::uint16_t>(key.offset), bytes, bytes}};
}

ParameterDirection merged_direction(ParameterDirection held, ParameterDirection argument) {
  using D = ParameterDirection;
  // Rows: the parameter's direction so far; columns: the argument's.
  static constexpr std::array<std::array<D, 4>, 4> kMerge{{
      {D::Unknown, D::In, D::Out, D::InOut},
      {D::In, D::In, D::InOut, D::InOut},
      {D::Out, D::InOut, D::Out, D::InOut},
      {D::InOut, D::In, D::Out, D::InOut},
  }};
  return kMerge[static_cast<std::size_t>(held)][static_cast<std::size_t>(argument)];
}

// Where a write lands relative to an incoming pointer: the pointer's key and
// the constant offset added to it.
struct PointerTarget {
  ObservedKey key;
  std::uint32_t offset = 0;
};

// A write to A0 gives offset 0, and A0 + 8 or 8 + A0 gives offset 8. A nested sum such as (A0 + 4)
// + 8 gives none, because neither operand is itself an incoming value with a constant beside it.
std::optional<PointerTarget> pointer_target(const SymbolicValue& destination) {
  if (const auto key = incoming_key(destination)) return PointerTarget{*key, 0};
  const auto* sum = std::get_if<SymArithmetic>(&destination.kind);
  if (sum == nullptr || sum->operation != "add") return std::nullopt;
  const auto with_constant = [](const SymbolicValue& pointer,
                                const SymbolicValue& addend) -> std::optional<PointerTarget> {
    const auto key = incoming_key(pointer);
    const auto* c = std::get_if<SymConstant>(&addend.kind);
    // Constants with the top bit set stand for steps backwards, as 0xFFFFFFFC does for -4; taken
    // as an offset, such a value would place the write almost 4 GB ahead of the pointer.
    if (!key || c == nullptr || c->value >= 0x80000000u) return std::nullopt;
    return PointerTarget{*key, c->value};
  };
  if (auto left = with_constant(*sum->left, *sum->right)) return left;
  return with_constant(*sum->right, *sum->left);
}

struct OutputInterval {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive
  bool exact = false;
  // Orders by start, then end, which the merging of the intervals relies on after sorting.
  friend auto operator<=>(const OutputInterval&, const OutputInterval&) = default;
};

// An address gives a pointer of unknown role, and a callee's result takes the type recorded at
// that call, or unknown if the call is not in the flow. Anything else is an integer of the value's
// width, so an incoming pointer returned unchanged also shows up as an integer.
CType exit_value_type(const SymbolicValue& value, const RoutineFlow& flow) {
  if (std::holds_alternative<SymAddress>(value.kind) || std::holds_alternative<SymStackAddress>(value.kind)) {
    return CTypePointer{PointerRole::Unknown};
  }
  if (const auto* result = std::get_if<SymCallResult>(&value.kind)) {
    const auto call = std::ranges::find(flow.calls, result->call, &CallFact::address);
    return call != flow.calls.end() ? call->result_type : CType{CTypeUnknown{}};
  }
  return CTypeInteger{value.bytes, std::nullopt};
}

AbiProfile observed_profile(bool forwards_variadic_arguments) {
  AbiProfile abi;
  abi.name = std::string(kObservedAbiName);
  abi.stack_alignment = 2;
  // Forwarding the address of the arguments behind the last parameter implies arguments laid out
  // on the stack, so the register counts become 0 instead of staying open, and int takes 4 bytes.
  if (forwards_variadic_arguments) {
    abi.int_bytes = 4;
    abi.stack_alignment = 4;
    abi.scalar_registers = 0;
    abi.pointer_registers = 0;
  }
  return abi;
}

}  // namespace

std::optional<FunctionContract> contract_from_observed_machine(std::string_view name, const RoutineFlow& flow) {
  if (!flow.preserves_stack && !flow.non_returning) return std::nullopt;

  std::map<ObservedKey, ContractParameter> parameters;
  for (const InputFact& input : flow.inputs) {
    const auto key = incoming_key(input.value);
    if (!key) return std::nullopt;
    ValueLocation location = read_location(*key, input.value.bytes);
    auto found = parameters.find(*key);
    if (found == parameters.end()) {
      ContractParameter made;
      made.name = key->is_register ? register_parameter_name(key->reg) : fmt::format("stack+{}", key->offset);
      // The type comes from the first read of the key; later plain reads leave it alone, and a
      // read through the pointer turns it into a buffer for good.
      made.ty = CTypeInteger{input.value.bytes, std::nullopt};
      made.location = std::move(location);
      found = parameters.emplace(*key, std::move(made)).first;
    } else if (!(found->second.location == location)) {
      return std::nullopt;  // one slot read at two widths
    }
    if (input.pointer_read) {
      found->second.ty = CTypePointer{PointerRole::Buffer};
      found->second.direction = ParameterDirection::In;
    }
  }

  // A wrapper that hands stack+4 on to a callee's string parameter gets that parameter's name and
  // string type, which the variadic test below depends on. With several such calls the last one
  // decides name and type.
  for (const CallFact& call : flow.calls) {
    for (const CallArgument& argument : call.arguments) {
      const auto key = incoming_key(argument.value);
      if (!key) continue;
      const auto found = parameters.find(*key);
      if (found == parameters.end()) continue;
      found->second.name = argument.parameter;
      found->second.ty = argument.ty;
      found->second.direction = merged_direction(found->second.direction, argument.direction);
    }
  }

  bool effects_known = !flow.incomplete;
  std::set<std::uint32_t> global_writes;
  std::vector<OutputRange> output_ranges;
  std::map<std::string, std::vector<OutputInterval>> intervals;
  for (const MemoryWrite& write : flow.writes) {
    if (const auto* absolute = std::get_if<SymAddress>(&write.destination.kind)) {
      // Only the address is kept, so repeated writes to one place count once and their widths are
      // not recorded.
      global_writes.insert(absolute->address);
      continue;
    }
    const auto target = pointer_target(write.destination);
    const auto pointer = target ? parameters.find(target->key) : parameters.end();
    if (pointer == parameters.end()) {
      // The contract is still made, but it no longer claims to list all effects of the routine.
      effects_known = false;
      continue;
    }
    ContractParameter& parameter = pointer->second;
    parameter.ty = CTypePointer{PointerRole::Buffer};
    // A pointer read through before is read and written; a second write
    // keeps it so (it does not forget the read).
    const bool read_in = parameter.direction == ParameterDirection::In || parameter.direction == ParameterDirection::InOut;
    parameter.direction = read_in ? ParameterDirection::InOut : ParameterDirection::Out;
    // An output range is recorded without a start, so one that begins beyond the pointer cannot be
    // called exact.
    const bool exact = target->offset == 0 && write.exact;
    const auto length_key = write.length ? incoming_key(*write.length) : std::nullopt;
    const auto length = length_key ? parameters.find(*length_key) : parameters.end();
    if (length != parameters.end()) {
      std::optional<std::uint32_t> bytes;
      // A known count is measured from the pointer itself: 16 bytes written at offset 4 give 20.
      // If the sum does not fit 32 bits, the count is left out and the range still names its
      // length parameter.
      if (write.bytes && std::uint64_t{target->offset} + *write.bytes <= 0xFFFFFFFFu) {
        bytes = target->offset + *write.bytes;
      }
      output_ranges.push_back(OutputRange{parameter.name, bytes, length->second.name, exact});
    } else if (!write.bytes) {
      output_ranges.push_back(OutputRange{parameter.name, std::nullopt, std::nullopt, exact});
    } else {
      // Writes of known size are held back as intervals, 4 bytes at offset 8 becoming 8 to 12, so
      // that neighbouring writes can be joined into one range below.
      const std::uint64_t end = std::uint64_t{target->offset} + *write.bytes;
      if (end > 0xFFFFFFFFu) {
        effects_known = false;
        continue;
      }
      intervals[parameter.name].push_back({target->offset, static_cast<std::uint32_t>(end), write.exact});
    }
  }
  for (auto& [parameter, spans] : intervals) {
    std::ranges::sort(spans);
    std::uint32_t covered = 0;
    std::uint32_t largest = 0;
    bool exact = true;
    for (const OutputInterval& span : spans) {
      // Tests for gaps, with covered as the end reached so far. Exact writes 0 to 4 and 4 to 8
      // give an exact range of 8 bytes; 0 to 2 and 4 to 6 give 6 bytes that are not exact, as
      // bytes 2 and 3 stay untouched.
      exact = exact && span.exact && span.start <= covered;
      covered = std::max(covered, span.end);
      largest = std::max(largest, span.end);
    }
    output_ranges.push_back(OutputRange{parameter, largest, std::nullopt, exact});
  }

  constexpr std::size_t kMostParameters = 32;
  if (parameters.size() > kMostParameters) return std::nullopt;
  std::vector<ContractParameter> list;
  list.reserve(parameters.size());
  std::uint32_t covered = 0;
  for (auto& [key, parameter] : parameters) {
    if (const auto* s = std::get_if<LocationStack>(&parameter.location.where)) {
      const std::uint32_t end = std::uint32_t{s->offset} + s->bytes;
      // Relies on the map yielding stack slots by rising offset. After a 4-byte slot at 4, covered
      // is 8, so a slot at 6 overlaps and refuses the contract. The end must fit 16 bits too: 2
      // bytes at 65534 end at 65536 and are refused.
      if (s->offset < covered || end > 0xFFFFu) return std::nullopt;
      covered = end;
    }
    list.push_back(std::move(parameter));
  }

  // A set, so that a return address listed twice counts once when compared with the exits of a
  // register.
  const std::set<std::uint32_t> returns(flow.returns.begin(), flow.returns.end());
  std::optional<Register> result;
  CType result_type = CTypeUnknown{};
  std::size_t candidates = 0;
  for (const Register reg : {Register{RegisterBank::Data, 0}, Register{RegisterBank::Address, 0},
                             Register{RegisterBank::Float, 0}}) {
    std::vector<const ExitValue*> values;
    for (const ExitValue& exit : flow.exits) {
      if (exit.reg == reg) values.push_back(&exit);
    }
    // With two returns, a register needs two exit values to qualify; one set on a single path is
    // no result. A routine without returns has no result at all.
    if (returns.empty() || values.size() != returns.size()) continue;
    const bool same_width = std::ranges::all_of(
        values, [&](const ExitValue* v) { return v->value.bytes == values.front()->value.bytes; });
    if (!same_width) continue;
    ++candidates;
    result = reg;
    result_type = exit_value_type(values.front()->value, flow);
    for (const ExitValue* v : values) {
      // Differing types do not disqualify the register: an address at one return and a 4-byte
      // constant at another leave the result in place with an unknown type.
      if (!(exit_value_type(v->value, flow) == result_type)) {
        result_type = CTypeUnknown{};
        break;
      }
    }
  }
  // If D0 and A0 both hold a value at every return, nothing here tells which one the caller uses,
  // so neither is named.
  if (candidates != 1) {
    result.reset();
    result_type = CTypeUnknown{};
  }

  bool variadic = false;
  if (!list.empty() && !flow.calls.empty()) {
    // Registers sort behind stack slots, so a routine that also reads an incoming register has a
    // register as its last parameter and is not taken as variadic.
    const ContractParameter& last = list.back();
    const auto* s = std::get_if<LocationStack>(&last.location.where);
    const auto* p = std::get_if<CTypePointer>(&last.ty);
    if (s != nullptr && p != nullptr && p->role == PointerRole::String) {
      // The first byte behind the last parameter: a string pointer of 4 bytes at offset 8 gives
      // 12. A call that receives the stack address 12 is being given the start of the further
      // arguments.
      const std::int64_t past = std::int64_t{s->offset} + s->bytes;
      variadic = std::ranges::any_of(flow.calls, [past](const CallFact& call) {
        return std::ranges::any_of(call.arguments, [past](const CallArgument& argument) {
          const auto* address = std::get_if<SymStackAddress>(&argument.value.kind);
          return address != nullptr && address->offset == past;
        });
      });
    }
  }

  FunctionContract contract;
  contract.name = std::string(name);
  contract.abi = observed_profile(variadic);
  contract.parameters = std::move(list);
  contract.variadic = variadic;
  contract.result_type = std::move(result_type);
  if (result) contract.result = ValueLocation{LocationRegister{*result}};
  contract.non_returning = flow.non_returning;
  contract.source = std::string(kObservedContractSource);
  contract.machine_observed = true;
  contract.clobbers = flow.may_clobber;
  contract.preserves_stack = flow.preserves_stack;
  // When this is false, the global writes and output ranges listed next are still those that were
  // found, but others may exist.
  contract.effects_known = effects_known;
  contract.global_writes.assign(global_writes.begin(), global_writes.end());
  contract.output_ranges = std::move(output_ranges);
  return contract;
}

}  // namespace zuviz
