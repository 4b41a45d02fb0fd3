// Operands of the 68k assembler as the parser stores them for the encoder,
// and the small readers of index registers, size suffixes, register lists
// and raw FPU immediates that the effective-address grammar uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/register_names.hpp"

namespace vq::assembler {

enum class OperandKind : std::uint8_t {
  DataReg = 0,
  AddrReg = 1,
  StackReg = 2,
  AddrInd = 3,
  AddrPostInc = 4,
  AddrPreDec = 5,
  AddrDisp = 6,
  AddrIndex = 7,
  NoBaseIndex = 8,
  MemIndirectPost = 9,
  MemIndirectPre = 10,
  PcDisp = 11,
  PcIndex = 12,
  AbsShort = 13,
  Absolute = 14,
  Immediate = 15,
  FpuRawImmediate = 16,
  FpReg = 17,
  SpecialReg = 18,
  FpuControlList = 19,
  RegList = 20,
  FpRegList = 21,
  DataRegPair = 22,
  FpRegPair = 23,
  IndirectPair = 24,
  Omitted = 25,
  MacShift = 26,
};

// The index register of the indexed forms.
struct AsmIndexReg {
  // The scale when it was written as something other than an integer.
  std::optional<ExprNode> scale_expr;
  std::uint8_t kind = kRegisterData;  // 0 data, 1 address, 2 named (resolved later by name)
  std::uint8_t reg = 0;
  std::string_view name;  // as written, without its size suffix
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint8_t size = 1;   // .w when none was written
  std::uint8_t scale = 1;  // as written, even when not 1, 2, 4 or 8
};

// One operand: the variant and the fields it uses.
struct AsmOperand {
  OperandKind kind = OperandKind::Omitted;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  // DataReg, AddrReg, AddrInd, AddrPostInc, AddrPreDec, AddrDisp, AddrIndex,
  // FpReg; the base register of the memory-indirect forms.
  std::uint8_t reg = 0;
  // disp_size of AddrDisp, AddrIndex and PcIndex; bd_size of the
  // memory-indirect forms.
  std::uint8_t size = 255;
  bool written_with_zan = false;
  std::uint8_t zan_reg = 0;
  bool pc_base = false;
  bool has_base = false;
  bool long_form = false;  // Absolute: .L was written
  // The displacement, base displacement, address or immediate value.
  std::optional<ExprNode> expr;
  // The outer displacement of the memory-indirect forms.
  std::optional<ExprNode> outer;
  std::optional<AsmIndexReg> index;
  // FpuRawImmediate: the words as emitted, most significant byte first.
  std::uint8_t byte_count = 0;
  std::array<std::uint8_t, 12> bytes{};
  std::string_view name;  // SpecialReg, as written
  // FpuControlList (FPCR 4, FPSR 2, FPIAR 1), RegList (Dn bit n, An bit
  // 8+n), FpRegList (FPn bit 7-n).
  std::uint16_t mask = 0;
  // DataRegPair, FpRegPair, IndirectPair.
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  bool first_is_addr = false;
  bool second_is_addr = false;
  bool left = false;  // MacShift: <<

  static AsmOperand of(OperandKind kind, std::uint32_t start, std::uint32_t end) {
    AsmOperand o;
    o.kind = kind;
    o.start = start;
    o.end = end;
    return o;
  }
};

// Register aliases, found ignoring case; an exact entry first.
std::optional<std::uint8_t> lookup_register_alias(const AsmParser& parser, std::string_view name);
// 0 data, 1 address, 2 not a register (aliases first after Dn/Rn).
RegisterRef parse_register_token(const AsmParser& parser, const AsmToken& token);

// Index registers and size suffixes.
AsmIndexReg parse_index_register(AsmParser& parser, DiagnosticSink& sink);
std::uint8_t parse_size_suffix(AsmParser& parser);
std::uint8_t parse_dot_size_bwl(AsmParser& parser);
std::pair<ExprNode, std::uint8_t> parse_sized_expression(AsmParser& parser, DiagnosticSink& sink);
// Takes a size suffix off the expression's last name, in place.
std::uint8_t expr_size_suffix(ExprNode& expression);
bool eat_comma(AsmParser& parser);
void skip_past_close_paren(AsmParser& parser);

// Register lists and raw FPU immediates.
std::uint16_t parse_register_mask(AsmParser& parser, std::uint8_t first_class, std::uint8_t first_number);
std::uint8_t parse_fp_register_list(AsmParser& parser, std::uint8_t first_number);
bool starts_register_range(const AsmParser& parser);
AsmOperand parse_fpu_raw_immediate(AsmParser& parser, std::uint32_t hash_start, std::uint32_t hash_end,
                                   DiagnosticSink& sink);
// After an FPU control register's name (consumed): the rest of a list
// such as fpcr/fpsr, as FpuControlList, or the one name as SpecialReg.
AsmOperand parse_fpu_control_list(AsmParser& parser, const AsmToken& first_name, std::uint8_t first_bit);

// Dn/Rn, An, R8-R15, SP or an alias: the register's index 0-15 in a list.
std::optional<std::uint8_t> list_register_index(const AsmParser& parser, const AsmToken& token);

}  // namespace vq::assembler
