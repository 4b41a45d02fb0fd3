// The historical loaders are kept as their originals were, and those make
// longword accesses where a program's layout can put an odd address: the
// BSS cleared, or the program moved, from the end of its DATA; the first
// relocation offset read from behind its symbol table; the routine that
// finishes the start copied behind its BSS. Some leave the BSS as they
// found it, with the symbol table the file put there. Packing a program
// that one of them cannot run is refused, and the message names the
// loader that runs it.
#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "vq/pack/error.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// What a historical loader does that a program's layout can defeat, beyond
// the clearing from the end of DATA that every one of them does.
struct HistoricalLoaderNeeds {
  // Reads the first relocation offset as a longword, from behind the
  // symbol table (when the program is relocated).
  bool first_offset_as_longword = false;
  // Copies its last routine by longwords behind the BSS, counted from the
  // end of DATA (and, `routine_counts_symbols`, of the symbols too).
  bool routine_behind_bss = false;
  bool routine_counts_symbols = false;
  // Leaves the BSS uncleared, the symbol table in it.
  bool bss_left_as_found = false;
  // Takes the first relocation offset as one, even when it is 0 (none).
  bool relocates_at_offset_zero = false;
};

// `loader` names it: "Pack-Ice 2.40", "Bytekiller 3.0" and so on.
inline PackResult<void> refuse_layout_for_historical(ByteSpan program, std::string_view loader,
                                                     const HistoricalLoaderNeeds& needs) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) return {};
  const auto be32 = [&](std::size_t at) {
    return std::uint64_t{program[at]} << 24 | std::uint64_t{program[at + 1]} << 16 |
           std::uint64_t{program[at + 2]} << 8 | program[at + 3];
  };
  const std::uint64_t text_data = be32(2) + be32(6);
  const std::uint64_t bss = be32(10);
  const std::uint64_t symbols = be32(14);
  const bool relocated = program[26] == 0 && program[27] == 0;
  const auto refuse = [&](std::string_view layout) -> PackResult<void> {
    return std::unexpected(PackError(pack_errors::PackFailed{fmt::format(
        "the historical {} loader fails on a program whose {}; the corrected loader (loader=corrected) runs it",
        loader, layout)}));
  };
  if (text_data % 2 != 0) return refuse("TEXT and DATA add up to an odd length");
  if (needs.first_offset_as_longword && relocated && symbols % 2 != 0) {
    return refuse("relocation table starts at an odd offset (an odd symbol table)");
  }
  if (needs.routine_behind_bss && (bss + (needs.routine_counts_symbols ? symbols : 0)) % 2 != 0) {
    return refuse(needs.routine_counts_symbols && symbols != 0 ? "symbol table and BSS add up to an odd length"
                                                               : "BSS has an odd length");
  }
  if (needs.bss_left_as_found && bss != 0 && symbols != 0) return refuse("symbol table would be left in its BSS");
  const std::uint64_t table = 28 + text_data + symbols;
  if (needs.relocates_at_offset_zero && relocated && table + 4 <= program.size() && be32(table) == 0) {
    return refuse("relocation table is empty");
  }
  return {};
}

}  // namespace vq::pack
