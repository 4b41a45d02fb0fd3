// The extension words of the indexed modes: the brief word of (d8,An,Xn)
// and (d8,PC,Xn), and the 68020 full format for displacements beyond 8
// bits, (bd,An), (Xn,bd) and the memory-indirect forms. Errors are reported
// and the words still written (the brief word, scale 1, D0), so that every
// pass lays out the same bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "vq/assembler/asm_operand.hpp"
#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_eval.hpp"

namespace vq::assembler {

// The scale field 0-3 of an index; a scale written as an expression that is
// not 1, 2, 4 or 8 is reported in the final pass (the parser reports a
// number written so) and reads as 1.
std::uint8_t index_scale_code(const AsmIndexReg& index, const EvalContext& context, DiagnosticSink& sink,
                              std::string_view file, std::uint32_t start, std::uint32_t end);

struct IndexRegister {
  std::uint8_t number = 0;
  bool address = false;
  friend bool operator==(const IndexRegister&, const IndexRegister&) = default;
};
// A named index evaluates to 0-7 (Dn) or 8-15 (An); anything else is D0,
// reported in the final pass.
IndexRegister resolve_index_register(const AsmIndexReg& index, const EvalContext& context, DiagnosticSink& sink,
                                     std::string_view file, std::uint32_t start, std::uint32_t end);

// The index half of an extension word: D/A, register, W/L and scale in bits
// 15-9.
std::uint16_t index_descriptor(const AsmIndexReg& index, const EvalContext& context, DiagnosticSink& sink,
                               std::string_view file, std::uint32_t start, std::uint32_t end);

// (d8,An,Xn) or (d8,PC,Xn): the brief word, or on a 68020-class target the
// full word where the displacement needs it; `operand` gives the
// displacement, the index and the positions.
void emit_indexed_extension(Assembler& a, const AsmOperand& operand, bool pc_relative, bool long_hint,
                            AsmSymbolTable& symbols, EvalContext& context, DiagnosticSink& sink,
                            std::string_view file);

// A full word without base or index suppression or memory indirection, its
// base displacement a word when `opt_flags` allows it and it fits, else a
// long.
void emit_full_extension_word(Assembler& a, std::int64_t displacement, std::uint16_t descriptor,
                              std::uint32_t opt_flags);

struct FullExtension {
  bool base_present = false;
  bool pc_relative = false;
  const ExprNode* base_displacement = nullptr;  // none: 0
  std::uint8_t size_hint = 255;                 // 0 .B, 1 .W, 2 .L, 255 none
  const AsmIndexReg* index = nullptr;           // none: the index is suppressed
  const ExprNode* outer_displacement = nullptr;  // none: 0
  bool post_indexed = false;
  bool memory_indirect = false;
};
void emit_full_extension(Assembler& a, const FullExtension& form, AsmSymbolTable& symbols, EvalContext& context,
                         DiagnosticSink& sink, std::string_view file, std::uint32_t start, std::uint32_t end);

// The full-format forms an operand stands for: (bd,An) promoted from
// (d16,An), (Xn,bd) and the memory-indirect forms.
void emit_full_format_operand(const AsmOperand& operand, Assembler& a, AsmSymbolTable& symbols,
                              EvalContext& context, DiagnosticSink& sink, std::string_view file);

}  // namespace vq::assembler
