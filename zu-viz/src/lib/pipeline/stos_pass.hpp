// The STOS steps of the annotation phase: the passes over a compiled STOS
// program (run-time calls, statements, line jumps and starts, string
// constants, layout, system variables, variables), the routine comments of
// a STOS compiler extension, and the TRAP dispatches of STOS code. The
// recognisers are reached through `StosServices`, which binds the real
// ones unless a caller puts its own in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/comment_table.hpp"
#include "core/pipeline_records.hpp"
#include "stos/stos_annotation.hpp"

namespace zuviz {

struct AnnotationInputs;
struct StosAnnotationInputs;

// What a STOS step hands back: the comments it adds over those made before
// it and its records, in the order made.
struct StosProduct {
  CommentTable comments;
  std::vector<AnnotationRecord> records;
};

using StosInstructions = std::span<const std::uint32_t>;
using StosBytes = std::span<const std::uint8_t>;

struct StosServices {
  std::function<std::vector<StosCallMatch>(StosInstructions, std::uint32_t, const StosDecodeContext&)>
      identify_runtime_routines = &identify_stos_runtime_routines;
  std::function<std::optional<std::vector<StosLineRecord>>(StosBytes)> parse_line_table =
      &parse_stos_line_table;
  std::function<StosCallArguments(StosInstructions, const StosDecodeContext&,
                                  const std::map<std::uint32_t, std::uint32_t>&,
                                  std::span<const StosCallMatch>, StosBytes)>
      call_arguments = &annotate_stos_call_arguments;
  std::function<StosVariableNames(StosBytes, std::optional<std::uint32_t>, StosInstructions,
                                  const StosDecodeContext&)>
      variable_labels = &stos_variable_labels;
  std::function<StosVariableNames(const StosSourceProgram&, std::uint32_t, StosInstructions,
                                  const StosDecodeContext&,
                                  std::span<const std::pair<std::uint32_t, std::uint32_t>>)>
      collect_variables = &collect_stos_variables;
  std::function<bool(std::string_view)> qualifier_is_empty = &name_qualifier_is_empty;
  std::function<std::string(std::string_view, const std::vector<StosExpression>*,
                            const StosVariableNames&)>
      format_call = &format_stos_call;
  std::function<StosComments(const std::map<std::uint32_t, StosStatement>&, const StosVariableNames&)>
      statements = &reconstruct_stos_statements;
  std::function<StosComments(StosBytes, std::uint32_t, StosInstructions, std::optional<std::uint32_t>,
                             const StosDecodeContext&)>
      line_jumps = &stos_line_jump_comments;
  std::function<StosComments(StosInstructions, StosBytes, const StosDecodeContext&)> string_constants =
      &stos_string_constant_comments;
  std::function<StosComments(StosBytes, std::uint32_t)> line_comments = &stos_line_comments;
  std::function<std::optional<StosProgramLayout>(StosBytes)> parse_banks = &parse_stos_banks;
  std::function<StosComments(const StosProgramLayout&, std::uint32_t)> layout_comments =
      &stos_layout_comments;
  std::function<StosComments(StosInstructions, const StosDecodeContext&)> system_variables =
      &stos_system_variable_comments;
  std::function<StosComments(const StosVariableNames&, bool, std::optional<std::uint32_t>,
                             StosInstructions, const StosDecodeContext&)>
      variable_comments = &stos_variable_comments;
  std::function<std::optional<StosCompilerExtension>(StosBytes)> detect_compiler_extension =
      &detect_stos_compiler_extension;
  std::function<StosComments(StosBytes, std::uint32_t)> compiler_extension_comments =
      &stos_compiler_extension_comments;
  std::function<StosExtensionIdentity(StosBytes)> identify_extension = &identify_stos_extension;
  std::function<std::vector<StosTrapCall>(StosInstructions, const StosDecodeContext&, const AbiProfile&)>
      trap_calls = &annotate_stos_trap_calls;
};

// The name of the built-in profile whose register counts the STOS TRAP
// comments read, and which opens them to a program that is no STOS one.
inline constexpr std::string_view kStosTrapAbiName = "stos-trap ABI";

// The A5 base of a compiled program's system variables: from the header
// table when the text is long enough to hold one and carries its marker,
// else the address of its "RETURN TO STOS" or "EXIT TO GEM" routine.
std::optional<std::uint32_t> stos_system_variable_base(StosBytes file, std::uint32_t text_start,
                                                       std::span<const StosCallMatch> calls);

// Where the variables of a compiled program start for the source-based
// naming: from the header table when it names a start inside the text,
// else two bytes before the text's end.
std::uint32_t stos_variable_area_start(StosBytes file);

// The steps of a compiled program, of a compiler extension and of the TRAP
// calls, each as the switches and the program allow, over `prior`, the
// comments made before it. The compiler extension's makes no records.
StosProduct run_stos_compiled_pass(const AnnotationInputs& run, const StosAnnotationInputs& family,
                                   const StosServices& stos, const CommentTable& prior);
CommentTable run_stos_compiler_extension_pass(const AnnotationInputs& run, const StosServices& stos,
                                              const CommentTable& prior);
StosProduct run_stos_trap_pass(const AnnotationInputs& run, const StosAnnotationInputs& family,
                               const StosServices& stos, const CommentTable& prior);

}  // namespace zuviz
