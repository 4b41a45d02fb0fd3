// Effective-address decoding shared by every decoder of the subsystem.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "decode/ext_reader.hpp"
#include "vq/m68k/model.hpp"

namespace vq::m68k::detail {

// Writes `v` into an operand slot as a new operand. Assigning would first
// test which kind the slot holds; every kind is trivially destroyed, so the
// slot is simply made anew (its tag and payload, two stores).
template <typename T>
inline void put_operand(Operand& slot, T&& v) {
  std::construct_at(&slot, std::forward<T>(v));
}

// The operands of modes 0 to 4 (a register, direct or indirect), by mode
// and register: they read nothing, so a copy from here serves them without
// a branch on the mode.
constexpr Operand register_mode_operand(std::size_t i) {
  const auto r = static_cast<std::uint8_t>(i & 7u);
  switch (i >> 3) {
    case 0: return DataReg{r};
    case 1: return AddrReg{r};
    case 2: return AddrInd{r};
    case 3: return AddrPostInc{r};
    default: return AddrPreDec{r};
  }
}

template <std::size_t... I>
constexpr std::array<Operand, sizeof...(I)> register_mode_operands(std::index_sequence<I...>) {
  return {register_mode_operand(I)...};
}

inline constexpr std::array<Operand, 40> kRegisterModeOperands =
    register_mode_operands(std::make_index_sequence<40>());

constexpr std::uint32_t ea_sign16(std::uint16_t w) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(w)));
}

// The addressing modes by what they read. The first seven are read in line
// (see decode_ea_in_line); Indexed depends on the model; Any stands for a
// mode not known before the opcode is read.
enum class EaKind : std::uint8_t {
  Register,   // modes 0 to 4: nothing
  Disp,       // (d16,An)
  AbsShort,   // (xxx).W
  AbsLong,    // (xxx).L
  PcDisp,     // (d16,PC)
  Immediate,  // #imm, by the operand size
  NoMode,     // mode 7 with register 5 to 7: RawWord(0), nothing read
  Indexed,    // mode 6, and mode 7 with register 3
  Any,
};
inline constexpr std::size_t kInLineEaKinds = 7;

constexpr EaKind ea_kind(unsigned mode, unsigned reg) {
  mode &= 7u;
  reg &= 7u;
  if (mode < 5) return EaKind::Register;
  if (mode == 5) return EaKind::Disp;
  if (mode == 6) return EaKind::Indexed;
  switch (reg) {
    case 0: return EaKind::AbsShort;
    case 1: return EaKind::AbsLong;
    case 2: return EaKind::PcDisp;
    case 3: return EaKind::Indexed;
    case 4: return EaKind::Immediate;
    default: return EaKind::NoMode;
  }
}

// The operand of mode/register, known to be of kind `Kind` (one of the
// first seven), with no test of the mode.
template <EaKind Kind>
[[gnu::always_inline]] inline void decode_ea_of_kind(Operand& out, ExtReader& in, unsigned mode, unsigned reg,
                                                     unsigned size) {
  static_assert(static_cast<std::size_t>(Kind) < kInLineEaKinds);
  const auto r = static_cast<std::uint8_t>(reg & 7u);
  if constexpr (Kind == EaKind::Register) {
    out = kRegisterModeOperands[(mode & 7u) * 8 + r];
  } else if constexpr (Kind == EaKind::Disp) {
    put_operand(out, AddrDisp{r, static_cast<std::int16_t>(in.word())});
  } else if constexpr (Kind == EaKind::AbsShort) {
    put_operand(out, AbsShort{ea_sign16(in.word())});
  } else if constexpr (Kind == EaKind::AbsLong) {
    put_operand(out, AbsLong{in.longword()});
  } else if constexpr (Kind == EaKind::PcDisp) {
    const std::uint32_t base = in.next_address();
    put_operand(out, PcDisp{base + ea_sign16(in.word())});
  } else if constexpr (Kind == EaKind::Immediate) {
    if (size == 1) put_operand(out, Immediate{static_cast<std::uint32_t>(in.word() & 0xFFu)});
    else if (size == 4) put_operand(out, Immediate{in.longword()});
    else put_operand(out, Immediate{in.word()});
  } else {
    put_operand(out, RawWord{0});
  }
}

// The modes that read at most two extension words, in line: every kind but
// Indexed. False, with `out` and `in` as they were, for an indexed mode,
// whose reading depends on the model: decode_memory_ea_into. For decoders
// that keep their reader in registers, with no call on the way.
[[gnu::always_inline]] inline bool decode_ea_in_line(Operand& out, ExtReader& in, unsigned mode, unsigned reg,
                                                     unsigned size) {
  mode &= 7u;
  reg &= 7u;
  if (mode < 5) {
    decode_ea_of_kind<EaKind::Register>(out, in, mode, reg, size);
    return true;
  }
  if (mode == 5) {
    decode_ea_of_kind<EaKind::Disp>(out, in, mode, reg, size);
    return true;
  }
  if (mode == 6 || reg == 3) return false;
  switch (reg) {
    case 0: decode_ea_of_kind<EaKind::AbsShort>(out, in, mode, reg, size); return true;
    case 1: decode_ea_of_kind<EaKind::AbsLong>(out, in, mode, reg, size); return true;
    case 2: decode_ea_of_kind<EaKind::PcDisp>(out, in, mode, reg, size); return true;
    case 4: decode_ea_of_kind<EaKind::Immediate>(out, in, mode, reg, size); return true;
    default: decode_ea_of_kind<EaKind::NoMode>(out, in, mode, reg, size); return true;
  }
}

// Modes 5 to 7, which read extension words (or none for mode 7 register 5-7).
void decode_memory_ea_into(Operand& out, ExtReader& in, unsigned mode, unsigned reg, unsigned size,
                           CpuModel model);

// Writes the operand of mode/register into `out`, reading its extension
// words from `in`. `size` is the operand size in bytes; it only picks the
// immediate's width (1: a word whose low byte is kept; 4: a long; anything
// else: a word). Mode 7 with register 5-7 gives RawWord(0) and reads nothing.
inline void decode_ea_into(Operand& out, ExtReader& in, unsigned mode, unsigned reg, unsigned size,
                           CpuModel model) {
  mode &= 7u;
  if (mode < 5) {
    out = kRegisterModeOperands[mode * 8 + (reg & 7u)];
    return;
  }
  decode_memory_ea_into(out, in, mode, reg, size, model);
}

// The same for the six EA bits of an opcode (mode in bits 5-3, register 2-0).
inline void decode_ea_bits_into(Operand& out, ExtReader& in, unsigned ea, unsigned size,
                                CpuModel model) {
  decode_ea_into(out, in, (ea >> 3) & 7u, ea & 7u, size, model);
}

// The operand itself, for decoders that keep it before it has a slot.
inline Operand decode_ea(ExtReader& in, unsigned mode, unsigned reg, unsigned size,
                         CpuModel model) {
  Operand op;
  decode_ea_into(op, in, mode, reg, size, model);
  return op;
}

inline Operand decode_ea_bits(ExtReader& in, unsigned ea, unsigned size, CpuModel model) {
  return decode_ea(in, (ea >> 3) & 7u, ea & 7u, size, model);
}

// The indexed modes: mode 6 with base `reg`, or mode 7 register 3 (PC).
void decode_indexed_into(Operand& out, ExtReader& in, bool pc_relative, unsigned reg,
                         CpuModel model);

// Whether `op` is a control address: (An), d16(An), indexed, absolute, PC-relative.
bool is_control_operand(const Operand& op);

}  // namespace vq::m68k::detail
