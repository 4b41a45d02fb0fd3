#include "cview/call_evaluation.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cview/c_flow_helpers.hpp"

namespace zuviz {

namespace {

// A value this many nodes large (call results counted each time they are
// opened) is not worth working out: the answer would come too late to be
// of use, and a loop of calls could otherwise blow up.
constexpr std::size_t kCallEvaluationSteps = std::size_t{1} << 16;

// The low 8, 16 or 32 bits of `v` read as a signed number.
std::int64_t ce_sign_extended(std::uint64_t v, std::uint8_t bytes) {
  if (bytes == 1) return static_cast<std::int8_t>(static_cast<std::uint8_t>(v));
  if (bytes == 2) return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

const CallFact* ce_first_call_at(const RoutineFlow& flow, std::uint32_t address) {
  const auto it = std::ranges::find(flow.calls, address, &CallFact::address);
  return it == flow.calls.end() ? nullptr : &*it;
}

// True when the callee sees `value` as the caller's argument `argument`.
bool ce_received_as(const SymbolicValue& value, const CallArgument& argument) {
  if (const auto* r = std::get_if<SymEntryRegister>(&value.kind)) {
    const auto* at = std::get_if<LocationRegister>(&argument.location.where);
    return at != nullptr && at->reg == r->reg;
  }
  if (const auto* s = std::get_if<SymEntryStack>(&value.kind)) {
    const auto* at = std::get_if<LocationStack>(&argument.location.where);
    return at != nullptr && s->offset == std::int64_t{at->offset};
  }
  return false;
}

class CallArgumentEvaluator {
 public:
  CallArgumentEvaluator(std::span<const CallArgument> arguments, const RoutineFlow& callee)
      : arguments_(arguments), callee_(callee) {}

  // `open_calls` call results enclose `value`; `depth` counts every level.
  std::optional<std::int64_t> evaluate(const SymbolicValue& value, std::size_t open_calls, std::size_t depth) {
    if (depth > kMaxSymbolicNesting || steps_left_ == 0) return std::nullopt;
    --steps_left_;
    return std::visit(
        [&](const auto& kind) -> std::optional<std::int64_t> {
          using K = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<K, SymConstant>) {
            return ce_sign_extended(kind.value, value.bytes);
          } else if constexpr (std::is_same_v<K, SymEntryRegister>) {
            return argument_constant([&](const ValueLocation& l) {
              const auto* r = std::get_if<LocationRegister>(&l.where);
              return r != nullptr && r->reg == kind.reg;
            });
          } else if constexpr (std::is_same_v<K, SymEntryStack>) {
            return argument_constant([&](const ValueLocation& l) {
              const auto* s = std::get_if<LocationStack>(&l.where);
              return s != nullptr && std::int64_t{s->offset} == kind.offset;
            });
          } else if constexpr (std::is_same_v<K, SymCallResult>) {
            return call_result(kind, open_calls, depth);
          } else if constexpr (std::is_same_v<K, SymArithmetic>) {
            return arithmetic(kind, value.bytes, open_calls, depth);
          } else {
            return std::nullopt;
          }
        },
        value.kind);
  }

 private:
  // The constant of the first argument passed where `matches` says.
  template <typename Matches>
  std::optional<std::int64_t> argument_constant(Matches matches) const {
    const auto it = std::ranges::find_if(arguments_, [&](const CallArgument& a) { return matches(a.location); });
    if (it == arguments_.end()) return std::nullopt;
    const auto* c = std::get_if<SymConstant>(&it->value.kind);
    if (c == nullptr) return std::nullopt;
    return ce_sign_extended(c->value, it->value.bytes);
  }

  std::optional<std::int64_t> call_result(const SymCallResult& result, std::size_t open_calls, std::size_t depth) {
    if (open_calls >= kMaxNestedCallResults) return std::nullopt;
    const CallFact* inner = ce_first_call_at(callee_, result.call);
    if (inner == nullptr || !inner->name) return std::nullopt;
    const auto* r = std::get_if<LocationRegister>(&inner->result.where);
    if (r == nullptr || r->reg != result.reg) return std::nullopt;
    std::vector<CallArgument> constants;
    constants.reserve(inner->arguments.size());
    for (const CallArgument& argument : inner->arguments) {
      const auto v = evaluate(argument.value, open_calls + 1, depth + 1);
      if (!v) return std::nullopt;
      constants.push_back(CallArgument{argument.parameter, argument.direction, argument.ty, argument.location,
                                       SymbolicValue{SymConstant{static_cast<std::uint32_t>(*v)}, 4, {result.call}}});
    }
    return evaluate_arithmetic_helper(*inner->name, constants);
  }

  std::optional<std::int64_t> arithmetic(const SymArithmetic& op, std::uint8_t bytes, std::size_t open_calls,
                                         std::size_t depth) {
    const auto left = evaluate(*op.left, open_calls, depth + 1);
    if (!left) return std::nullopt;
    const auto right = evaluate(*op.right, open_calls, depth + 1);
    if (!right) return std::nullopt;
    // The 68000's 32-bit wrap-around, done unsigned.
    const auto l = static_cast<std::uint32_t>(*left);
    const auto r = static_cast<std::uint32_t>(*right);
    std::uint32_t out = 0;
    if (op.operation == "or") {
      out = l | r;
    } else if (op.operation == "add") {
      out = l + r;
    } else if (op.operation == "and") {
      out = l & r;
    } else if (op.operation == "eor" || op.operation == "xor") {
      out = l ^ r;
    } else if (op.operation == "subtract") {
      out = l - r;
    } else {
      return std::nullopt;
    }
    return ce_sign_extended(out, bytes);
  }

  std::span<const CallArgument> arguments_;
  const RoutineFlow& callee_;
  std::size_t steps_left_ = kCallEvaluationSteps;
};

}  // namespace

std::optional<std::string_view> runtime_helper_operator(std::string_view name) {
  const auto ends_long = [name](std::string_view tail) { return name.size() > 4 && name.ends_with(tail); };
  if (name.find("mul") != std::string_view::npos || ends_long("CXM33")) return "*";
  if (name.find("div") != std::string_view::npos || ends_long("CXD33") || ends_long("CXD22")) return "/";
  if (name.find("mod") != std::string_view::npos) return "%";
  if (name == "_ladd" || name == "ladd") return "+";
  return std::nullopt;
}

std::optional<std::int64_t> evaluate_with_call_arguments(const SymbolicValue& value,
                                                         std::span<const CallArgument> arguments,
                                                         const RoutineFlow& callee) {
  return CallArgumentEvaluator(arguments, callee).evaluate(value, 0, 0);
}

const CallFact* forwarded_helper_call(const CallFact* inner, const CallArgument& first, const CallArgument& second) {
  if (inner == nullptr || inner->arguments.size() != 2) return nullptr;
  if (!ce_received_as(inner->arguments[0].value, first) || !ce_received_as(inner->arguments[1].value, second)) {
    return nullptr;
  }
  return inner;
}

std::optional<SymbolicValue> common_exit_value(std::span<const ExitValue> values, std::size_t count) {
  if (values.empty() || values.size() != count) return std::nullopt;
  const SymbolicValue& first = values.front().value;
  for (const ExitValue& v : values) {
    if (v.value.kind != first.kind || v.value.bytes != first.bytes) return std::nullopt;
  }
  return first;
}

std::optional<CallOperation> evaluate_call_operation(std::span<const RoutineRecord> routines, const CallFact& call) {
  if (call.evaluated_result) {
    CallOperation answer{std::nullopt, *call.evaluated_result};
    if (call.arguments.size() == 2) {
      // Every name the flow analysis folds says its operator; a folded call
      // whose name says none is taken for a remainder.
      answer.op = std::string(runtime_helper_operator(call.name.value_or("")).value_or("%"));
    }
    return answer;
  }
  if (call.user_declared || !call.target) return std::nullopt;
  const auto routine = std::ranges::find(routines, *call.target, &RoutineRecord::address);
  if (routine == routines.end() || !routine->c_facts || routine->incomplete) return std::nullopt;
  const RoutineFlow& callee = *routine->c_facts;
  if (callee.incomplete || callee.returns.empty()) return std::nullopt;
  const auto* r = std::get_if<LocationRegister>(&call.result.where);
  if (r == nullptr) return std::nullopt;
  std::vector<ExitValue> in_register;
  for (const ExitValue& exit : callee.exits) {
    if (exit.reg == r->reg) in_register.push_back(exit);
  }
  const auto common = common_exit_value(in_register, callee.returns.size());
  if (!common) return std::nullopt;
  const auto value = evaluate_with_call_arguments(*common, call.arguments, callee);
  if (!value) return std::nullopt;
  CallOperation answer{std::nullopt, *value};
  if (const auto* inner_result = std::get_if<SymCallResult>(&common->kind);
      inner_result != nullptr && call.arguments.size() == 2) {
    const CallFact* inner = forwarded_helper_call(ce_first_call_at(callee, inner_result->call), call.arguments[0],
                                                  call.arguments[1]);
    if (inner != nullptr && inner->name) {
      if (const auto op = runtime_helper_operator(*inner->name)) answer.op = std::string(*op);
    }
  }
  return answer;
}

}  // namespace zuviz
