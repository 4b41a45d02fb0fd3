// What the naming rules need to know about single instructions: which
// address and data registers an instruction overwrites, whether it moves the
// stack pointer other than by a push, whether it points an address register
// at a palette, and whether an address lies inside code that straight-line
// decoding reaches from a labelled start.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "vq/hw/registers.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// Register numbers 0-7, ascending, each once.
using RegisterNumbers = std::vector<std::uint8_t>;

// Address registers the instruction overwrites: post-increment and
// pre-decrement operands (compares included), then, outside the compare
// classes and CHK, an address-register destination, both EXG registers,
// LINK/UNLK's register and A7, PEA's A7 and MOVEM's loaded registers. Calls
// and returns report nothing.
RegisterNumbers written_address_regs(const vq::m68k::DecodedInstruction& insn);

// Data registers the instruction overwrites: its destination (a register,
// a 64-bit register pair or MOVEM's loaded registers) and, for SWAP, EXG,
// EXT, NOT, NEG, NEGX, CLR, Scc, NBCD and TAS, its source. Compares and CHK
// write none.
RegisterNumbers written_data_regs(const vq::m68k::DecodedInstruction& insn);

// The same two sets as masks, bit n for register n, for the windows that
// ask them of every instruction they pass.
std::uint8_t written_address_mask(const vq::m68k::DecodedInstruction& insn);
std::uint8_t written_data_mask(const vq::m68k::DecodedInstruction& insn);

// True when the instruction moves A7 other than by a push: an A7
// destination, UNLK, EXG with A7, MOVEM loading A7, (A7)+ on either side.
// Pushes, PEA, LINK, calls, returns and traps do not count.
bool changes_stack_pointer(const vq::m68k::DecodedInstruction& insn);

enum class PaletteVerdict : std::uint8_t { NotAddressLoad, Other, Palette };

struct PaletteLoad {
  PaletteVerdict verdict = PaletteVerdict::NotAddressLoad;
  std::uint8_t reg = 0;  // the loaded address register, for the two load verdicts

  friend bool operator==(const PaletteLoad&, const PaletteLoad&) = default;
};

// Whether `value`, widened ($8000-$FFFF sign-extended, $FF0000-$FFFFFF
// given the top byte $FF), is a colour register: the "palette" or
// "videl_palette" record of `registers`, or the TT palette
// $FFFF8400-$FFFF85FF.
bool is_palette_address(
    std::uint32_t value,
    std::span<const vq::hw::HwRegister> registers = vq::hw::hw_register_table());

// Whether the instruction loads an address register with the address of a
// colour register (`is_palette_address`) from an absolute or immediate
// source.
PaletteLoad palette_pointer_load(
    const vq::m68k::DecodedInstruction& insn,
    std::span<const vq::hw::HwRegister> registers = vq::hw::hw_register_table());

// The view of one section that `enclosing_labelled_start` decodes from.
struct CodeSection {
  std::uint32_t base = 0;
  std::span<const std::uint8_t> bytes;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
};

// True when `address` lies inside the instruction at the last start at or
// below it, and straight-line decoding from the nearest labelled start (or
// the section start `section_start`) before that instruction reaches it
// without passing a branch, jump, return, STOP, RESET or ILLEGAL. `starts`
// is ascending.
bool enclosing_labelled_start(std::uint32_t address, std::span<const std::uint32_t> starts,
                              const AddressSet& labelled,
                              std::uint32_t section_start, std::uint32_t section_end,
                              const CodeSection& section);

}  // namespace zuviz
