// The name and text operands of directives: symbol lists, the symbol of
// IFD, the strings of IFC and IFB, the values of IRP and IRPC, the register
// of EQUR, the operands of .type and .size, and the value of SETSTR. None
// of them checks the end of the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/string_value.hpp"

namespace vq::assembler {

std::string_view parse_symbol_name(AsmParser& parser, DiagnosticSink& sink);
std::vector<std::string_view> parse_symbol_name_list(AsmParser& parser, DiagnosticSink& sink);
// XDEF and its kin (code 0), XREF and its kin (1), WEAK (2).
AsmStatement parse_name_list(AsmParser& parser, DiagnosticSink& sink, std::uint8_t list_code);
std::vector<std::string> parse_local_names(AsmParser& parser);
std::string_view parse_defined_symbol(AsmParser& parser, DiagnosticSink& sink);
std::string_view parse_text_operand(AsmParser& parser);
std::vector<std::string_view> parse_irp_values(AsmParser& parser);
std::string_view parse_irpc_string(AsmParser& parser, DiagnosticSink& sink);
std::uint8_t parse_register_equate(AsmParser& parser, DiagnosticSink& sink);
AsmStatement parse_symbol_type(AsmParser& parser, DiagnosticSink& sink);
AsmStatement parse_symbol_size(AsmParser& parser, DiagnosticSink& sink);
std::pair<std::string_view, StringValue> parse_setstr_value(AsmParser& parser, DiagnosticSink& sink);

// The binary-operator loop from a first operand already read.
ExprNode continue_expr(AsmParser& parser, ExprNode left, DiagnosticSink& sink);
ExprNode make_subtraction(ExprNode left, ExprNode right);

}  // namespace vq::assembler
