// One decoded 680x0 instruction as the text of its listing line. When the
// bytes would not come back unchanged from an assembler (a non-canonical
// encoding, a form no assembler accepts, a branch that cannot be trusted,
// an opcode the chosen processor lacks), the instruction is written as
// "dc.w" data words instead: the listing must re-assemble to its input.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classify/cpu_detect.hpp"
#include "core/option_codes.hpp"
#include "input/program_symbols.hpp"
#include "core/dis_error.hpp"
#include "labels/label_refs.hpp"
#include "render/operand_text.hpp"
#include "render/operand_values.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct AnalysisContext;
struct DisOptions;
struct SymbolLabels;

struct InstructionTextOptions {
  bool lower_case = false;
  bool sp_for_a7 = false;
  // The line prefix unit; a leading tab selects the tab layout
  // ("MNEMONIC\tOPERANDS"), anything else the space layout (mnemonic padded
  // to 8 columns, two spaces, operands).
  std::string indent = "    ";
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu_mode = vq::m68k::FpuKind::M68882;
  ImmFormat imm_format = ImmFormat::Hex;
  FloatFormat float_format = FloatFormat::Text;
  bool abs_parens = true;
  ListingDialect dialect = ListingDialect::VqAsm;
  // Listings made outside the pipeline: PACK, UNPK and the long multiply and
  // divide forms are written whatever the processor, and the checks that
  // need the pipeline's analysis are skipped.
  bool lenient = false;
  // The listing's directive names `cpu` whatever the code needs, so
  // instructions of later processors cannot be written: the user chose the
  // processor, or the code holds an instruction that the later one lacks.
  bool fixed_processor = false;
};

// Whether the options choose the tab layout (the indent starts with a tab).
bool instruction_tab_layout(const InstructionTextOptions& options);

// "MNEMONIC\tOPERANDS" in the tab layout; otherwise the mnemonic padded to 8
// columns, two spaces and the operands (the padded mnemonic alone without
// operands).
void lay_out_instruction(std::string& out, std::string_view mnemonic, std::string_view operands,
                         bool tabs);

// ".B", ".W", ".L", ".S", ".D", ".X", ".P" for size codes 0 to 6; empty for
// any other code.
std::string_view size_code_suffix(std::uint8_t code);

// The rendering options of a run.
InstructionTextOptions instruction_text_options(const DisOptions& options);

// Whether the 68040 lacks the instruction: its family is not on the 68040
// (the 68030's PMOVE group) or it moves a control register that the 68040
// does not have (CAAR). A listing holding one cannot name the 68040.
bool lacks_on_68040(const vq::m68k::DecodedInstruction& insn);

// Writes the instruction text (no prefix, no newline) into `out`. Every
// encoding that cannot be written becomes data words; the only error is an
// instruction record longer than an instruction can be.
std::expected<void, DisError> format_instruction(std::string& out,
                                                 const vq::m68k::DecodedInstruction& insn,
                                                 const SymbolLabels& labels,
                                                 LabelTargetView symbol_index,
                                                 const LineContext& line,
                                                 std::uint32_t lowest_target,
                                                 const AnalysisContext* analysis,
                                                 const InstructionTextOptions& options);

// (start, end) of bytes inside code that were written as data.
using DataRange = std::pair<std::uint32_t, std::uint32_t>;

// What the text walk hands to each instruction line. The two collections
// are the walk's, lent for the duration of one line.
struct InstructionLineContext {
  std::string_view prefix;
  const SymbolLabels& labels;
  const LineContext& line;
  std::uint32_t lowest_target = 0;
  const AnalysisContext* analysis = nullptr;
  const InstructionTextOptions& options;
  std::vector<DataRange>& data_ranges;
  bool record_instructions = false;
  std::map<std::uint32_t, vq::m68k::DecodedInstruction>& instructions;
};

// Whether the text, after its leading spaces and tabs, starts with "dc." or
// "ds.": an instruction line that was written as data.
bool is_data_directive_line(std::string_view line);

// How an instruction line came out: as the instruction, or as the data
// words that stand for it.
enum class LineForm : std::uint8_t { Instruction, DataWords };

// The finished line "{prefix}{text}\n", in place of what `line` held (its
// buffer is kept: the text walk writes every line through one). A line
// written as data adds its byte range to `data_ranges`; otherwise, when
// asked, a valid instruction is recorded in `instructions` under its address.
// `cpu_level`, when given, is the instruction's `cpu_level_of`, which the
// caller has worked out already.
std::expected<LineForm, DisError> emit_instruction_line(
    std::string& line, InstructionLineContext& ctx, const vq::m68k::DecodedInstruction& insn,
    LabelTargetView symbol_index, std::optional<CpuLevel> cpu_level = std::nullopt);

// The mnemonic as decoded (lowered when asked) and every non-empty operand
// slot joined with ",", in the options' layout.
void format_generic_instruction(std::string& out, const vq::m68k::DecodedInstruction& insn,
                                const SymbolLabels& labels, LabelTargetView symbol_index,
                                const OperandContext& ctx, const InstructionTextOptions& options);

// `override_text` when the effective-address writer produced one, else the
// operand's own text.
void operand_text_or_override(std::string& out, const std::optional<std::string>& override_text,
                              const vq::m68k::Operand& operand, const SymbolLabels& labels,
                              LabelTargetView symbol_index, const OperandContext& ctx);

// The instruction text of listings made outside the text walk (objects and
// archive members): the symbols are indexed afresh, labels count from
// `label_base`, and `label_texts`, when given, supplies the label of each
// address it holds. Branch targets and addresses in `label_targets`, when
// given, are written as their labels. `line`, when given, tells which of
// the instruction's longwords are relocated.
std::expected<std::string, DisError> format_instruction_with_symbols(
    const vq::m68k::DecodedInstruction& insn, std::span<const ProgramSymbol> symbols,
    std::uint32_t label_base, std::optional<std::string> label_prefix,
    std::optional<std::uint32_t> label_start, const AddressNameMap* label_texts,
    const InstructionTextOptions& options, const LabelTargets* label_targets = nullptr,
    const LineContext* line = nullptr);

}  // namespace zuviz
