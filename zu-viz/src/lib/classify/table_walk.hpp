// Tables read by a counted loop. A common idiom loads an address register
// with a table's address and a data register with the element count minus
// one, then reads the table through (An)+ or an index inside a DBcc loop.
// Decoding such a table as instructions gives plausible garbage, so the
// second sweep of code discovery follows what the registers were last
// loaded with and, when a DBcc closes such a loop, marks the walked table as
// data with code right after it.
//
// The tracking follows the linear order of the sweep, not the control flow,
// and is never reset: only the short distances required between the loads,
// the loop start and the DBcc keep stale entries from matching.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vq/m68k/model.hpp"

namespace zuviz {

struct CodeDiscovery;
struct DiscoveryWork;

// What the sweep has seen each register loaded with; one per
// `discover_code` call.
struct TableWalkRegisters {
  struct DataLoad {
    std::optional<std::uint32_t> value;  // a constant count, when known
    std::uint32_t site = 0;              // where it was loaded (meaningful with a value)
  };
  struct AddressLoad {
    // A table address loaded by LEA or MOVEA from an absolute, PC-relative
    // or PC-indexed source; it adds the base of later reads to `table_bases`.
    std::optional<std::uint32_t> table;
    // The same address and the load's site, kept for the loop test.
    std::optional<std::uint32_t> walk_table;
    std::optional<std::uint32_t> walk_site;
    // Relocated or PC-relative: an unrelocated absolute may be a constant.
    bool walk_trusted = false;
    // Where the register was last read as (An)+ or (d8,An,Xn) in a first
    // operand, and the element size of that read (1, 2 or 4).
    std::optional<std::uint32_t> use_site;
    std::optional<std::uint32_t> element_size;
  };
  std::array<DataLoad, 8> data{};
  std::array<AddressLoad, 8> address{};
};

// The last step of the second sweep for the item at `address`: updates the
// registers and, at a DBcc that closes a qualifying loop, records each
// walked table (flow stops, cuts, forced cuts, a seed at its end).
void track_table_walk(DiscoveryWork& work, CodeDiscovery& out,
                      const vq::m68k::DecodedInstruction& insn, std::uint32_t address);

}  // namespace zuviz
