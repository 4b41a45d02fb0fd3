// Which processor one instruction needs. Code for the plain 68000 is the
// norm on the ST; an instruction that only a later processor runs is worth
// knowing about, both for the listing's processor directive and for a reader
// who wonders why a program crashes on an ST.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vq/m68k/model.hpp"

namespace zuviz {

// Processor levels in ascending order; ColdFire ranks above the 68060.
enum class CpuLevel : std::uint8_t {
  M68000 = 0,
  M68010 = 1,
  M68020 = 2,
  M68030 = 3,
  M68040 = 4,
  M68060 = 5,
  ColdFire = 6,
};

// "68000", "68010", ..., "68060", "ColdFire".
std::string_view cpu_level_name(CpuLevel level);

// The level a name stands for; every other text ("68881/2" among them) is
// the 68000.
CpuLevel cpu_level(std::string_view name);

struct CpuLevelReason {
  CpuLevel level = CpuLevel::M68000;
  std::string reason;  // empty for the 68000
};

// The lowest processor that runs the instruction and why: size and
// addressing forms that only the 68020 and later encode, MOVEC control
// registers by the processor that has them, then the processors of the
// instruction's family.
CpuLevelReason cpu_requirement_of(const vq::m68k::DecodedInstruction& insn);

// Its level alone, without making the text of the reason.
CpuLevel cpu_level_of(const vq::m68k::DecodedInstruction& insn);

// The same as a note for a listing line, except that MOVEC always reads
// "MOVEC requires 68010+": the note says the instruction exists from the
// 68010 on, whichever control register it names.
CpuLevelReason cpu_requirement_note(const vq::m68k::DecodedInstruction& insn);

// The reading of the instruction at `bytes` in the listing's walk. A
// 68000, 68010 or 68020 program still holds the control-register and MMU
// instructions of later models where it probes the processor behind a trap
// handler it installed first (MOVEC to VBR or CACR, PMOVE to the MMU).
// Where the model reads no instruction and the 68030 reads one of those,
// not junk, the 68030's reading is taken, as code discovery reads it
// (`code_reading_model`): it keeps the instruction's length, and the
// listing writes it as the words its processor lacks. Otherwise the
// model's own reading.
vq::m68k::DecodedInstruction decode_walk_insn_at(std::span<const std::uint8_t> bytes, std::uint32_t address,
                                            vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

// F-line coprocessor instructions: the decoder's F-line class, or a
// mnemonic that begins with F.
bool is_fpu_instruction(const vq::m68k::DecodedInstruction& insn);

}  // namespace zuviz
