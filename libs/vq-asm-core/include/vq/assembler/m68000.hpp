// Services of the 68000 integer encoders that the other encoders share:
// the resolution of a branch target, the trailing-comment trim of a branch
// expression, the data-register operand and the implicit-external report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vq/assembler/asm_operand.hpp"
#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

// What a branch's evaluated target stands for.
struct ResolvedBranchTarget {
  enum class Kind : std::uint8_t { Address, Unknown, Failed, Relocation };
  Kind kind = Kind::Unknown;
  // Address: a constant address (absolute) or a location in the current
  // section.
  std::uint32_t address = 0;
  bool absolute = false;
  std::string message;  // Failed
  // Relocation: on the name, or without one on the value's section.
  std::optional<std::string> symbol;
  SymbolSection section;
  std::int64_t addend = 0;
  bool undeclared = false;
};

ResolvedBranchTarget resolve_branch_target(const ExprValue& value, const ExprNode& expression, const Assembler& a,
                                           const AsmSymbolTable& symbols, std::string_view scope, bool gas,
                                           bool dotted_l);

// The part of a branch expression to evaluate: in the final pass, a
// subtraction of a label not yet defined is read as a comment after the
// left operand (reported at the parser-heuristic level); none when the
// expression is to be used whole.
const ExprNode* trailing_comment_target(const EvalContext& context, const ExprNode& expression,
                                        DiagnosticSink& sink, std::string_view file);

// The number of a data-register operand: Dn, or an absolute operand that
// evaluates to 0-7 (a register alias); otherwise "expected data register
// Dn" at the equr-unresolved level and 0.
std::uint8_t expect_data_register(const AsmOperand& operand, EvalContext* context, DiagnosticSink& sink,
                                  std::string_view file);

// "'{}' is not declared in this file — taken as an external ..." at the
// implicit-extern level, when enabled and a name is given.
void report_implicit_extern(bool enabled, std::optional<std::string_view> name, DiagnosticSink& sink,
                            std::string_view file, std::uint32_t start, std::uint32_t end);

}  // namespace vq::assembler
