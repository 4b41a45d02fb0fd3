#include <algorithm>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "stos/stos_arguments.hpp"
#include "stos/stos_operands.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

using vq::m68k::DecodedInstruction;
using vq::m68k::EffectKey;
using vq::m68k::Operation;
using vq::m68k::Operand;
using Expr = StosExpression;
using namespace stos_operands;

constexpr std::string_view kDimensioning = "DIMENSIONING of an array";
constexpr std::size_t kDimensionLookBack = 6;
constexpr std::uint32_t kMaxDimensionCount = 15;
// A count beyond what any routine's analysis can give (a catalogue row may
// claim any number): no more unknown arguments than this are made.
constexpr std::uint64_t kMaxMissingArguments = 4096;

bool known(const std::optional<Expr>& e) { return e && !e->is_unresolved(); }

// The operator of ADD, SUB, AND, EOR and OR between the top of the argument
// stack and D0.
std::optional<std::string_view> infix_of(Operation operation) {
  switch (operation) {
    case Operation::Add: return "+";
    case Operation::Subtract: return "-";
    case Operation::And: return "AND";
    case Operation::Xor: return "XOR";
    case Operation::Or: return "OR";
    default: return std::nullopt;
  }
}

// MOVE (not MOVEA or MOVEQ, which the walk tells by their operands).
bool moves(const DecodedInstruction& insn) { return vq::m68k::class_facts(insn).effect == EffectKey::Move; }

std::optional<std::uint32_t> moveq_into_d0(const DecodedInstruction& insn) {
  if (vq::m68k::class_facts(insn).effect != EffectKey::Moveq || !is_data_register(insn.operands[1], 0)) {
    return std::nullopt;
  }
  const auto* imm = insn.operands[0].get<vq::m68k::Immediate>();
  if (imm == nullptr) return std::nullopt;
  return imm->value;
}

std::string_view size_keyword(const DecodedInstruction& insn, std::string_view byte, std::string_view word,
                              std::string_view other) {
  if (insn.size == vq::m68k::InstructionSize::byte()) return byte;
  if (insn.size == vq::m68k::InstructionSize::word()) return word;
  return other;
}

class ArgumentReplay {
 public:
  ArgumentReplay(std::span<const std::uint32_t> instructions, const StosDecodeContext& context,
                 const std::map<std::uint32_t, std::uint32_t>& line_starts, std::span<const StosCallMatch> calls,
                 std::span<const std::uint8_t> text)
      : instructions_(instructions), context_(context), line_starts_(line_starts), text_(text) {
    for (const StosCallMatch& m : calls) matches_.emplace(m.call_address, &m);
    find_dimensions(calls);
  }

  StosCallArguments run() {
    for (std::size_t i = 0; i < instructions_.size(); ++i) {
      const std::uint32_t t = instructions_[i];
      if (line_starts_.contains(t)) reset();
      const auto insn = decode_stos_context_at(context_, t);
      if (!insn) continue;
      if (const auto match = matches_.find(t); match != matches_.end()) {
        if (!handle_call(i, *match->second)) break;
        continue;
      }
      step(i, *insn);
    }
    return std::move(out_);
  }

 private:
  void reset() {
    stack_.clear();
    a0_.reset();
    d0_.reset();
    d0_constant_.reset();
  }

  void clear_d0() {
    d0_.reset();
    d0_constant_.reset();
  }

  // Arrays whose DIMENSIONING call is set up by LEA slot,A0 and MOVEQ #n,D0
  // within the six instructions before it take n + 1 indexes.
  void find_dimensions(std::span<const StosCallMatch> calls) {
    for (const StosCallMatch& m : calls) {
      if (m.catalogue_name != kDimensioning) continue;
      const auto at = std::lower_bound(instructions_.begin(), instructions_.end(), m.call_address);
      if (at == instructions_.end() || *at != m.call_address) continue;
      std::optional<std::uint32_t> slot;
      std::optional<std::uint32_t> count;
      for (auto it = at; it != instructions_.begin() && at - it < static_cast<std::ptrdiff_t>(kDimensionLookBack);) {
        const auto insn = decode_stos_context_at(context_, *--it);
        if (!insn) continue;
        if (!slot) slot = lea_absolute_into(*insn, 0);
        if (const auto n = moveq_into_d0(*insn); !count && n && *n <= kMaxDimensionCount) count = *n;
      }
      if (slot && count) dimensions_[*slot] = *count + 1;
    }
  }

  std::optional<std::uint32_t> a0_variable() const {
    if (a0_ && a0_->is_variable()) return a0_->slot();
    return std::nullopt;
  }

  std::optional<std::uint32_t> dimensions_of(std::optional<std::uint32_t> slot) const {
    if (!slot) return std::nullopt;
    const auto it = dimensions_.find(*slot);
    if (it == dimensions_.end()) return std::nullopt;
    return it->second;
  }

  bool next_stores_through_a0(std::size_t position) const {
    if (position + 1 >= instructions_.size()) return false;
    const auto next = decode_stos_context_at(context_, instructions_[position + 1]);
    return next && is_a6_pop(next->operands[0]) && is_indirect(next->operands[1], 0);
  }

  // False when the call ends the walk.
  bool handle_call(std::size_t position, const StosCallMatch& m) {
    const std::string& name = m.catalogue_name;
    if (name == "EXIT TO GEM" || name == "RETURN TO STOS") return false;
    const std::uint64_t declared = m.arguments.value_or(0);
    const bool dimensioning = name == kDimensioning;
    const bool element = name == "Points to an array variable" || name == "POINTS TO AN ARRAY VARIABLE";
    const auto variable = a0_variable();
    std::uint64_t count = declared;
    if (dimensioning) {
      if (variable && d0_constant_ && *d0_constant_ <= kMaxDimensionCount) dimensions_[*variable] = *d0_constant_ + 1;
      if (const auto dims = dimensions_of(variable)) count = *dims;
    } else if (element) {
      const bool store = next_stores_through_a0(position);
      if (variable) count = dimensions_of(variable).value_or(store ? declared : 1);
      if (store && a0_) count = std::min<std::uint64_t>(count, stack_.empty() ? 0 : stack_.size() - 1);
    }
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(count, stack_.size()));
    std::vector<Expr> entries(stack_.end() - static_cast<std::ptrdiff_t>(taken), stack_.end());
    stack_.resize(stack_.size() - taken);

    std::vector<Expr> arguments;
    bool made_element = false;
    if ((dimensioning || element) && a0_) {
      if (variable) arguments.push_back(Expr::variable(*variable));
      if (entries.empty()) {
        arguments.emplace_back();
      } else {
        arguments.insert(arguments.end(), entries.begin(), entries.end());
      }
      if (element && variable) {
        a0_ = Expr::array_element(*variable, std::vector<Expr>(arguments.begin() + 1, arguments.end()));
        made_element = true;
      }
    } else {
      // The entries a short stack lacks come first, as unknowns.
      const std::uint64_t missing = std::min<std::uint64_t>(count - taken, kMaxMissingArguments);
      arguments.resize(static_cast<std::size_t>(missing));
      arguments.insert(arguments.end(), entries.begin(), entries.end());
    }
    if (m.returns_value) stack_.push_back(arguments.empty() ? Expr::named(name) : Expr::call(name, arguments));
    out_.arguments[m.call_address] = std::move(arguments);
    clear_d0();
    if (!made_element) a0_.reset();
    return true;
  }

  void record(std::uint32_t at, StosStatement::Assign s) { out_.statements[at] = StosStatement{std::move(s)}; }
  void record(std::uint32_t at, StosStatement::Command2 s) { out_.statements[at] = StosStatement{std::move(s)}; }
  void record(std::uint32_t at, StosStatement::Command s) { out_.statements[at] = StosStatement{std::move(s)}; }
  void record(std::uint32_t at, StosStatement::If s) { out_.statements[at] = StosStatement{std::move(s)}; }

  void pop_into(std::size_t position, const DecodedInstruction& insn) {
    const Operand& destination = insn.operands[1];
    const std::uint32_t t = instructions_[position];
    if (stack_.empty()) {
      if (is_data_register(destination, 0)) clear_d0();
      if (is_address_register(destination, 0)) a0_.reset();
      return;
    }
    Expr v = std::move(stack_.back());
    stack_.pop_back();
    if (is_indirect(destination, 0)) {
      if (!v.is_unresolved() && a0_) record(t, StosStatement::Assign{*a0_, std::move(v)});
    } else if (is_data_register(destination, 0)) {
      d0_ = std::move(v);
      d0_constant_.reset();
    } else if (is_address_register(destination, 0)) {
      a0_ = std::move(v);
    } else if (vq::m68k::compares_or_tests(insn) && insn.operands[1].empty() && !v.is_unresolved()) {  // TST
      const bool has_next = position + 1 < instructions_.size();
      const std::uint32_t next = has_next ? instructions_[position + 1] : 0;
      record(is_beq_at(has_next, next, context_).value_or(t), StosStatement::If{std::move(v)});
    }
  }

  // An instruction that rewrites the top of the argument stack in place.
  void change_top(const DecodedInstruction& insn) {
    const Operation operation = vq::m68k::operation_of(insn);
    const Operand& source = insn.operands[0];
    const bool onto_top = is_indirect(insn.operands[1], kA6);
    const std::optional<std::string_view> op = infix_of(operation);
    if (op && is_data_register(source, 0) && onto_top) {
      // An unset D0 takes part as an unknown.
      const Expr value = d0_.value_or(Expr{});
      clear_d0();
      if (stack_.empty()) return;
      Expr& top = stack_.back();
      if (value.is_unresolved() || top.is_unresolved()) {
        top = Expr{};
        return;
      }
      top = Expr::infix(std::string(*op), top, value);
      return;
    }
    if (stack_.empty()) return;
    if (moves(insn) && is_indirect(source, 0) && onto_top) {
      stack_.back() = known(a0_) ? Expr::call("LEEK", {*a0_}) : Expr{};
      return;
    }
    stack_.back() = expr_from_unary_instruction(stack_.back(), operation);
  }

  void step(std::size_t position, const DecodedInstruction& insn) {
    const std::uint32_t t = instructions_[position];
    const Operand& source = insn.operands[0];
    const Operand& destination = insn.operands[1];
    if (calls(insn)) {
      reset();  // an unrecognised call leaves nothing known
      return;
    }
    if (vq::m68k::clears_operand(vq::m68k::class_facts(insn)) && is_a6_push_target(source)) {
      stack_.push_back(Expr::int_const(0));
      return;
    }
    if (is_a6_push_target(destination)) stack_.push_back(expr_from_operand(insn, a0_, d0_, text_));
    if (is_a6_pop(source)) pop_into(position, insn);
    if (moves(insn) && is_data_register(source, 0) && is_indirect(destination, 0) && known(a0_) && known(d0_)) {
      record(t, StosStatement::Command2{*a0_, *d0_, std::string(size_keyword(insn, "POKE", "DOKE", "LOKE"))});
    }
    const auto* one = source.get<vq::m68k::Immediate>();
    // ADDQ, ADDI, SUBQ or SUBI of 1 through A0.
    const Operation operation = vq::m68k::operation_of(insn);
    if ((operation == Operation::Add || operation == Operation::Subtract) && one != nullptr && one->value == 1 &&
        is_indirect(destination, 0) && known(a0_)) {
      record(t, StosStatement::Command{operation == Operation::Add ? "INC" : "DEC", *a0_});
    }
    if (writes_a6_area_sized(insn)) change_top(insn);
    if (is_a6_pop(source)) return;
    if (is_data_register(destination, 0)) {
      if (const auto n = moveq_into_d0(insn)) {
        d0_ = Expr::int_const(static_cast<std::int8_t>(*n & 0xFF));
        d0_constant_ = *n;
        return;
      }
      if (moves(insn) && is_indirect(source, 0) && known(a0_)) {
        d0_ = Expr::call(std::string(size_keyword(insn, "PEEK", "DEEK", "LEEK")), {*a0_});
      } else {
        d0_.reset();
      }
      d0_constant_.reset();
    } else if (is_address_register(destination, 0)) {
      if (const auto slot = lea_absolute_into(insn, 0)) {
        a0_ = Expr::variable(*slot);
      } else if ((moves(insn) || vq::m68k::class_facts(insn).effect == EffectKey::Movea) && is_indirect(source, kA6) &&
                 !stack_.empty()) {
        a0_ = stack_.back();
      } else {
        a0_.reset();
      }
    }
  }

  std::span<const std::uint32_t> instructions_;
  const StosDecodeContext& context_;
  const std::map<std::uint32_t, std::uint32_t>& line_starts_;
  std::span<const std::uint8_t> text_;
  std::unordered_map<std::uint32_t, const StosCallMatch*> matches_;
  std::map<std::uint32_t, std::uint32_t> dimensions_;  // slot -> indexes

  std::vector<Expr> stack_;  // top last
  std::optional<Expr> a0_;
  std::optional<Expr> d0_;
  std::optional<std::uint32_t> d0_constant_;  // the MOVEQ immediate D0 still holds
  StosCallArguments out_;
};

}  // namespace

std::optional<std::uint32_t> is_beq_at(bool enabled, std::uint32_t address, const StosDecodeContext& context) {
  if (!enabled) return std::nullopt;
  const auto insn = decode_stos_context_at(context, address);
  // BEQ: the branch on condition EQ, the opcode's low four bits 7.
  if (!insn || vq::m68k::class_facts(*insn).effect != EffectKey::Condition || (insn->bytes[0] & 0x0Fu) != 7) {
    return std::nullopt;
  }
  return address;
}

StosCallArguments annotate_stos_call_arguments(std::span<const std::uint32_t> instructions,
                                               const StosDecodeContext& context,
                                               const std::map<std::uint32_t, std::uint32_t>& line_starts,
                                               std::span<const StosCallMatch> calls,
                                               std::span<const std::uint8_t> text) {
  return ArgumentReplay(instructions, context, line_starts, calls, text).run();
}

StosComments reconstruct_stos_statements(const std::map<std::uint32_t, StosStatement>& statements,
                                         const StosVariableNames& names) {
  StosComments comments;
  for (const auto& [address, statement] : statements) {
    comments[address] = std::visit(
        [&names](const auto& s) -> std::string {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, StosStatement::Assign>) {
            return fmt::format("{} = {}", ref_display_name(s.target, names), render_stos_expression(s.value, names));
          } else if constexpr (std::is_same_v<S, StosStatement::Command2>) {
            return fmt::format("{} {}, {}", s.keyword, render_stos_expression(s.first, names),
                               render_stos_expression(s.second, names));
          } else if constexpr (std::is_same_v<S, StosStatement::Command>) {
            return fmt::format("{} {}", s.keyword, ref_display_name(s.argument, names));
          } else {
            return fmt::format("IF {} THEN", render_stos_expression(s.condition, names));
          }
        },
        statement.form);
  }
  return comments;
}

std::string format_stos_call(std::string_view name, const std::vector<StosExpression>* arguments,
                             const StosVariableNames& names) {
  if (arguments == nullptr || arguments->empty()) return std::string(name);
  std::vector<std::string> texts;
  for (const StosExpression& e : *arguments) texts.push_back(render_stos_expression(e, names));
  if (name.empty()) return fmt::format("({})", fmt::join(texts, ", "));
  return fmt::format("{} ({})", name, fmt::join(texts, ", "));
}

}  // namespace zuviz
