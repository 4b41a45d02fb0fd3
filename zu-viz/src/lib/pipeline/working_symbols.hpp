// The run's symbol list: the program's symbols and the generated names of the
// addresses that carry a label of their own, with DATA and BSS names made
// unique, and the members of it that may label their address.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "input/program_symbols.hpp"
#include "labels/label_refs.hpp"

namespace zuviz {

// The working list: `symbols`, then one entry per member of `named_addrs`
// that `auto_label_for_address` names. A DATA or BSS name that an earlier
// usable name already holds becomes "_D{:04X}"/"_B{:04X}" (address minus
// `text_start`), then "{}_{}" with a counter from 2 until it is free.
std::vector<ProgramSymbol> build_working_symbols(std::span<const ProgramSymbol> symbols,
                                                 std::span<const std::uint32_t> named_addrs,
                                                 const SectionBounds& bounds,
                                                 const AddressNameMap& named_labels);

// The members of `working` with a name an assembler reads as a label, not a
// "_T" + hexadecimal table name, and inside their own section (TEXT: an
// instruction start of code discovery).
std::vector<ProgramSymbol> select_working_symbols(
    std::span<const ProgramSymbol> working, const SectionBounds& bounds,
    const AddressSet& flow_insn_starts);

// The working list and the members of it selected to label addresses.
struct WorkingSymbols {
  std::vector<ProgramSymbol> working;
  std::vector<ProgramSymbol> selected;
};

// Both lists from the program's symbols and the pointer-target stage's
// named addresses, bounds and names; code discovery's instruction starts
// tell which TEXT symbols stand in their own section.
WorkingSymbols prepare_working_symbols(std::span<const ProgramSymbol> symbols,
                                       std::span<const std::uint32_t> named_addrs, const SectionBounds& bounds,
                                       const AddressNameMap& named_labels, const AddressSet& flow_insn_starts);

}  // namespace zuviz
