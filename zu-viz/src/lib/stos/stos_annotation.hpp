// The comment makers of the STOS annotation: the run-time calls of a
// compiled STOS program with their arguments, the BASIC statements and line
// jumps rebuilt from its code, its string constants, line starts, layout,
// system variables and variables, the routines of a compiler extension and
// the TRAP dispatches into the STOS libraries. The listing pipeline decides
// when each runs and how their comments join the others.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/abi_profile.hpp"
#include "core/stos_source_program.hpp"
#include "stos/stos_data_ranges.hpp"
#include "stos/stos_expressions.hpp"
#include "stos/stos_identification.hpp"
#include "stos/stos_labels.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// Comments by address as one recogniser makes them.
using StosComments = std::map<std::uint32_t, std::string>;

// The program's variable names by slot offset.
using StosVariableNames = std::map<std::uint32_t, std::string>;

// Where the recognisers decode: the relocated image whose first byte lies at
// `base`, under the run's processor and FPU.
struct StosDecodeContext {
  std::span<const std::uint8_t> image;
  std::uint32_t base = 0;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
};

// The instruction at an address of the context's image under its processor
// and FPU; none outside the image or where the bytes do not decode.
std::optional<vq::m68k::DecodedInstruction> decode_stos_context_at(const StosDecodeContext& context,
                                                                   std::uint32_t address);

// One recognised call of a run-time routine, in instruction-list order.
struct StosCallMatch {
  std::optional<std::uint64_t> arguments;  // 4-byte arguments taken from the A6 stack
  std::string name;                        // for comments, at most 60 characters
  std::string catalogue_name;              // the full catalogue name
  std::uint64_t id = 0;                    // the dispatch value
  std::uint32_t call_address = 0;
  bool one_kind_evidence = false;  // the name rests on one kind of evidence
  bool returns_value = false;
  friend bool operator==(const StosCallMatch&, const StosCallMatch&) = default;
};

// A BASIC statement rebuilt from the code between run-time calls.
struct StosStatement {
  struct Assign {
    StosExpression target;
    StosExpression value;
    friend bool operator==(const Assign&, const Assign&) = default;
  };
  // "POKE a, v" and its like.
  struct Command2 {
    StosExpression first;
    StosExpression second;
    std::string keyword;
    friend bool operator==(const Command2&, const Command2&) = default;
  };
  // "INC a", "DEC a".
  struct Command {
    std::string keyword;
    StosExpression argument;
    friend bool operator==(const Command&, const Command&) = default;
  };
  struct If {
    StosExpression condition;
    friend bool operator==(const If&, const If&) = default;
  };

  std::variant<Assign, Command2, Command, If> form;
  friend bool operator==(const StosStatement&, const StosStatement&) = default;
};

// What the argument-stack replay rebuilds: the argument expressions of each
// run-time call by call address, and the statements between the calls.
struct StosCallArguments {
  std::map<std::uint32_t, std::vector<StosExpression>> arguments;
  std::map<std::uint32_t, StosStatement> statements;
  friend bool operator==(const StosCallArguments&, const StosCallArguments&) = default;
};

// The address when `enabled`, the address lies in the context's image and
// the instruction there decodes to a BEQ.
std::optional<std::uint32_t> is_beq_at(bool enabled, std::uint32_t address, const StosDecodeContext& context);

// One TRAP dispatch into a STOS library.
struct StosTrapCall {
  std::string text;         // the comment
  std::string name;         // the routine's name
  std::string description;  // its library's description of it
  std::uint32_t address = 0;
  std::uint16_t selector = 0;
  std::uint8_t trap = 0;
  friend bool operator==(const StosTrapCall&, const StosTrapCall&) = default;
};

std::vector<StosCallMatch> identify_stos_runtime_routines(std::span<const std::uint32_t> instructions,
                                                          std::uint32_t base,
                                                          const StosDecodeContext& context);

// Replays the A6 argument stack over the code in address order: the
// argument expressions of every recognised call and the statements between
// the calls. `line_starts` are keyed by address; the state is emptied there.
StosCallArguments annotate_stos_call_arguments(std::span<const std::uint32_t> instructions,
                                               const StosDecodeContext& context,
                                               const std::map<std::uint32_t, std::uint32_t>& line_starts,
                                               std::span<const StosCallMatch> calls,
                                               std::span<const std::uint8_t> text);

// Slot names without a source: from the relocation stream and the variable
// table of `file` (the 28-byte header first), else from the code alone.
StosVariableNames stos_variable_labels(std::span<const std::uint8_t> file,
                                       std::optional<std::uint32_t> stop,
                                       std::span<const std::uint32_t> instructions,
                                       const StosDecodeContext& context);

// Slot names from the tokenised source, whose variables start at
// `variable_start`; `lines` are (address, line number) pairs.
StosVariableNames collect_stos_variables(const StosSourceProgram& source, std::uint32_t variable_start,
                                         std::span<const std::uint32_t> instructions,
                                         const StosDecodeContext& context,
                                         std::span<const std::pair<std::uint32_t, std::uint32_t>> lines);

// Whether the part of a routine name before its first '(' or ':' reads as
// the whole name would.
bool name_qualifier_is_empty(std::string_view name);

// "NAME (a, b)", "(a, b)" for an empty name, the name alone without
// arguments.
std::string format_stos_call(std::string_view name, const std::vector<StosExpression>* arguments,
                             const StosVariableNames& names);

// The BASIC text of each statement at its address.
StosComments reconstruct_stos_statements(const std::map<std::uint32_t, StosStatement>& statements,
                                         const StosVariableNames& names);

// "GOTO {}" / "GOSUB {}" at JMP and JSR instructions to a line start, up to
// the end of the user code when `stop` is given.
StosComments stos_line_jump_comments(std::span<const std::uint8_t> text, std::uint32_t base,
                                     std::span<const std::uint32_t> instructions,
                                     std::optional<std::uint32_t> stop, const StosDecodeContext& context);

StosComments stos_string_constant_comments(std::span<const std::uint32_t> instructions,
                                           std::span<const std::uint8_t> text,
                                           const StosDecodeContext& context);

// "line {}" / "lines {}, {}" at the start of each line's code.
StosComments stos_line_comments(std::span<const std::uint8_t> text, std::uint32_t base);

StosComments stos_layout_comments(const StosProgramLayout& layout, std::uint32_t base);

// The name of the STOS system variable at a displacement from A5 ("ink",
// "ancrnd (RND seed)"); none for the displacements the table lacks.
std::optional<std::string_view> stos_system_variable_name(std::int16_t displacement);

// "STOS A5: name" (or "STOS A5: from -> to") at every instruction whose
// first or second operand is d16(A5) on a named system variable.
StosComments stos_system_variable_comments(std::span<const std::uint32_t> instructions,
                                           const StosDecodeContext& context);

// `stop_at_user_code_end`: the walk ends where the compiled user code ends.
StosComments stos_variable_comments(const StosVariableNames& names, bool stop_at_user_code_end,
                                    std::optional<std::uint32_t> stop,
                                    std::span<const std::uint32_t> instructions,
                                    const StosDecodeContext& context);

// "{ext} Init (n routines, t tokens)" at the init routine and one comment
// per routine at its code; empty unless the file is a compiler extension.
StosComments stos_compiler_extension_comments(std::span<const std::uint8_t> file, std::uint32_t base);
StosComments compiler_extension_comments(const StosCompilerExtension& extension, std::uint32_t base);

// The interpreter-extension answer against the built-in catalogue; throws
// `StosInternalError` when that catalogue does not read.
StosExtensionIdentity identify_stos_extension(std::span<const std::uint8_t> file);

// The constant a MOVE/MOVEQ immediate or a CLR puts into Dn.
std::optional<std::uint32_t> data_register_constant(const vq::m68k::DecodedInstruction& insn, std::uint8_t n);
// Whether the instruction writes Dn otherwise.
bool data_register_clobbered(const vq::m68k::DecodedInstruction& insn, std::uint8_t n);
// The address or immediate a MOVE/MOVEA/LEA puts into An; 0 for SUBA An,An.
std::optional<std::uint32_t> address_register_constant(const vq::m68k::DecodedInstruction& insn, std::uint8_t n);
// Whether the instruction moves or writes An otherwise.
bool address_register_clobbered(const vq::m68k::DecodedInstruction& insn, std::uint8_t n);

// "STOS TRAP #t: routine (arg=value, ...)" for each TRAP #3/#5/#6/#7 whose
// routine number a constant load within the four instructions before it
// gives; argument registers as the calling-convention profile allows.
std::vector<StosTrapCall> annotate_stos_trap_calls(std::span<const std::uint32_t> instructions,
                                                   const StosDecodeContext& context,
                                                   const AbiProfile& profile);

}  // namespace zuviz
