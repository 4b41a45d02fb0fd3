#pragma once
// What of a decoded instruction depends on where it lies.
#include "vq/m68k/model.hpp"

namespace vq::m68k {

// Whether nothing in a decoded record but its `address` depends on where it
// lies: no operand counts from the program counter (a branch target, a
// PC-relative address), and none carries a name a later stage put there.
// Two copies of one instruction word at different places then decode alike.
inline bool reads_nothing_of_its_place(const DecodedInstruction& insn) {
  for (const Operand& op : insn.operands) {
    switch (op.tag()) {
      case Operand::kSym:
      case Operand::kSymPc:
      case Operand::kSymBase:
      case Operand::kPcDisp:
      case Operand::kPcIdx:
      case Operand::kPcIdxEnc:
      case Operand::kBranchTarget:
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace vq::m68k
