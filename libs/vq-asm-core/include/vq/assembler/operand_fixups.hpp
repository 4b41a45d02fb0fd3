// The fixups the operand and branch encoders record in every pass before
// the final one, for operands whose size or value the layout may still
// change: which ladder each names, its rung fields, its target and its
// flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vq/assembler/asm_operand.hpp"
#include "vq/assembler/assembler.hpp"
#include "vq/assembler/expr_analysis.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/fixup.hpp"

namespace vq::assembler {

// The starting record of every operand fixup: not a numeric local, the
// current section as its site, a value target.
Fixup operand_fixup(const Assembler& a, std::uint32_t start, std::uint32_t end);

// The fixup on `rule` at `rung` (emitted there too), with its floor, ceiling
// and fallback rungs.
Fixup fixup_with_rungs(Fixup fixup, const RelaxRule& rule, std::uint32_t rung, std::uint32_t floor,
                       std::uint32_t ceil, std::uint32_t fallback);

// A term's fixup name when its sign is the wanted one: a global name as
// written, a local one scope-qualified; none for the location counter.
std::optional<std::string> signed_term_name(const SymbolTerm& term, std::int32_t wanted_sign, std::string_view scope,
                                            bool dotted_l);
std::optional<std::string> signed_term_name(const SymbolTerm& term, std::int32_t wanted_sign,
                                            const EvalContext& context);
// The dotted-L rule from bit 0x80 of the feature word.
std::string qualify_scoped_name(std::uint16_t features, std::string_view scope, std::string_view name);

// The value-rule ABS_TO_PCREL fixup of an absolute operand; nothing when
// the window is full or holds a reference of another section.
void add_absolute_value_fixup(Assembler& a, const EvalContext& context, const ExprNode& expression,
                              std::uint16_t section_code, std::uint16_t named_index, std::uint32_t start,
                              std::uint32_t end);

// A (d16,An) displacement that is not known yet.
void record_displacement_fixup(Assembler& a, const EvalContext& context, const AsmOperand& operand, bool promoted);
// An absolute operand the check turned into (d16,PC), its value relocatable.
void record_pcrel_conversion_fixup(Assembler& a, const EvalContext& context, const AsmOperand& operand,
                                   const ExprValue& value);
// An unsized absolute operand left absolute; takes the operand out of the
// candidate slots it stands in.
void record_absolute_fixup(Assembler& a, EvalContext& context, const AsmOperand& operand);
// (d8,An,Xn) or (d8,PC,Xn) on a 68020-class target; `pc_displacement` is
// the emitted displacement of a PC-indexed target in the current section.
void record_indexed_fixup(Assembler& a, const EvalContext& context, const AsmOperand& operand,
                          std::optional<std::int64_t> pc_displacement);

// How the branch encoder sized the branch.
enum class BranchChoice : std::uint8_t {
  LongForm,
  WordForm,
  PromotedBsr,
  Sized,        // .S or .B: the short form, its placeholder, or its promotion to a word
  AutoUnknown,  // automatic sizing, target not known yet
  AutoNop,      // automatic sizing, a displacement of 0 turned into a NOP
  AutoShort,
  AutoWord,
};

struct BranchRegisterTarget {
  std::string_view name;
  std::optional<std::uint32_t> address;
  bool absolute = false;
};
struct BranchNumericTarget {
  std::uint32_t number = 0;
  std::uint8_t direction = 0;  // 0 backward, 1 forward
  std::optional<std::uint32_t> address;
};
using BranchTarget = std::variant<const ExprNode*, BranchRegisterTarget, BranchNumericTarget>;

struct BranchFixupRequest {
  std::uint8_t size = 255;  // 0 .B, 1 .W, 2 .L, 3 .S, 255 none
  std::uint32_t emitted_bytes = 0;
  bool bsr = false;
  BranchChoice choice = BranchChoice::AutoShort;
  std::int64_t displacement = 0;  // of an automatic word form
  BranchTarget target;
  std::uint32_t start = 0;  // the statement's position
  std::uint32_t end = 0;
};
void record_branch_fixup(Assembler& a, const EvalContext& context, const BranchFixupRequest& request);
// A .S or .B branch to the next instruction, about to become a NOP.
void record_next_instruction_fixup(Assembler& a, const EvalContext& context, std::uint32_t target, bool absolute,
                                   std::uint32_t start, std::uint32_t end);

}  // namespace vq::assembler
