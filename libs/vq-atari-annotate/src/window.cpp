#include "vq/annotate/window.hpp"

#include <algorithm>

#include "instruction_text.hpp"
#include "vq/m68k/forms.hpp"

namespace vq::annotate {

bool is_subroutine_call(const m68k::DecodedInstruction& insn) {
  return m68k::flow_of(insn.mnemonic_class) == m68k::FlowKind::Call;
}

bool instruction_ends_flow(const m68k::DecodedInstruction& insn) {
  if (not_modelled(insn)) return true;
  const m68k::FlowKind flow = m68k::flow_of(insn.mnemonic_class);
  return flow == m68k::FlowKind::Return || flow == m68k::FlowKind::Jump;
}

WindowStart call_window_start(std::span<const WindowEntry> entries, std::size_t call,
                              std::span<const std::uint32_t> labels) {
  if (call >= entries.size()) return {call, call, WindowStartReason::RunStart};
  auto is_label = [&](std::size_t j) {
    return std::binary_search(labels.begin(), labels.end(), entries[j].address);
  };
  for (std::size_t j = call;; --j) {
    // The label test comes before the limit, so a label exactly at the limit
    // still says why the window starts there.
    if (j == 0) return {0, call, is_label(0) ? WindowStartReason::Label : WindowStartReason::RunStart};
    if (is_label(j)) return {j, call, WindowStartReason::Label};
    if (call - j == kCallWindowLimit - 1) return {j, call, WindowStartReason::Limit};
    if (entries[j - 1].ends_flow) return {j, call, WindowStartReason::AfterFlowEnd};
    if (entries[j - 1].is_call) return {j, call, WindowStartReason::AfterCall};
  }
}

std::vector<m68k::DecodedInstruction> decode_call_window(std::span<const std::uint32_t> addresses,
                                                         const DecodeAt& decode) {
  std::vector<m68k::DecodedInstruction> out;
  out.reserve(std::min<std::size_t>(addresses.size(), 4));
  for (std::uint32_t a : addresses) {
    if (auto insn = decode(a)) out.push_back(std::move(*insn));
  }
  return out;
}

std::uint32_t excess_beyond(std::uint32_t start, std::uint32_t end, std::uint32_t length) {
  // A run that starts at or past the end lies beyond it entirely; the plain
  // difference end - start would wrap and claim that nothing does.
  if (end <= start) return length;
  return length - std::min(length, end - start);
}

}  // namespace vq::annotate
