// The evaluation context of the current position, and the evaluations the
// statement executor asks for: conditions of conditional assembly,
// alignment operands, definitions whose value the layout may change (with
// what they depend on, for a later replay), and operands that name string
// variables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/replay_capture.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/string_value.hpp"

namespace vq::assembler {

inline constexpr std::uint32_t kDefaultOptFlags = 0x73FEF;

// The bits of EvalContext::features.
namespace eval_feature {
inline constexpr std::uint16_t kPic = 0x1;
inline constexpr std::uint16_t kFullExtension = 0x2;  // a 68020-class target
inline constexpr std::uint16_t kOptimisticBranches = 0x4;
inline constexpr std::uint16_t kRawImage = 0x10;
inline constexpr std::uint16_t kMadmacTruth = 0x20;
inline constexpr std::uint16_t kGas = 0x40;
inline constexpr std::uint16_t kDottedL = 0x80;
inline constexpr std::uint16_t kRelocPairs = 0x100;
inline constexpr std::uint16_t kPcRelRelocs = 0x200;
inline constexpr std::uint16_t kDevpac = 0x800;
}  // namespace eval_feature

// The low feature bits the options give: PIC, a 68020-class target, a raw
// flat image.
std::uint16_t options_feature_bits(const AsmOptions& options);

// The context of the current position. A condition's context starts from
// feature 0x4 alone, every other from 0x4 and the options' bits.
EvalContext new_eval_context(Assembler& a, bool final_pass, bool for_condition = false);
// Completes a context from the assembler's options and dialect; the result
// is also kept in `context`.
EvalContext sync_eval_context(const Assembler& a, EvalContext& context);

bool eval_if_condition(Assembler& a, const Condition& condition, bool final_pass);
// A constant of at least 2, else 1.
std::uint32_t eval_alignment_operand(Assembler& a, const ExprNode& expression, bool final_pass);

struct DefinitionValue {
  std::int32_t value = 0;
  std::optional<std::uint32_t> marker;  // the run the definition lies in; none when not tracked or none found
  ReplayCapture capture;
};
DefinitionValue eval_definition_value(Assembler& a, const ExprNode& expression, bool final_pass, bool trackable);
void capture_replay_context(Assembler& a, ReplayCapture& capture);
void collect_definition_dependencies(const Assembler& a, const ExprNode& expression, ReplayCapture& capture);

// The text of the string variable a "[name]" operand names when the
// substitution option is on and the variable exists; the operand otherwise.
std::string resolve_string_operand(const Assembler& a, std::string_view operand);

}  // namespace vq::assembler
