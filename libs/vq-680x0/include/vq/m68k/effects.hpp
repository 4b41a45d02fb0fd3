// Which registers an instruction reads and writes, and whether it touches
// memory. The model is coarse and errs on the safe side: families whose
// effects are not modelled use and define every integer register and the
// condition codes, and a subroutine call is assumed to clobber the scratch
// registers D0-D3/A0-A1 and to use the stack.
#pragma once

#include <cstdint>
#include <utility>

#include "vq/m68k/model.hpp"

namespace vq::m68k {

struct InstructionEffects {
  RegSet uses;
  RegSet defs;
  bool reads_memory = false;
  bool writes_memory = false;
  friend constexpr bool operator==(const InstructionEffects&, const InstructionEffects&) = default;
};

// D0-D7, A0-A7 and the condition codes: what an unmodelled family touches.
inline constexpr RegSet kAllIntegerRegs = RegSet{0x0000FFFFu} | RegSet::ccr();
// What a subroutine is assumed to clobber and to read: the scratch registers
// D0-D3, A0 and A1, and the stack pointer.
inline constexpr RegSet kCallRegs = RegSet::d(0) | RegSet::d(1) | RegSet::d(2) | RegSet::d(3) |
                                    RegSet::a(0) | RegSet::a(1) | RegSet::a(7);

// The registers defined and used, as (defs, uses), from the family and the
// operands of slots 0 and 1; either operand may be null (absent).
std::pair<RegSet, RegSet> register_use_def(MnemonicClass cls, const Operand* slot0,
                                           const Operand* slot1);

// register_use_def over the record's class and slots 0 and 1 (empty slots
// absent), plus whether memory is read or written.
InstructionEffects instruction_effects(const DecodedInstruction& insn);

// The integer registers the instruction writes as the code after it finds
// them: the address register that (An)+ or -(An) steps (in a compare too),
// a destination register, register pair or MOVEM list (not in the
// compares, tests and CHK), the one operand of SWAP, EXT, NOT, NEG, NEGX,
// CLR, Scc, NBCD and TAS, both EXG registers, LINK's and UNLK's register.
// A7 is written by every push and pop: -(A7) and (A7)+, PEA, LINK and
// UNLK, JSR and BSR (the return address is pushed) and the returns (it is
// popped), as register_use_def has it. What a called routine does to the
// registers is not the instruction's (register_use_def adds CALL for that),
// and DBcc's counter is not counted. Floating-point registers are left out.
RegSet register_writes(const DecodedInstruction& insn);

// Whether the instruction leaves A7 other than a push does: a pop ((A7)+
// on either side, a return, UNLK), a load of A7 (an A7 destination outside
// the compares, EXG with A7, MOVEM loading A7).
bool moves_stack_pointer(const DecodedInstruction& insn);

// Merges five computed flags (bit 4 X, 3 N, 2 Z, 1 V, 0 C) into the status
// word `sr` by the rules of operation `kind` for a destination of addressing
// `mode`/`reg` (a register or immediate is mode 0 or 1, or mode 7 register
// 4); bits above the flags are kept. The base rule takes X as computed, N and
// Z from the long result (or, where a kind says so, from its low word) and
// clears V and C. Kinds 2 and 3 take all five flags as computed for a
// register or immediate destination and use the word rule otherwise; kinds 5
// and 6 keep X and treat a register or immediate result above $FFFF
// specially; kind 7 uses the word rule for a memory destination when `flag`
// is set.
void merge_condition_codes(std::uint16_t& sr, unsigned mode, unsigned reg, unsigned kind,
                           bool flag, std::uint32_t result, std::uint8_t flags);

}  // namespace vq::m68k
