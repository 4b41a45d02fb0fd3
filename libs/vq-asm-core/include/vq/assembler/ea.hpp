// The effective-address grammar: one operand of a 68k instruction at the
// parser's cursor, in the Motorola forms (old and new notation), the
// 68020 memory-indirect forms and the MIT forms of gas; and the operand
// list of an instruction with its bit fields.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/operand.hpp"
#include "vq/assembler/parser.hpp"

namespace vq::assembler {

// Never fails: what it cannot read is reported and an operand comes back.
AsmOperand parse_effective_address(AsmParser& parser, DiagnosticSink& sink);
// What may follow a leading expression: (An...), (PC...), d(Xn,An) or a
// size on an absolute address.
AsmOperand parse_after_displacement(AsmParser& parser, ExprNode displacement, std::uint32_t start,
                                    std::uint32_t end, DiagnosticSink& sink);
// At the '[' of ([bd,An,Xn],od) or ([bd,An],Xn,od); the caller takes the ')'.
AsmOperand parse_memory_indirect(AsmParser& parser, DiagnosticSink& sink, std::uint32_t start, std::uint32_t end);

std::vector<AsmOperand> parse_operand_list(AsmParser& parser, DiagnosticSink& sink);

struct RegisterListOperand {
  bool ok = false;
  std::uint16_t mask = 0;
};
// The register list of PUSH and POP; on failure the cursor is where it was.
RegisterListOperand try_parse_register_list_operand(AsmParser& parser);

}  // namespace vq::assembler
