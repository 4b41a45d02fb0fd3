/*
 * A flow-kind test lets calls alone through, then the type of the first operand decides whether
 * the target can be read off the instruction itself.
 */
#include "classify/call_targets.hpp"

#include "input/decode_front.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;

std::optional<std::pair<std::uint32_t, std::uint32_t>> subroutine_call_target(
    const TimingRecord& insn) {
  if (m::flow_of(insn.mnemonic_class) != m::FlowKind::Call) return std::nullopt;
  const m::Operand& op = insn.operands[0];
  if (const auto* abs_short = op.get<m::AbsShort>()) return std::pair{insn.address, abs_short->addr};
  if (const auto* abs_long = op.get<m::AbsLong>()) return std::pair{insn.address, abs_long->addr};
  if (const auto* pc = op.get<m::PcDisp>()) return std::pair{insn.address, pc->addr};
  if (const auto* branch = op.get<m::BranchTarget>()) return std::pair{insn.address, branch->addr};
  // Register-indirect forms such as JSR (A0) end here, as their target depends on register
  // contents at run time.
  return std::nullopt;
}

}  // namespace zuviz
