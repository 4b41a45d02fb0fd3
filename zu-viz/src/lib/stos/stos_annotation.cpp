#include "stos/stos_annotation.hpp"

namespace zuviz {

StosCallArguments annotate_stos_call_arguments(std::span<const std::uint32_t> instructions,
                                               const StosDecodeContext& context,
                                               const std::map<std::uint32_t, std::uint32_t>& line_starts,
                                               std::span<const StosCallMatch> calls,
                                               std::span<const std::uint8_t> text) {
  // PENDING: the symbolic replay of the A6 argument stack replaces this
  // body; until then no call has arguments and no statement is rebuilt.
  (void)instructions, (void)context, (void)line_starts, (void)calls, (void)text;
  return {};
}

StosVariableNames stos_variable_labels(std::span<const std::uint8_t> file,
                                       std::optional<std::uint32_t> a5_base,
                                       std::span<const std::uint32_t> instructions,
                                       const StosDecodeContext& context) {
  // PENDING: the slot naming from the relocation stream, the variable table
  // and the code replaces this body; until then no slot is named.
  (void)file, (void)a5_base, (void)instructions, (void)context;
  return {};
}

StosVariableNames collect_stos_variables(const StosSourceProgram& source, std::uint32_t variable_start,
                                         std::span<const std::uint32_t> instructions,
                                         const StosDecodeContext& context,
                                         std::span<const std::pair<std::uint32_t, std::uint32_t>> lines) {
  // PENDING: the line-by-line match of the tokenised source against the
  // code replaces this body; until then the source names no slot.
  (void)source, (void)variable_start, (void)instructions, (void)context, (void)lines;
  return {};
}

bool name_qualifier_is_empty(std::string_view name) {
  // PENDING: the comparison of the cut name with the whole name through the
  // identifier spelling of the C view replaces this body; until then every
  // qualifier counts as telling, so no call text is dropped.
  (void)name;
  return false;
}

std::string format_stos_call(std::string_view name, const std::vector<StosExpression>* arguments,
                             const StosVariableNames& names) {
  (void)names;  // the expressions carry no variable slot yet
  if (arguments == nullptr || arguments->empty()) return std::string(name);
  std::string joined;
  for (const StosExpression& e : *arguments) {
    if (!joined.empty()) joined += ", ";
    joined += render_stos_expression(e);
  }
  if (name.empty()) return "(" + joined + ")";
  return std::string(name) + " (" + joined + ")";
}

StosComments reconstruct_stos_statements(const std::map<std::uint32_t, StosStatement>& statements,
                                         const StosVariableNames& names) {
  // PENDING: the BASIC text of each statement form replaces this body; the
  // statement record has no forms yet, so nothing is written.
  (void)statements, (void)names;
  return {};
}

StosComments stos_line_jump_comments(std::span<const std::uint8_t> text, std::uint32_t base,
                                     std::span<const std::uint32_t> instructions,
                                     std::optional<std::uint32_t> a5_base,
                                     const StosDecodeContext& context) {
  // PENDING: the GOTO/GOSUB target walk over the line table replaces this
  // body; until then no jump is commented.
  (void)text, (void)base, (void)instructions, (void)a5_base, (void)context;
  return {};
}

StosComments stos_string_constant_comments(std::span<const std::uint32_t> instructions,
                                           std::span<const std::uint8_t> text,
                                           const StosDecodeContext& context) {
  // PENDING: the string-operand reader of the string pool replaces this
  // body; until then no string constant is commented.
  (void)instructions, (void)text, (void)context;
  return {};
}

StosComments stos_line_comments(std::span<const std::uint8_t> text, std::uint32_t base) {
  // PENDING: the line-start comments of the line table replace this body;
  // until then no line start is commented.
  (void)text, (void)base;
  return {};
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

StosComments stos_variable_comments(const StosVariableNames& names, bool stop_at_user_code_end,
                                    std::optional<std::uint32_t> a5_base,
                                    std::span<const std::uint32_t> instructions,
                                    const StosDecodeContext& context) {
  // PENDING: the comments at absolute operands of named slots replace this
  // body; until then no variable is commented.
  (void)names, (void)stop_at_user_code_end, (void)a5_base, (void)instructions, (void)context;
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
