#include "annotate/call_targets.hpp"

namespace zuviz {

namespace m = vq::m68k;

std::optional<std::pair<std::uint32_t, std::uint32_t>> subroutine_call_target(
    const TimingRecord& insn) {
  if (insn.mnemonic != "JSR" && insn.mnemonic != "BSR") return std::nullopt;
  const m::Operand& op = insn.operands[0];
  if (const auto* abs_short = op.get<m::AbsShort>()) return std::pair{insn.address, abs_short->addr};
  if (const auto* abs_long = op.get<m::AbsLong>()) return std::pair{insn.address, abs_long->addr};
  if (const auto* pc = op.get<m::PcDisp>()) return std::pair{insn.address, pc->addr};
  if (const auto* branch = op.get<m::BranchTarget>()) return std::pair{insn.address, branch->addr};
  return std::nullopt;
}

VectorStore find_vector_store(const m::DecodedInstruction& insn, std::uint32_t text_start,
                              std::uint32_t text_end, std::span<const std::uint8_t> text,
                              std::uint32_t text_size, std::span<const std::uint64_t> recent,
                              std::uint32_t insn_length, m::CpuModel cpu, m::FpuKind fpu) {
  // PENDING: the vector-store recogniser of the system annotator (immediate
  // and absolute stores to vector addresses, address registers loaded by a
  // recent LEA or MOVE, vector-setting system calls) replaces this; until
  // then no store is found, so no handler becomes a code seed.
  (void)insn, (void)text_start, (void)text_end, (void)text, (void)text_size, (void)recent,
      (void)insn_length, (void)cpu, (void)fpu;
  return {};
}

}  // namespace zuviz
