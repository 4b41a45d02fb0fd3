#include "stos/stos_annotation.hpp"

namespace zuviz {

bool name_qualifier_is_empty(std::string_view name) {
  // PENDING: the comparison of the cut name with the whole name through the
  // identifier spelling of the C view replaces this body; until then every
  // qualifier counts as telling, so no call text is dropped.
  (void)name;
  return false;
}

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

StosComments stos_compiler_extension_comments(std::span<const std::uint8_t> file, std::uint32_t base) {
  // PENDING: the routine comments of the compiler-extension reader replace
  // this body; until then no extension routine is commented.
  (void)file, (void)base;
  return {};
}

StosExtensionIdentity identify_stos_extension(std::span<const std::uint8_t> file) {
  // PENDING: the match against the built-in catalogue of interpreter
  // extensions replaces this body; until then no file is an extension.
  (void)file;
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
