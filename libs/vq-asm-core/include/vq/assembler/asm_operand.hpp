// Operands of the 68k assembler as the parser stores them for the encoder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/assembler/expr_node.hpp"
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

}  // namespace vq::assembler
