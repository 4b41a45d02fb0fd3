// The working tables of one `discover_code` call that the second sweep's
// per-instruction analysis reads and fills. Private to classify/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <map>
#include <vector>

#include "core/address_set.hpp"
#include "classify/code_discovery.hpp"
#include "classify/table_walk.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

inline constexpr std::size_t kRecentSweepOffsets = 64;

struct DiscoveryWork {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t text_size = 0;
  std::span<const std::uint8_t> text;  // relocated
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
  bool collect_sites = false;
  std::vector<std::uint32_t> stos_addresses_sorted;
  std::vector<std::uint32_t> relocs_sorted;  // the program's relocation addresses
  AddressSet reloc_targets;
  AddressSet label_addresses;
  AddressSet named_text_symbols;
  AddressSet symbol_code_seeds;
  // The text offsets of the latest items of the second sweep, in sweep
  // order: at least the last `kRecentSweepOffsets`, more than any look-back
  // of the vector-store and dispatch-table tests (12 and 8 instructions).
  std::vector<std::uint64_t> sweep_offsets;
  std::vector<std::uint32_t> pc_data_refs;  // in sweep order
  TableWalkRegisters table_walk;
  // Tables of smoothly rising or falling words that code refers to as
  // data, start -> end: the sweep steps over them.
  std::map<std::uint32_t, std::uint64_t> smooth_tables;

  // Whether the address lies in the text; exact even when the text reaches
  // the top of the address space.
  bool in_text(std::uint32_t a) const {
    return a >= text_start && std::uint64_t{a} - text_start < text_size;
  }
};

// What one item of the second sweep says about other addresses: sites,
// vector stores, dispatch tables, its address operands and, last, the
// register-tracked table walk. `offset` is the item's text offset, `length`
// its length after the cut.
void analyse_swept_instruction(DiscoveryWork& work, CodeDiscovery& out,
                               const vq::m68k::DecodedInstruction& insn, std::uint32_t address,
                               std::uint64_t offset, std::uint32_t length);

}  // namespace zuviz
