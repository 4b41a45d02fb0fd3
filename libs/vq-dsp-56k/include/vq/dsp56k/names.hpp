// The names of the DSP56001 instruction set, one table each: register
// names by register code, condition names by condition code, data-ALU
// operation names by operation, and the fixed mnemonics of the other
// instruction kinds. The instruction text writes them and the assembler
// recognises source words with them, so both read the same table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp56k {

// Indexed by DspReg code 0 to 24; R, N and M take their number after the name.
inline constexpr std::array<std::string_view, 25> kDspRegisterNames = {
    "X0", "X1", "Y0", "Y1", "X", "Y", "A", "B", "A0", "A1", "A2", "B0", "B1",
    "B2", "R",  "N",  "M",  "PC", "SR", "OMR", "SP", "SSH", "SSL", "LA", "LC",
};

// Indexed by DspCondition.
inline constexpr std::array<std::string_view, 16> kDspConditionNames = {
    "CC", "GE", "NE", "PL", "NN", "EC", "LC", "GT", "CS", "LT", "EQ", "MI", "NR", "ES", "LS", "LE",
};

// Indexed by DspAluOp.
inline constexpr std::array<std::string_view, 31> kDspAluNames = {
    "MOVE", "TFR", "ADD", "SUB", "ADDR", "SUBR", "ADDL", "SUBL", "CMP", "CMPM", "TST", "ABS", "NEG", "CLR", "RND", "MPY",
    "MPYR", "MAC", "MACR", "AND", "OR", "EOR", "NOT", "ASL", "ASR", "LSL", "LSR", "ROL", "ROR", "ADC", "SBC",
};

// The instruction kinds whose mnemonic is one fixed word; Jcc, JScc and
// Tcc spell their condition into theirs, and the parallel kind names its
// data-ALU operation.
struct DspKindMnemonic {
  DspInstructionKind kind;
  std::string_view mnemonic;
};
inline constexpr std::array<DspKindMnemonic, 29> kDspKindMnemonics = {{
    {DspInstructionKind::Nop, "NOP"},     {DspInstructionKind::Rts, "RTS"},       {DspInstructionKind::Rti, "RTI"},
    {DspInstructionKind::Stop, "STOP"},   {DspInstructionKind::Wait, "WAIT"},     {DspInstructionKind::Enddo, "ENDDO"},
    {DspInstructionKind::Swi, "SWI"},     {DspInstructionKind::Reset, "RESET"},   {DspInstructionKind::Illegal, "ILLEGAL"},
    {DspInstructionKind::Jmp, "JMP"},     {DspInstructionKind::Jsr, "JSR"},       {DspInstructionKind::Do, "DO"},
    {DspInstructionKind::Rep, "REP"},     {DspInstructionKind::Movec, "MOVEC"},   {DspInstructionKind::Movem, "MOVEM"},
    {DspInstructionKind::Movep, "MOVEP"}, {DspInstructionKind::Lua, "LUA"},       {DspInstructionKind::Andi, "ANDI"},
    {DspInstructionKind::Ori, "ORI"},     {DspInstructionKind::Div, "DIV"},       {DspInstructionKind::Norm, "NORM"},
    {DspInstructionKind::Bclr, "BCLR"},   {DspInstructionKind::Bset, "BSET"},     {DspInstructionKind::Btst, "BTST"},
    {DspInstructionKind::Bchg, "BCHG"},   {DspInstructionKind::Jclr, "JCLR"},     {DspInstructionKind::Jset, "JSET"},
    {DspInstructionKind::Jsclr, "JSCLR"}, {DspInstructionKind::Jsset, "JSSET"},
}};

}  // namespace vq::dsp56k
