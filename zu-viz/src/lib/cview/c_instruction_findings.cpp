#include "cview/c_instruction_findings.hpp"

#include <algorithm>
#include <compare>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/label_names.hpp"
#include "crt/lib_signatures.hpp"
#include "cview/c_expression.hpp"
#include "cview/c_flow_context.hpp"
#include "cview/c_render.hpp"
#include "cview/call_evaluation.hpp"

namespace zuviz {

namespace {

namespace m68k = vq::m68k;

constexpr std::string_view kGenericPurpose = "VBCC runtime / library function";

constexpr bool ci_is_stack_pointer(const Register& reg) { return reg.bank == RegisterBank::Address && reg.number == 7; }

// One slot of the frame: through which register, where, how wide.
struct CiFrameKey {
  RegisterBank bank = RegisterBank::Data;
  std::uint8_t number = 0;
  std::int32_t offset = 0;
  std::uint32_t width = 0;
  friend auto operator<=>(const CiFrameKey&, const CiFrameKey&) = default;
};

// The name of the frame slot at entry offset `e` reached through `base`
// with displacement `d`; none where nothing is worth saying.
std::optional<std::string> ci_frame_slot_name(const RoutineFlow& flow, const FrameAccess& access, std::int32_t d,
                                              std::int64_t e) {
  const bool through_sp = ci_is_stack_pointer(access.base);
  if (e > 3) {
    const auto width = static_cast<std::uint8_t>(std::min<std::uint32_t>(access.bytes, 255));
    return incoming_argument_name(flow, e, width);
  }
  if (e == 0) {
    if (d == (through_sp ? 0 : 4)) return std::string("return address");
    return std::nullopt;
  }
  if (e > 0) return std::nullopt;
  if (e == -4 && d == 0) {
    // Through a frame register, the slot just below the return address is
    // where LINK saved that register.
    if (through_sp) return std::string("local_4");
    return "saved " + format_register(access.base);
  }
  // Negated in 64 bits: no offset overflows.
  if (d < 0) return fmt::format("var_{}", -std::int64_t{d});
  if (through_sp) return fmt::format("local_{}", std::uint64_t{0} - static_cast<std::uint64_t>(e));
  return std::nullopt;
}

// One character of the text for the quoted form: a well-formed UTF-8
// sequence is one character, any other byte one of its own.
std::pair<char32_t, std::size_t> ci_next_character(std::string_view text, std::size_t at) {
  const Utf8Unit unit = decode_utf8_unit(text, at);
  if (!unit.value) return {static_cast<unsigned char>(text[at]), 1};
  return {*unit.value, unit.length};
}

void ci_escape_character(std::string& out, char32_t c) {
  switch (c) {
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '"': out += "\\\""; return;
    case '\'': out += "\\'"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (c >= 0x20 && c <= 0x7E) {
    out += static_cast<char>(c);
  } else {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
}

// The C character of a printable ASCII byte, with a backslash before a
// quote or a backslash; none for any other byte.
std::optional<std::string> ci_printable_character(std::uint32_t value) {
  const unsigned b = value & 0xFFu;
  if (b < 32 || b > 126) return std::nullopt;
  std::string out;
  if (b == '"' || b == '\'' || b == '\\') out += '\\';
  out += static_cast<char>(b);
  return out;
}

const RoutineRecord* ci_routine_at(std::span<const RoutineRecord> routines, std::uint32_t address) {
  const auto it = std::ranges::lower_bound(routines, address, {}, &RoutineRecord::address);
  return it != routines.end() && it->address == address ? &*it : nullptr;
}

const m68k::DecodedInstruction* ci_instruction_at(const FunctionDiscovery& unit, std::uint32_t address) {
  const auto it = unit.instructions.find(address);
  return it == unit.instructions.end() ? nullptr : &it->second;
}

std::string_view ci_direction_prefix(ParameterDirection direction) {
  if (direction == ParameterDirection::Out) return "[out] ";
  if (direction == ParameterDirection::InOut) return "[in/out] ";
  return "";
}
std::string_view ci_direction_suffix(ParameterDirection direction) {
  if (direction == ParameterDirection::Out) return " [out]";
  if (direction == ParameterDirection::InOut) return " [in/out]";
  return "";
}

std::string_view ci_relation_symbol(BranchRelation relation) {
  switch (relation) {
    case BranchRelation::Equal: return "==";
    case BranchRelation::NotEqual: return "!=";
    case BranchRelation::Less: return "<";
    case BranchRelation::LessEqual: return "<=";
    case BranchRelation::Greater: return ">";
    case BranchRelation::GreaterEqual: return ">=";
  }
  return "==";
}

class CallFindings {
 public:
  CallFindings(std::vector<CAnnotation>& out, const CRoutineView& view, const ForwardedArguments& forwarded)
      : out_(out), view_(view), forwarded_(forwarded) {}

  void run() {
    for (const CallFact& call : view_.flow.calls) one_call(call);
  }

 private:
  void push(std::uint32_t address, CAnnotationKind kind, Certainty certainty, std::string text,
            std::vector<std::uint32_t> evidence) {
    push_c_annotation(out_, address, view_.routine.address, kind, certainty, std::move(text), std::move(evidence));
  }

  std::string c_text(const SymbolicValue& value) const { return c_expression_text(view_.unit, view_.flow, value); }

  void one_call(const CallFact& call) {
    const std::string name = call.name.value_or("unresolved callee");
    const bool generic = !call.purpose || *call.purpose == kGenericPurpose;
    const std::string shown = generic ? name : *call.purpose;
    if (!generic && call.user_declared) {
      push(view_.routine.address, CAnnotationKind::Function, Certainty::Declared,
           fmt::format("User callee {}: {}", name, *call.purpose), {call.address});
    }
    if (auto text = call_text(call, shown, generic)) {
      std::string full = call.user_declared ? "User: " + *text : std::move(*text);
      if (call.non_returning) full += "; does not return";
      const Certainty certainty = call.user_declared ? Certainty::Declared
                                  : !call.name       ? Certainty::Unresolved
                                                     : Certainty::Observed;
      push(call.address, CAnnotationKind::Call, certainty, std::move(full), {call.address});
    }
    for (const CallArgument& argument : call.arguments) one_argument(call, argument, name);
    if (!call.user_declared) result_uses(call, name);
  }

  // The uses of a library routine's result in the instructions after it.
  void result_uses(const CallFact& call, const std::string& name) {
    const LibrarySignature* signature = find_library_signature_by_name(name);
    if (signature == nullptr) return;
    const std::vector<std::uint32_t>& instructions = view_.routine.instructions;
    const auto at = std::ranges::find(instructions, call.address);
    if (at == instructions.end()) return;
    std::optional<Register> followed;
    if (const auto* r = std::get_if<LocationRegister>(&call.result.where)) {
      if (r->reg == Register{RegisterBank::Data, 0} || r->reg == Register{RegisterBank::Address, 0}) followed = r->reg;
    }
    std::set<std::uint32_t> block_starts;
    for (const FunctionBlock& block : view_.routine.blocks) block_starts.insert(block.start);
    const std::vector<ResultUse> uses =
        annotate_call_result_flow(static_cast<std::size_t>(at - instructions.begin()), instructions, view_.routine,
                                  view_.unit, block_starts, *signature, call.evaluated_result, followed);
    append_result_use_findings(out_, view_.routine.address, call, uses);
  }

  std::optional<std::string> call_text(const CallFact& call, const std::string& shown, bool generic) const {
    const m68k::DecodedInstruction* insn = ci_instruction_at(view_.unit, call.address);
    const bool indirect = insn != nullptr && (insn->operands[0].is<m68k::AddrInd>() ||
                                              insn->operands[0].is<m68k::AddrDisp>());
    const auto evaluation = evaluate_call_operation(view_.unit.routines, call);
    if (evaluation && evaluation->op && call.arguments.size() >= 2) {
      return fmt::format("{} {} {} = {}", plain_value_text(call.arguments[0].value), *evaluation->op,
                         plain_value_text(call.arguments[1].value), evaluation->value);
    }
    if (!call.name && call.target_value) {
      if (std::holds_alternative<SymUnknown>(call.target_value->kind)) return "Indirect call; target unresolved.";
      return fmt::format("Indirect call through {}; target unresolved.", c_text(*call.target_value));
    }
    if (indirect) return "Indirect call: " + shown;
    if (evaluation && !evaluation->op && !call.arguments.empty()) {
      return fmt::format("= {} -> {}", evaluation->value, render_value_location(call.result));
    }
    if (generic && call.name) {
      if (call.target) {
        const RoutineRecord* callee = ci_routine_at(view_.unit.routines, *call.target);
        if (callee != nullptr && callee->c_facts && callee->c_facts->calls.size() == 1) {
          const auto& inner = callee->c_facts->calls[0].name;
          if (inner && !is_generated_label_name(*inner)) return "calls " + *inner;
        }
      }
      if (!std::holds_alternative<LocationUnknown>(call.result.where)) return "-> " + render_value_location(call.result);
      if (!call.user_declared && !call.non_returning) return std::nullopt;
      return shown;
    }
    if (generic) {
      if (call.target) return std::nullopt;
      return shown;
    }
    return shown;
  }

  // The name the argument finding uses: a placeholder stack parameter by its
  // place among the call's stack arguments.
  static std::string argument_name(const CallFact& call, const CallArgument& argument) {
    if (!argument.parameter.starts_with("stack+")) return argument.parameter;
    const auto* own = std::get_if<LocationStack>(&argument.location.where);
    std::size_t position = 0;
    if (own != nullptr) {
      for (const CallArgument& other : call.arguments) {
        const auto* s = std::get_if<LocationStack>(&other.location.where);
        if (s == nullptr) continue;
        if (*s == *own) break;
        ++position;
      }
    }
    return fmt::format("arg_{}", position);
  }

  std::string value_text(const CallArgument& argument, const std::string& shown_name) const {
    const SymbolicValue& value = argument.value;
    if (const auto* s = std::get_if<SymSymbolicAddress>(&value.kind)) {
      const auto it = view_.unit.referenced_strings.find(operand_reference_of(s->symbol));
      if (it != view_.unit.referenced_strings.end()) return quoted_argument_string(it->second);
    }
    std::optional<std::uint32_t> text_address;
    if (const auto* c = std::get_if<SymConstant>(&value.kind); c && std::holds_alternative<CTypePointer>(argument.ty)) {
      text_address = c->value;
    } else if (const auto* a = std::get_if<SymAddress>(&value.kind)) {
      text_address = a->address;
    }
    if (text_address && view_.string_at) {
      if (const auto text = view_.string_at(*text_address)) return quoted_argument_string(*text);
    }
    if (const auto* c = std::get_if<SymConstant>(&value.kind); c != nullptr && shown_name == "c") {
      if (const auto character = ci_printable_character(c->value)) {
        return fmt::format("{} ('{}')", c->value & 0xFFu, *character);
      }
    }
    return c_text(value);
  }

  // Where the argument finding goes: the instruction that stored the
  // argument, when it lies in the call's block with no call in between and
  // plainly writes the argument's place; else the call.
  std::uint32_t placement(const CallFact& call, const CallArgument& argument) const {
    if (argument.value.evidence.empty()) return call.address;
    const std::uint32_t s = argument.value.evidence.back();
    if (s == call.address) return call.address;
    const auto block = std::ranges::find_if(view_.routine.blocks, [&](const FunctionBlock& b) {
      return b.start <= call.address && call.address < b.end;
    });
    if (block == view_.routine.blocks.end() || s < block->start || s >= call.address) return call.address;
    if (std::ranges::any_of(view_.flow.calls,
                            [&](const CallFact& c) { return c.address >= s && c.address < call.address; })) {
      return call.address;
    }
    const m68k::DecodedInstruction* insn = ci_instruction_at(view_.unit, s);
    if (insn == nullptr) return call.address;
    using C = m68k::MnemonicClass;
    const C cls = insn->mnemonic_class;
    if (cls == C::Movem || cls == C::Link || cls == C::Unlk || cls == C::Bsr || cls == C::Jsr) return call.address;
    const m68k::Operand& operand = insn->operands[cls == C::Pea || cls == C::Clr || cls == C::Scc ? 0 : 1];
    if (std::holds_alternative<LocationStack>(argument.location.where)) {
      if (cls == C::Pea) return s;
      if (const auto* r = operand.get<m68k::AddrInd>(); r != nullptr && r->reg == 7) return s;
      if (const auto* r = operand.get<m68k::AddrPreDec>(); r != nullptr && r->reg == 7) return s;
      if (const auto* r = operand.get<m68k::AddrDisp>(); r != nullptr && r->an >= 5 && r->an <= 7) return s;
      return call.address;
    }
    if (const auto* l = std::get_if<LocationRegister>(&argument.location.where)) {
      const Register reg = l->reg;
      if (const auto* r = operand.get<m68k::DataReg>(); r && reg.bank == RegisterBank::Data && r->reg == reg.number) {
        return s;
      }
      if (const auto* r = operand.get<m68k::AddrReg>(); r && reg.bank == RegisterBank::Address && r->reg == reg.number) {
        return s;
      }
      if (const auto* r = operand.get<m68k::FpReg>(); r && reg.bank == RegisterBank::Float && r->reg == reg.number) {
        return s;
      }
    }
    return call.address;
  }

  void one_argument(const CallFact& call, const CallArgument& argument, const std::string& callee_name) {
    if (std::holds_alternative<SymUnknown>(argument.value.kind)) return;
    if (const auto it = forwarded_.find(argument.parameter); it != forwarded_.end()) {
      push(it->second, CAnnotationKind::Argument, Certainty::Observed,
           argument.parameter + std::string(ci_direction_suffix(argument.direction)), argument.value.evidence.to_vector());
      return;
    }
    const std::string shown_name = argument_name(call, argument);
    if (const auto* r = std::get_if<SymEntryRegister>(&argument.value.kind);
        r != nullptr && format_register(r->reg) == shown_name) {
      return;
    }
    const std::string value = value_text(argument, shown_name);
    if (value == shown_name || value == argument.parameter) return;
    push(placement(call, argument), CAnnotationKind::Argument,
         call.user_declared ? Certainty::Declared : Certainty::Observed,
         fmt::format("{}{} {}{}: {}", call.user_declared ? "User: " : "", callee_name,
                     ci_direction_prefix(argument.direction), shown_name, value),
         argument.value.evidence.to_vector());
  }

  std::vector<CAnnotation>& out_;
  const CRoutineView& view_;
  const ForwardedArguments& forwarded_;
};

}  // namespace

std::string quoted_argument_string(std::string_view text) {
  std::string body;
  std::size_t at = 0;
  for (std::size_t shown = 0; shown < kShownStringCharacters && at < text.size(); ++shown) {
    const auto [c, length] = ci_next_character(text, at);
    ci_escape_character(body, c);
    at += length;
  }
  return fmt::format("\"{}\"{}", body, at < text.size() ? "..." : "");
}

void append_frame_findings(std::vector<CAnnotation>& out, const CRoutineView& view) {
  std::set<CiFrameKey> seen;
  for (const FrameAccess& access : view.flow.frames) {
    if (!access.displacement) {
      if (access.bytes != 0) {
        push_c_annotation(out, access.at, view.routine.address, CAnnotationKind::Frame, Certainty::Observed,
                          fmt::format("stack frame: {} bytes", access.bytes), {access.at});
      }
      continue;
    }
    const std::int32_t d = *access.displacement;
    // Through the stack pointer the displacement moves with every push: the
    // slot is known by its entry offset.
    const std::int32_t offset =
        ci_is_stack_pointer(access.base)
            ? static_cast<std::int32_t>(static_cast<std::uint32_t>(access.entry_offset.value_or(0)))
            : d;
    if (!seen.insert(CiFrameKey{access.base.bank, access.base.number, offset, access.bytes}).second) continue;
    if (!access.entry_offset) continue;
    if (auto text = ci_frame_slot_name(view.flow, access, d, *access.entry_offset)) {
      push_c_annotation(out, access.at, view.routine.address, CAnnotationKind::Frame, Certainty::Observed,
                        std::move(*text), {access.at});
    }
  }
}

void append_call_findings(std::vector<CAnnotation>& out, const CRoutineView& view,
                          const ForwardedArguments& forwarded) {
  CallFindings(out, view, forwarded).run();
}

void append_result_use_findings(std::vector<CAnnotation>& out, std::uint32_t function, const CallFact& call,
                                std::span<const ResultUse> uses) {
  for (const auto& [address, text] : uses) {
    if (!text) break;
    push_c_annotation(out, address, function, CAnnotationKind::Result, Certainty::Observed, *text,
                      {call.address, address});
  }
}

void append_condition_findings(std::vector<CAnnotation>& out, const CRoutineView& view, std::size_t routine_start) {
  for (const BranchDecision& decision : view.flow.decisions) {
    const auto since = std::span(out).subspan(std::min(routine_start, out.size()));
    if (std::ranges::any_of(since, [&](const CAnnotation& a) {
          return a.kind == CAnnotationKind::Result && a.address == decision.at;
        })) {
      continue;
    }
    std::string suffix;
    if (decision.is_signed) {
      suffix = fmt::format(" ({} {}-bit)", *decision.is_signed ? "signed" : "unsigned", unsigned{decision.bytes} * 8u);
    }
    const std::string left = decision_operand_text(view.unit, view.flow, decision, decision.left);
    const std::string right = decision_operand_text(view.unit, view.flow, decision, decision.right);
    const std::string_view relation = ci_relation_symbol(decision.relation);
    std::string text = decision.action == BranchAction::SetByte
                           ? fmt::format("Set byte to $FF if {} {} {}{}; else 0.", left, relation, right, suffix)
                           : fmt::format("if {} {} {}{}", left, relation, right, suffix);
    push_c_annotation(out, decision.at, view.routine.address, CAnnotationKind::Condition, Certainty::Observed,
                      std::move(text), {decision.compare_at, decision.at});
  }
}

void append_exit_findings(std::vector<CAnnotation>& out, const CRoutineView& view,
                          std::span<const Register> returned, std::size_t routine_start) {
  const auto contract_result_in = [&](const Register& reg) {
    if (!view.flow.contract) return false;
    const ValueLocation& result = view.flow.contract->result;
    if (const auto* r = std::get_if<LocationRegister>(&result.where)) return r->reg == reg;
    if (const auto* rs = std::get_if<LocationRegisters>(&result.where)) return std::ranges::find(rs->regs, reg) != rs->regs.end();
    return false;
  };
  for (const ExitValue& exit : view.flow.exits) {
    if (std::ranges::find(returned, exit.reg) != returned.end()) continue;
    if (!contract_result_in(exit.reg) &&
        (exit.reg == Register{RegisterBank::Data, 1} || exit.reg == Register{RegisterBank::Address, 1})) {
      continue;
    }
    const std::string name = format_register(exit.reg);
    const std::string value = c_expression_text(view.unit, view.flow, exit.value);
    // What a call left behind says little once the routine says anything
    // else.
    if (value == "callee " + name && out.size() != routine_start) continue;
    push_c_annotation(out, exit.at, view.routine.address, CAnnotationKind::Result, Certainty::Observed,
                      fmt::format("return {} = {}", name, value), exit.value.evidence.to_vector());
  }
}

}  // namespace zuviz
