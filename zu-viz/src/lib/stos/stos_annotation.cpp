#include "stos/stos_annotation.hpp"

namespace zuviz {

StosComments stos_layout_comments(const StosProgramLayout& layout, std::uint32_t base) {
  // PENDING: the header, start-up, error-handler and extension start-up
  // comments of the layout replace this body; until then none are made.
  (void)layout, (void)base;
  return {};
}

StosComments stos_system_variable_comments(std::span<const std::uint32_t> instructions,
                                           const StosDecodeContext& context) {
  // PENDING: the d16(A5) system-variable table and its comments replace
  // this body; until then no system variable is commented.
  (void)instructions, (void)context;
  return {};
}

std::vector<StosTrapCall> annotate_stos_trap_calls(std::span<const std::uint32_t> instructions,
                                                   const StosDecodeContext& context,
                                                   const AbiProfile& profile) {
  // PENDING: the look-back over the routine-number and argument loads and
  // the built-in TRAP dispatch table replace this body; until then no TRAP
  // is commented.
  (void)instructions, (void)context, (void)profile;
  return {};
}

}  // namespace zuviz
