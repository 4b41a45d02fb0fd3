#include "labels/vector_rules.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "classify/reg_effects.hpp"
#include "core/hw_registers.hpp"
#include "labels/vector_names.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

constexpr std::uint8_t kStackReg = 7;
constexpr std::size_t kRegisterCopyWindow = 3;   // load to store of an old value
constexpr std::size_t kHandlerLoadWindow = 12;   // load or push to store of a handler
constexpr std::size_t kCallWindow = 8;           // pushed routine to its TRAP

constexpr std::uint32_t kSetexcFunction = 5;
constexpr std::uint32_t kXbtimerFunction = 31;

// Names the variable at `d` that receives the old value of `v`: a vector
// by its saved-value name, another system address by "OLD_" and its name.
// A copy into a patched JMP or JSR names the instruction, not its operand.
void name_old_copy(const SmartLabelScan& scan, std::uint32_t v, std::uint32_t d,
                   std::vector<LabelCandidate>& out) {
  if (is_vector_address(v)) {
    if (auto name = old_vector_label(v)) {
      out.push_back({std::move(*name), jump_operand_target(scan, d), kPriorityOldVector, false});
    }
    return;
  }
  if (const auto name = system_address_name(v)) {
    out.push_back({old_prefixed_name(*name), jump_operand_target(scan, d), kPriorityOldSystemValue,
                   false});
  }
}

struct RegisterRef {
  bool address = false;
  std::uint8_t n = 0;
};

std::optional<RegisterRef> register_of(const m::Operand& op) {
  if (const auto* d = op.get<m::DataReg>()) return RegisterRef{false, d->reg};
  if (const auto* a = op.get<m::AddrReg>()) return RegisterRef{true, a->reg};
  return std::nullopt;
}

bool is_register(const m::Operand& op, RegisterRef r) {
  const auto other = register_of(op);
  return other && other->address == r.address && other->n == r.n;
}

// The handler popped by (A7)+: the address pushed last before the store.
std::optional<std::uint32_t> popped_handler(const SmartLabelScan& scan, std::size_t i) {
  for (std::size_t k = 1; k <= kHandlerLoadWindow && k <= i; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e) continue;
    if (is_flow_barrier(*e) || is_stack_barrier(*e)) return std::nullopt;
    if (!pushes_onto_stack(*e)) continue;
    const auto value = address_source_value(e->operands[0]);
    if (value && inside_program(scan.bounds(), *value)) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

// The handler that data register Dn received from the nearest earlier
// instruction that writes it.
std::optional<std::uint32_t> data_register_handler(const SmartLabelScan& scan, std::size_t i,
                                                   std::uint8_t n) {
  for (std::size_t k = 1; k <= kHandlerLoadWindow && k <= i; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e) continue;
    if (is_flow_barrier(*e)) return std::nullopt;
    const auto* dst = e->operands[1].get<m::DataReg>();
    if (dst != nullptr && dst->reg == n) {
      if (!begins_with_move(*e)) return std::nullopt;
      const auto value = absolute_or_immediate(e->operands[0]);
      if (value && inside_program(scan.bounds(), *value)) return value;
      return std::nullopt;
    }
    if (holds_register(written_data_mask(*e), n)) return std::nullopt;
  }
  return std::nullopt;
}

// The argument pushed just before the function number of the call whose
// routine is pushed at instruction `first` and whose TRAP is instruction
// `trap`: its value when it is an immediate. An argument pushed from a
// register is unknown; the pushes before it are other arguments.
std::optional<std::uint32_t> call_argument(const SmartLabelScan& scan, std::size_t first,
                                           std::size_t trap, std::uint32_t function) {
  bool function_seen = false;
  for (std::size_t j = trap; j-- > first + 1;) {
    const auto e = scan.instruction(j);
    if (!e) continue;
    if (is_flow_barrier(*e) || is_stack_barrier(*e)) return std::nullopt;
    if (!pushes_onto_stack(*e)) continue;
    const auto value = stacked_immediate(*e);
    if (function_seen) return value;
    if (!value || (*value & 0xFFFFu) != function) return std::nullopt;
    function_seen = true;
  }
  return std::nullopt;
}

std::optional<std::string> routine_name_for_call(const SmartLabelScan& scan, std::size_t i,
                                                 std::size_t j, std::string_view call) {
  if (call == "Mfpint") return "MFP_INT_HANDLER";
  if (call == "Supexec") return "SUPEXEC_ROUTINE";
  if (call == "Setexc") {
    if (const auto vector = call_argument(scan, i, j, kSetexcFunction)) {
      if (auto name = handler_label(*vector * 4u)) return name;
    }
    return "SETEXC_HANDLER";
  }
  if (call == "Xbtimer") {
    static constexpr const char* kTimers[] = {"TIMER_A_HANDLER", "TIMER_B_HANDLER",
                                              "TIMER_C_HANDLER", "TIMER_D_HANDLER"};
    if (const auto timer = call_argument(scan, i, j, kXbtimerFunction)) {
      const std::uint32_t t = *timer & 0xFFFFu;
      if (t < 4) return kTimers[t];
    }
    return "XBTIMER_HANDLER";
  }
  return std::nullopt;
}

}  // namespace

void rule_old_copy(const SmartLabelScan& scan, std::size_t i, const m::DecodedInstruction& insn,
                   std::vector<LabelCandidate>& out) {
  if (!begins_with_move(insn)) return;
  const SectionBounds& b = scan.bounds();
  const auto d = absolute_address(insn.operands[1]);
  const bool into_program = d && inside_program(b, *d);
  if (const auto v = absolute_address(insn.operands[0])) {
    if (into_program) name_old_copy(scan, *v, *d, out);
    return;
  }
  if (i == 0 || !into_program) return;
  const auto reg = register_of(insn.operands[0]);
  if (!reg) return;
  for (std::size_t k = 1; k <= kRegisterCopyWindow && k <= i; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e || is_flow_barrier(*e)) return;
    if (begins_with_move(*e) && is_register(e->operands[1], *reg)) {
      if (const auto v = absolute_address(e->operands[0])) name_old_copy(scan, *v, *d, out);
      return;
    }
    // An address register is followed across whatever else happens to it.
    if (!reg->address && holds_register(written_data_mask(*e), reg->n)) return;
  }
}

void rule_installed_handler(const SmartLabelScan& scan, std::size_t i,
                            const m::DecodedInstruction& insn, std::vector<LabelCandidate>& out) {
  const std::string_view mnemonic = insn.mnemonic;
  if (!begins_with_move(insn) || mnemonic_begins(mnemonic, "MOVEM") || mnemonic_begins(mnemonic, "MOVEP") ||
      mnemonic_begins(mnemonic, "MOVEQ")) {
    return;
  }
  const auto d = absolute_address(insn.operands[1]);
  if (!d) return;
  const m::Operand& src = insn.operands[0];
  std::optional<std::uint32_t> h;
  if (const auto value = absolute_or_immediate(src)) {
    h = value;
  } else if (const auto* p = src.get<m::AddrPostInc>(); p != nullptr && p->reg == kStackReg) {
    h = popped_handler(scan, i);
  } else if (const auto* a = src.get<m::AddrReg>()) {
    h = address_loaded_into(scan, i, a->reg);
  } else if (const auto* dn = src.get<m::DataReg>()) {
    h = data_register_handler(scan, i, dn->reg);
  }
  if (!h || !in_text_section(scan.bounds(), *h)) return;
  if (auto name = handler_label(*d)) {
    out.push_back({std::move(*name), *h, kPriorityInstalledRoutine, false});
  }
}

void rule_call_routine(const SmartLabelScan& scan, std::size_t i,
                       const m::DecodedInstruction& insn, std::vector<LabelCandidate>& out) {
  const auto r = pushed_address(insn);
  if (!r || !in_text_section(scan.bounds(), *r)) return;
  for (std::size_t j = i + 1; j <= i + kCallWindow && j < scan.size(); ++j) {
    const auto e = scan.instruction(j);
    if (!e) return;
    // The TRAP is looked at before it would end the window as a flow change.
    if (is_trap(*e)) {
      const auto* number = e->operands[0].get<m::Immediate>();
      if (number == nullptr) return;
      const auto call = os_call_name_before(scan, j, number->value);
      if (!call) return;
      if (auto name = routine_name_for_call(scan, i, j, *call)) {
        out.push_back({std::move(*name), *r, kPriorityInstalledRoutine, false});
      }
      return;
    }
    if (is_flow_barrier(*e) || is_stack_barrier(*e)) return;
  }
}

}  // namespace zuviz
