// The operation words of the integer encoders, read from the instruction
// form table: the encoders name a row by its decoder spelling and the shape
// of its first operand, and fill the fields the row leaves open.
#pragma once

#include <cstdint>
#include <string_view>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/m68k/forms.hpp"

namespace vq::assembler::m68000 {

// The `match` word of the first row named `mnemonic` (upper case, the
// decoder's spelling) whose first operand has `first` (None: any row) and,
// unless `size` (or `second`) is None, whose size rule is `size` (and
// whose second operand has `second`); a conditional family's
// condition is in bits 11-8. A row the table lacks is a fault of the
// program and stops it.
std::uint16_t row_word(std::string_view mnemonic, vq::m68k::OperandShape first = vq::m68k::OperandShape::None,
                       vq::m68k::SizeRule size = vq::m68k::SizeRule::None,
                       vq::m68k::OperandShape second = vq::m68k::OperandShape::None);

// Shared by the encoders: the statement's instruction, the register and
// value tests they all ask, and the words after an operation word for a
// source operand (an immediate's data at `size`, or extension words).
const InstructionPayload& payload(const AsmStatement& s);
bool is_address_register(const AsmOperand& o);  // An or SP
std::uint8_t address_number(const AsmOperand& o);
// A register written by name (SR, CCR, USP), in either letter case.
bool is_named_register(const AsmOperand& o, std::string_view name);
bool pending_or_external(const ExprValue& v);
// A relocatable value in the section being assembled.
bool in_current_section(const EvalContext& c, const ExprValue& v);
// The family encoders that count their own operands: fewer than two
// reports it at the statement and answers false.
bool has_two_operands(const AsmStatement& s, DiagnosticSink& sink, std::string_view file);
// B, W or L, .W when none is written; any other size is reported at the
// level of nonstandard-size and reads as .W.
std::uint8_t size_bwl_or_word(const AsmStatement& s, DiagnosticSink& sink, std::string_view file);
// The error of a .B operation to an address register, which has no byte
// form: `what` names the instruction the user would need.
void report_byte_size_to_address(const AsmOperand& destination, std::string_view what, DiagnosticSink& sink,
                                 std::string_view file);
void emit_source(const AsmOperand& o, std::uint8_t size, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                 DiagnosticSink& sink, std::string_view file);

// The base word of ORI, ANDI, SUBI, ADDI, EORI and CMPI.
std::uint16_t immediate_base(std::string_view mnemonic);

// What the dispatcher encodes itself. Each takes the upper-case mnemonic;
// the operand count has been checked where the instruction has one.
bool is_implicit(std::string_view mnemonic);
void encode_implicit(std::string_view mnemonic, Assembler& a);
void encode_trap_or_line(const AsmStatement& s, std::string_view mnemonic, Assembler& a, EvalContext& c,
                         DiagnosticSink& sink, std::string_view file);
void encode_single_operand(const AsmStatement& s, std::string_view mnemonic, Assembler& a, EvalContext& c,
                           AsmSymbolTable& symbols, const AsmOptions& options, const DialectEncodingRules& rules,
                           DiagnosticSink& sink, std::string_view file);
void encode_set(const AsmStatement& s, std::string_view mnemonic, Assembler& a, EvalContext& c,
                AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);
void encode_exg_chk(const AsmStatement& s, std::string_view mnemonic, Assembler& a, EvalContext& c,
                    AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);

}  // namespace vq::assembler::m68000
