// The small codes of the options record: processor and FPU choices, listing
// dialect, machine filter, letter case and the number and data formats. Each enumerator's value is
// the option's numeric code; tables indexed by code (the dialect table) rely
// on it. The command line's value lists of float format, immediate format,
// data width and letter case are these same types: their values, in list
// order, are the codes.
#pragma once

#include <cstdint>

#include "vq/hw/machines.hpp"

namespace zuviz {

// The `--cpu` and `--fpu` choices as the command line offers them.
enum class CpuChoice : std::uint8_t { Auto, M68000, M68010, M68020, M68030, M68040, M68060, ColdFire };
enum class FpuChoice : std::uint8_t { Auto, None, M68881, M68882, ColdFire };

// The listing dialect, in the order the renderer's dialect table is indexed
// by. Devpac3Alt is a second devpac3 that no name selects. A record may hold
// a code beyond GenPc (it is one byte); every dialect decision has an answer
// for those too (render/dialects.hpp).
enum class ListingDialect : std::uint8_t {
  VqAsm = 0,
  Vasm = 1,
  Devpac1 = 2,
  Devpac2 = 3,
  Devpac3 = 4,
  Devpac3Alt = 5,
  Lattice = 6,
  PureC = 7,
  TurboAsm = 8,
  Gas = 9,
  Madmac = 10,
  Rmac = 11,
  Alcyon = 12,
  Sozobon = 13,
  Josy = 14,
  Mwc = 15,
  Assempro = 16,
  GfaAsm = 17,
  Brainstorm = 18,
  Metacomco = 19,
  GstAsm = 20,
  Seka = 21,
  Aztec = 22,
  Mri = 23,
  GenPc = 24,
};
inline constexpr std::uint8_t kDialectCount = 25;

// Which machine's hardware the register look-ups answer for. The options
// record's `machine` is one of these: Any until the user names a machine
// (AllMachines is a look-up filter no option selects).
using MachineFilter = vq::hw::MachineFilter;

enum class LetterCase : std::uint8_t { Upper = 0, Lower = 1 };

// How FPU constants are written: as numbers, or as their raw words.
enum class FloatFormat : std::uint8_t { Text = 0, Raw = 1 };

// How integer immediates are written: Auto picks decimal or hexadecimal by
// the value, Hex and Dec always use the one base.
enum class ImmFormat : std::uint8_t { Auto = 0, Hex = 1, Dec = 2 };

// The unit of data lines: Auto lets the renderer choose.
enum class DataWidth : std::uint8_t { Auto = 0, Byte = 1, Word = 2, Long = 3 };

}  // namespace zuviz
