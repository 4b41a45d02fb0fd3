// The words that follow an operation word: the extension words of each
// effective-address operand and the data of an immediate, with the
// relocations the linker finishes, the relaxation fixups of the passes
// before the final one, and the range and form reports of the final pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/asm_operand.hpp"
#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_eval.hpp"

namespace vq::assembler {

// Nothing for register and plain indirect operands.
void emit_ea_extension(const AsmOperand& operand, Assembler& a, AsmSymbolTable& symbols, EvalContext& context,
                       DiagnosticSink& sink, std::string_view file);

// `size`: 0 .B, 1 .W, 2 .L, 3 .S, 4 .D; other codes are not immediate
// sizes. Acts only on immediates.
void emit_immediate(const AsmOperand& operand, std::uint8_t size, Assembler& a, EvalContext& context,
                    AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);

// A word or long address; `start`/`end` place the messages.
void emit_absolute_address(Assembler& a, const ExprNode& expression, bool long_form, EvalContext& context,
                           AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file, std::uint32_t start,
                           std::uint32_t end);

struct RelocTarget {
  std::optional<std::string> symbol;  // none: the value's own section
  std::int32_t addend = 0;
  bool undeclared = false;
};
RelocTarget relocation_target(SymbolSection section, std::int64_t offset, const ExprNode& expression,
                              const AsmSymbolTable& symbols, std::string_view scope, bool dotted_l);

// The name a relocation of the expression should carry: the first name
// that is not defined in this file, else the first name, else empty.
std::string reloc_symbol_name(const ExprNode& expression, const AsmSymbolTable& symbols, std::string_view scope,
                              bool dotted_l);

// Left to right; locals scope-qualified.
void collect_expr_names(const ExprNode& expression, std::string_view scope, bool dotted_l,
                        std::vector<std::string>& names);

struct SymbolPlusConstant {
  const ExprNode* name = nullptr;
  std::int64_t constant = 0;
};
std::optional<SymbolPlusConstant> match_symbol_plus_constant(const ExprNode& expression);

struct SymbolDifference {
  const ExprNode* minuend = nullptr;
  const ExprNode* subtrahend = nullptr;
  std::int64_t constant = 0;
};
std::optional<SymbolDifference> match_symbol_difference(const ExprNode& expression);

std::string symbol_difference_message();

}  // namespace vq::assembler
