// The 68000 integer instruction encoders: the dispatcher that recognises a
// mnemonic and the encoders of its families, with the small operand
// routines they share (registers, immediates, sizes) and the branch and
// jump encoders around address operands. Each emits into the current
// section of the assembler and reports into the sink; an encoder whose
// operands are present always leaves an instruction of its final length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/asm_operand.hpp"
#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_analysis.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

// Per-dialect encoding rules.
struct DialectEncodingRules {
  bool immediate_ops_for_data_register = false;  // ADD/SUB/AND #imm,Dn as ADDI/SUBI/ANDI (gas)
  bool quiet_clr_address_register = false;       // CLR An as SUBA An,An without a message (madmac, rmac)
  bool movem_rewrite_allowed = false;            // every dialect but gas
  bool true_is_one = false;                      // madmac, rmac
};
DialectEncodingRules dialect_encoding_rules(AsmDialect dialect);

// The family encoders the dispatcher hands a mnemonic to, with the fixed
// parameters of its row. Each checks its own operand count unless the
// dispatcher did.
void encode_move(const AsmStatement& instruction, Assembler& a, EvalContext& context, AsmSymbolTable& symbols,
                 bool gst_link_mode, AsmDialect dialect, DiagnosticSink& sink, std::string_view file);
// The byte-size error of an address-register destination; true when it was
// reported (nothing is emitted then).
bool check_movea_byte_size(const AsmOperand& destination, std::uint8_t size, DiagnosticSink& sink,
                           std::string_view file);
void encode_movea(const AsmStatement& instruction, Assembler& a, EvalContext& context, AsmSymbolTable& symbols,
                  DiagnosticSink& sink, std::string_view file);
void encode_moveq(const AsmStatement& instruction, Assembler& a, EvalContext& context, DiagnosticSink& sink,
                  std::string_view file);
void encode_movem(const AsmStatement& instruction, bool rewrite, Assembler& a, EvalContext& context,
                  AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);
void encode_add_sub(const AsmStatement& instruction, std::uint16_t base, bool immediate_rule, Assembler& a,
                    EvalContext& context, AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);
void encode_movep(const AsmStatement& instruction, Assembler& a, EvalContext& context, DiagnosticSink& sink,
                  std::string_view file);
void encode_addq_subq(const AsmStatement& instruction, bool subtract, Assembler& a, EvalContext& context,
                      AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);
void encode_addx_subx(const AsmStatement& instruction, bool subtract, Assembler& a, DiagnosticSink& sink,
                      std::string_view file);
void encode_abcd_sbcd(const AsmStatement& instruction, std::uint16_t base, Assembler& a, DiagnosticSink& sink,
                      std::string_view file);
void encode_and_or(const AsmStatement& instruction, std::uint16_t base, bool immediate_rule, Assembler& a,
                   EvalContext& context, AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);
void encode_eor(const AsmStatement& instruction, Assembler& a, EvalContext& context, AsmSymbolTable& symbols,
                DiagnosticSink& sink, std::string_view file);
void encode_immediate_op(const AsmStatement& instruction, std::uint16_t base, std::uint16_t destination_mask,
                         Assembler& a, EvalContext& context, AsmSymbolTable& symbols, DiagnosticSink& sink,
                         std::string_view file);
void encode_cmp(const AsmStatement& instruction, bool cpu_68020_class, Assembler& a, EvalContext& context,
                AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);
void encode_cmpa(const AsmStatement& instruction, Assembler& a, EvalContext& context, AsmSymbolTable& symbols,
                 DiagnosticSink& sink, std::string_view file);
void encode_cmpm(const AsmStatement& instruction, Assembler& a, DiagnosticSink& sink, std::string_view file);
// `type` 0 AS, 1 LS, 2 ROX, 3 RO.
void encode_shift(const AsmStatement& instruction, std::uint8_t type, bool left, Assembler& a, EvalContext& context,
                  AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);
// `operation` 0 BTST, 1 BCHG, 2 BCLR, 3 BSET.
void encode_bit_op(const AsmStatement& instruction, std::uint8_t operation, Assembler& a, EvalContext& context,
                   AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);
void encode_mul_div(const AsmStatement& instruction, std::uint16_t base, Assembler& a, EvalContext& context,
                    AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);
void encode_dbcc(const AsmStatement& instruction, std::string_view mnemonic, Assembler& a, EvalContext& context,
                 AsmSymbolTable& symbols, bool same_section_relocations, DiagnosticSink& sink, std::string_view file);
// LEA, PEA, JMP, JSR, LINK and UNLK, told apart by what their rows in the
// instruction-form table do.
enum class AddressFamily : std::uint8_t { LoadAddress, PushAddress, Jump, Call, Link, Unlink };
struct AddressForm {
  AddressFamily family = AddressFamily::LoadAddress;
  std::size_t operands = 0;  // the operands its instructions take
};
// The address or frame instruction `mnemonic` (upper case) names; none for
// any other.
std::optional<AddressForm> address_form(std::string_view mnemonic);
void encode_address_instruction(const AsmStatement& instruction, AddressFamily family, Assembler& a,
                                EvalContext& context, AsmSymbolTable& symbols, const AsmOptions& options,
                                DiagnosticSink& sink, std::string_view file);
// LINK's displacement at `size` 1 (.W) or 2 (.L): a zero of that size after
// the message when it is no immediate.
void emit_link_displacement(const AsmOperand& operand, std::uint8_t size, Assembler& a, EvalContext& context,
                            AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file);

// Register and immediate operands. Each gives a usable value after its
// message (register 0, value 0, size .W), so that the instruction keeps its
// length.
std::uint8_t expect_data_register(const AsmOperand& operand, const EvalContext* context, DiagnosticSink& sink,
                                  std::string_view file);
std::uint8_t expect_data_register_plain(const AsmOperand& operand, DiagnosticSink& sink, std::string_view file);
std::uint8_t expect_address_register(const AsmOperand& operand, const EvalContext* context, DiagnosticSink& sink,
                                     std::string_view file);
std::uint8_t expect_address_register_plain(const AsmOperand& operand, DiagnosticSink& sink, std::string_view file);
std::uint32_t expect_immediate(const AsmOperand& operand, const EvalContext& context, DiagnosticSink& sink,
                               std::string_view file);
std::uint16_t expect_immediate_word(const AsmOperand& operand, const EvalContext& context, DiagnosticSink& sink,
                                    std::string_view file);

enum class ExgClass : std::uint8_t { None, Data, Address };
struct ExgRegister {
  ExgClass cls = ExgClass::None;
  std::uint8_t number = 0;
  friend bool operator==(const ExgRegister&, const ExgRegister&) = default;
};
ExgRegister classify_exg_register(const AsmOperand& operand, const EvalContext& context);

// 0, 1 and 2 as they are; any other code is reported at the level of
// nonstandard-size and reads as .W.
std::uint8_t check_size_bwl(std::uint8_t size, DiagnosticSink& sink, std::string_view file, std::uint32_t start,
                            std::uint32_t end);
// A local name scope-qualified under the context's dotted-L rule; a global
// one as written.
std::string term_name_text(const EvalContext& context, const SymbolOffset& term);
// The implicit-extern message for `name`, when enabled and named.
void report_implicit_extern(bool enabled, std::optional<std::string_view> name, DiagnosticSink& sink,
                            std::string_view file, std::uint32_t start, std::uint32_t end);

// Branches.

// The result of resolving a branch target.
struct BranchResolution {
  enum class Kind : std::uint8_t { Address, Unknown, Failed, Relocation };
  Kind kind = Kind::Unknown;
  std::uint32_t address = 0;
  bool absolute = false;  // Address: a constant, not a place in the current section
  std::string message;    // Failed
  // Relocation: a name, or (none) the value's section with the value as
  // addend.
  std::optional<std::string> symbol;
  SymbolSection section;
  std::int64_t addend = 0;
  bool undeclared = false;
};
BranchResolution resolve_branch_target(const ExprValue& value, const ExprNode& expression, const Assembler& a,
                                       const AsmSymbolTable& symbols, std::string_view scope, bool gas,
                                       bool dotted_l);
// The first global name of the expression when it is exported and not
// defined here as an absolute value.
std::optional<std::string_view> exported_target_name(const ExprNode& expression, const AsmSymbolTable& symbols);
// The left operand of a subtraction whose right names a label not defined
// yet, reported as a trailing comment in the final pass; none otherwise.
const ExprNode* trailing_comment_target(const EvalContext& context, const ExprNode& expression,
                                        DiagnosticSink& sink, std::string_view file);
void check_word_branch_range(bool known, std::int64_t displacement, std::uint32_t start, std::uint32_t end,
                             bool final_pass, DiagnosticSink& sink, std::string_view file);
bool word_branch_list_lacks(const std::vector<WordBranch>& list, std::uint8_t key, std::uint32_t offset);
// BRA, BSR and Bcc; `mnemonic` upper case without its size suffix.
void encode_branch(const AsmStatement& instruction, std::string_view mnemonic, Assembler& a, EvalContext& context,
                   AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink, std::string_view file);

// Address operands and jump conversions.

// A JMP or JSR operand that a 16-bit branch from here reaches.
bool jump_target_in_branch_reach(OperandKind kind, const ExprNode* expression, const EvalContext& context,
                                 const Assembler& a);
// The relaxation fixup of a JMP or JSR that stayed absolute; `before` is the
// section offset of its operation word.
void record_jump_relaxation(const AsmOperand& operand, const EvalContext& context, Assembler& a,
                            std::uint32_t before, bool is_jsr, std::uint8_t size, bool cpu_68020_class);
// JSR (d16,PC) with a GST link relocation, for a target not known here.
bool encode_pc_relative_jsr(const AsmOperand& operand, Assembler& a, const EvalContext& context,
                            const AsmSymbolTable& symbols);
// MOVEA.L #label,An as LEA label(PC),An.
bool movea_immediate_as_lea(const AsmOperand& source, std::uint8_t size, std::uint8_t reg, Assembler& a,
                            const EvalContext& context);

}  // namespace vq::assembler
