// Clock-cycle costs of decoded 680x0 instructions on the 68000 to 68060.
//
// The model is a deterministic table model, not a simulation: a conditional
// branch is priced as taken, DBcc as looping, Scc as setting, multiply and
// divide at their worst case, a shift count held in a register as zero extra
// cycles, and each processor from the 68020 on as one number per operation.
// Everything here is pure and reads static tables only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vq/m68k/model.hpp"

namespace vq::m68k {

struct CycleTiming {
  std::uint32_t base = 0;       // the operation's own cost
  std::uint32_t source_ea = 0;  // fetching the source operand
  std::uint32_t dest_ea = 0;    // the written operand, write-back included
  std::uint32_t total = 0;      // base + source_ea + dest_ea
  friend constexpr bool operator==(const CycleTiming&, const CycleTiming&) = default;
};

// The named per-operation costs. Sized families keep byte, word and long in
// that order so that the instruction's size picks among them.
enum class Cost : std::uint8_t {
  MoveB, MoveW, MoveL, Moveq, MoveaW, MoveaL,
  AddB, AddW, AddL, AddaW, AddaL, AddqB, AddqW, AddqL, AddxB, AddxW, AddxL,
  SubB, SubW, SubL, SubaW, SubaL, SubqB, SubqW, SubqL, SubxB, SubxW, SubxL,
  AndB, AndW, AndL, OrB, OrW, OrL, EorB, EorW, EorL,
  NotB, NotW, NotL, NegB, NegW, NegL, NegxB, NegxW, NegxL, ClrB, ClrW, ClrL,
  CmpB, CmpW, CmpL, CmpaW, CmpaL, CmpmB, CmpmW, CmpmL, TstB, TstW, TstL,
  ShiftRegB, ShiftRegW, ShiftRegL, ShiftMem,
  MovemLoadW, MovemLoadL, MovepW, MovepL,
  Exg, BtstReg, BtstMem, BsetReg, BsetMem, BclrReg, BclrMem, BchgReg, BchgMem, Bitfield,
  Mulu, Muls, Divu, Divs, MulDivLong,
  BraShort, Bra, BccShort, Bcc, Dbcc, BsrShort, Bsr,
  Lea, Pea, Swap, ExtW, ExtL, Link, Unlk, Nop, Stop, Reset, Trap, Trapv, Chk,
  Movec, Moves, Chk2Cmp2, Trapcc, Rts, Rtr, Rte, Rtd,
};
inline constexpr std::size_t kCostCount = static_cast<std::size_t>(Cost::Rtd) + 1;

// Rows of the effective-address cost table.
enum class EaRow : std::uint8_t {
  Dn, An, Ind, PostInc, PreDec, Disp, Index, AbsW, AbsL, PcDisp, PcIndex, Imm,
};
inline constexpr std::size_t kEaRowCount = 12;

// One processor's prices: the effective-address table (byte/word column,
// long column) and the named costs.
struct TimingTable {
  std::array<std::array<std::uint16_t, 2>, kEaRowCount> ea{};
  std::array<std::uint16_t, kCostCount> cost{};

  constexpr std::uint32_t operator[](Cost c) const { return cost[static_cast<std::size_t>(c)]; }
};

// The table of the 68000 to 68060; any other model reads the 68000's.
const TimingTable& timing_table(CpuModel model);

// The cost of `insn` on `model`. Models outside the 68000 to 68060 have no
// timing model: they get all zeros.
CycleTiming instruction_timing(const DecodedInstruction& insn, CpuModel model);

// The 68000 encoding of an operand's addressing mode: mode 0-7 and, for
// mode 7, the sub-register 0-4. Register-like operands read as mode 0.
struct EaMode {
  std::uint8_t mode = 0;
  std::uint8_t reg = 0;
  friend constexpr bool operator==(EaMode, EaMode) = default;
};
EaMode ea_mode_of(const Operand& op);

// The table entry of the operand's row in the byte/word or the long column.
// Mode 7 with register 0 or above 4 reads the abs.W row, modes above 7 the Dn row.
std::uint32_t ea_cycles(const TimingTable& table, unsigned mode, unsigned reg, bool is_long);
// Read-modify-write: nothing for a register, else the read plus 4 for the write.
std::uint32_t ea_rmw_cycles(const TimingTable& table, unsigned mode, unsigned reg, bool is_long);

// JMP and JSR by the operand's mode and the instruction's byte length.
std::uint32_t jump_cycles(const Operand& target, std::uint32_t length, CpuModel model, bool is_jsr);
// The addressing surcharge MOVEM pays on every model.
std::uint32_t movem_ea_cycles(unsigned mode, unsigned reg);
// Scc writing the operand of this mode (priced as setting it).
std::uint32_t scc_cycles(CpuModel model, unsigned mode, unsigned reg);
// A register shift on the 68020 and later, by the kind of count.
std::uint32_t shift_cycles_020(MnemonicClass cls, bool immediate_count);
// TAS's memory cost on the 68010.
std::uint32_t tas_ea_cycles_68010(unsigned mode, unsigned reg);

// Lookups against the 68000 table alone, for callers that time only that
// processor. The destination form prices -(An) as (An) and adds 2 for
// d8(An,Xn); the read-modify-write forms add 4 for the write outside the
// registers, and the long variant a further 2 for -(An), d16(An) and
// d8(An,Xn) in the long column.
std::uint32_t ea_cycles_68000(unsigned mode, unsigned reg, bool is_long);
std::uint32_t ea_dest_cycles_68000(unsigned mode, unsigned reg, bool is_long);
std::uint32_t ea_rmw_cycles_68000(unsigned mode, unsigned reg, bool is_long);
std::uint32_t ea_rmw_long_cycles_68000(unsigned mode, unsigned reg, bool is_long);

}  // namespace vq::m68k
