// The GEM parameter blocks a program hands to the AES and VDI dispatcher:
// at each TRAP #2 the function selector comes from D0 and the block address
// from D1. The blocks found are what the DATA segment and the text walk
// write field by field, with the AES control array that a block's standard
// first fields point at.
#pragma once

#include <cstdint>
#include <span>

#include "core/address_set.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// What the search reads. `image` is the relocated TEXT and DATA, its first
// byte at `text_start`; `program_end` is the end of the BSS.
struct GemBlockSearch {
  std::span<const std::uint32_t> instruction_starts;  // ascending
  std::span<const std::uint8_t> image;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t program_end = 0;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  // Addresses that begin code: a block never lies there.
  const AddressSet* code_ref_targets = nullptr;
  bool vdi = true;
  bool aes = true;
};

struct GemBlocks {
  AddressSet vdi;          // VDI parameter blocks (selector $73)
  AddressSet aes;          // AES parameter blocks (selector $C8)
  AddressSet aes_control;  // block + 24 where the block's control array follows it
};

// Looks back from every TRAP #2 of the instruction list for the selector
// and the block address and keeps the blocks that lie in the program
// outside its code.
GemBlocks find_gem_param_blocks(const GemBlockSearch& search);

}  // namespace zuviz
