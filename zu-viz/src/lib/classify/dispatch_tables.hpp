// Jump tables after a PC-indexed JMP or JSR: a run of BRA.S or BRA.W (one per
// case) or a run of 16-bit offsets from which the targets are computed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vq/m68k/model.hpp"

namespace zuviz {

struct BraJumpTable {
  // BRA table: address and target of each entry; offset table: the targets.
  std::vector<std::uint32_t> entries;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint8_t kind = 0;  // 0 BRA table, 1 offset table
  // Offset table: the address its offsets count from, when every entry
  // counts from the same one (no index added to the offset).
  std::optional<std::uint32_t> base;
};

// `recent` holds the section offsets of the instructions decoded before, in
// sweep order (the most recent last).
std::optional<BraJumpTable> match_bra_jump_table(const vq::m68k::DecodedInstruction& insn,
                                                 std::uint32_t section_base,
                                                 std::uint32_t section_end,
                                                 std::span<const std::uint8_t> section,
                                                 std::span<const std::uint64_t> recent,
                                                 std::uint64_t insn_offset,
                                                 std::uint32_t insn_length,
                                                 vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

}  // namespace zuviz
