// Register names, condition codes and mnemonic classes of DSP56001 source.
// The names themselves are the instruction set's own tables
// (vq/dsp56k/names.hpp); these functions recognise source words with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp_asm {

// A register operand: the instruction record's register code (X0 0 to LC
// 24, Raw 25) with the number of R, N and M.
using DspReg = dsp56k::DspRegRef;
using DspCondition = dsp56k::DspCondition;

// The register's variant name: X0, A, R(3), M(0), Sr, Raw(5).
std::string dsp_reg_debug_text(DspReg reg);

// Any case; never Raw.
std::optional<DspReg> parse_dsp_register(std::string_view name);
bool is_dsp_address_register(std::string_view name);  // R0-R7
bool is_dsp_offset_register(std::string_view name);   // N0-N7
bool is_dsp_register(std::string_view name);

// Two lower-case letters: cc to le, hs for cc and lo for cs.
std::optional<DspCondition> parse_dsp_condition_code(std::string_view text);

struct DspMnemonicClass {
  enum class Kind : std::uint8_t { Control, Jump, Transfer, DataAlu };
  Kind kind = Kind::DataAlu;
  // Control: the instruction kind, whose value is the control identifier.
  dsp56k::DspInstructionKind id = dsp56k::DspInstructionKind::Nop;
  DspCondition condition = DspCondition::CC;  // Jump, Transfer
  bool subroutine = false;                    // Jump
  friend bool operator==(const DspMnemonicClass&, const DspMnemonicClass&) = default;
};

// `text` already lower-cased.
std::optional<DspMnemonicClass> classify_dsp_mnemonic(std::string_view text);

// nop, rts, rti, stop, wait, enddo, swi, reset, illegal.
bool is_dsp_no_operand_mnemonic(std::string_view text);

// The data-ALU operation a lower-case data-ALU mnemonic names.
std::optional<dsp56k::DspAluOp> dsp_alu_operation_of(std::string_view text);

// ASCII lower case.
std::string dsp_lower(std::string_view text);

}  // namespace vq::dsp_asm
