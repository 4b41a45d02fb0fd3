/*
 * Estimates how long an instruction takes, in units where a NOP counts 1. The total is a base
 * figure for the kind plus penalties for the addressing modes used by the operands and by each
 * move. Both visitors take the mode costs from dsp_ea_penalty, so a change there reaches every
 * kind of operand.
 */
#include "vq/dsp56k/cycles.hpp"

#include <algorithm>

namespace vq::dsp56k {

namespace {

unsigned base_cycles(const DspInstruction& r) {
  switch (r.kind) {
    case DspInstructionKind::Rts:
    case DspInstructionKind::Rti:
    case DspInstructionKind::Reset:
    case DspInstructionKind::Jmp:
    case DspInstructionKind::Jsr:
    case DspInstructionKind::Jcc:
    case DspInstructionKind::Jscc:
    case DspInstructionKind::Rep:
    case DspInstructionKind::Lua:
    case DspInstructionKind::Bclr:
    case DspInstructionKind::Bset:
    case DspInstructionKind::Btst:
    case DspInstructionKind::Bchg: return 2;
    case DspInstructionKind::Do:
    case DspInstructionKind::Movem:
    case DspInstructionKind::Jclr:
    case DspInstructionKind::Jset:
    case DspInstructionKind::Jsclr:
    case DspInstructionKind::Jsset: return 3;
    case DspInstructionKind::Swi:
    case DspInstructionKind::Illegal: return 4;
    // Bits 7-6 of the opcode tell the MOVEP forms apart: the value 01 costs 3, the others 2.
    case DspInstructionKind::Movep: return ((r.opcode >> 6) & 3u) == 1 ? 3 : 2;
    default: return 1;
  }
}

unsigned count_source_penalty(const DspCountSource& s) {
  return s.kind == DspCountSourceKind::EffectiveAddress ? dsp_ea_penalty(s.ea.mode) : 0;
}

unsigned location_penalty(const DspBitLocation& l) {
  return l.kind == DspBitLocationKind::EffectiveAddress ? dsp_ea_penalty(l.ea.mode) : 0;
}

struct OperandPenalty {
  unsigned operator()(const DspJumpOperands& j) const { return dsp_ea_penalty(j.target.mode); }
  unsigned operator()(const DspProgramMoveOperands& m) const { return dsp_ea_penalty(m.ea.mode); }
  unsigned operator()(const DspLoadAddressOperands& l) const { return dsp_ea_penalty(l.ea.mode); }
  unsigned operator()(const DspControlMoveOperands& m) const {
    return m.other.kind == DspControlOperandKind::EffectiveAddress ? dsp_ea_penalty(m.other.ea.mode) : 0;
  }
  unsigned operator()(const DspLoopOperands& l) const { return count_source_penalty(l.source); }
  unsigned operator()(const DspRepeatOperands& r) const { return count_source_penalty(r.source); }
  unsigned operator()(const DspBitOperands& b) const { return location_penalty(b.location); }
  unsigned operator()(const DspBitJumpOperands& b) const { return location_penalty(b.location); }
  // Operand kinds not listed above cost nothing extra. A new kind that needs a penalty would land
  // here without a compile error.
  unsigned operator()(const auto&) const { return 0; }
};

// Unlike OperandPenalty this has no catch-all, so a new kind of move must be given a cost before
// the code compiles.
struct MovePenalty {
  bool movep;
  std::uint8_t word_count;

  // Within MOVEP a plain memory move adds nothing, whatever its mode.
  unsigned operator()(const DspMemoryMove& m) const { return movep ? 0 : dsp_ea_penalty(m.ea.mode); }
  // An immediate that fits in the instruction word is free; one that needs a second word costs 1.
  unsigned operator()(const DspImmediateMove&) const { return word_count > 1 ? 1 : 0; }
  unsigned operator()(const DspAddressUpdate& m) const { return dsp_ea_penalty(m.ea.mode); }
  unsigned operator()(const DspLongPairMove& m) const { return dsp_ea_penalty(m.ea.mode); }
  unsigned operator()(const DspLongAccumulatorMove& m) const { return dsp_ea_penalty(m.ea.mode); }
  unsigned operator()(const DspProgramPeripheralMove& m) const { return dsp_ea_penalty(m.ea.mode); }
  unsigned operator()(const DspPeripheralToMemoryMove& m) const { return dsp_ea_penalty(m.memory.mode); }
  // An immediate source costs 1, the same as the Immediate mode in dsp_ea_penalty.
  unsigned operator()(const DspToPeripheralMove& m) const { return m.from_memory ? dsp_ea_penalty(m.source.mode) : 1; }
  unsigned operator()(const DspRegisterMove&) const { return 0; }
  unsigned operator()(const DspEmptyMove&) const { return 0; }
};

}  // namespace

// The costly modes either compute the address before the access or fetch a second word.
unsigned dsp_ea_penalty(DspEaMode mode) {
  switch (mode) {
    case DspEaMode::PreDecrement:
    case DspEaMode::IndexedN:
    case DspEaMode::LongAbsolute:
    case DspEaMode::Immediate: return 1;
    default: return 0;
  }
}

// A jump to a long absolute address gives 2 + 1 = 3; a parallel instruction with one indexed move
// gives 1 + 1 = 2.
unsigned dsp_instruction_cycles(const DspInstruction& record) {
  unsigned cycles = base_cycles(record) + std::visit(OperandPenalty{}, record.operands);
  const MovePenalty move_penalty{record.kind == DspInstructionKind::Movep, record.word_count};
  const std::size_t count = std::min<std::size_t>(record.move_count, record.moves.size());
  for (std::size_t i = 0; i < count; ++i) cycles += std::visit(move_penalty, record.moves[i]);
  return cycles;
}

}  // namespace vq::dsp56k
