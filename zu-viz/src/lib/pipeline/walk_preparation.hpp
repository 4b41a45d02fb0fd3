// What the annotation phase prepares before its first pass for the text
// walk and the passes after it: the address ranges inside data, the name
// tables that label lookups consult, the code starts and the switches of
// the operating-system pass.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <span>

#include "core/address_set.hpp"
#include "core/dis_options.hpp"
#include "input/program_symbols.hpp"
#include "labels/label_refs.hpp"
#include "vq/annotate/records.hpp"

namespace zuviz {

struct LabelTables;

// [first, last], both inside.
struct ClosedRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

struct WalkPreparation {
  // The addresses strictly inside a data blob or a walked data run;
  // ascending and disjoint.
  std::vector<ClosedRange> interior_ranges;
  // The walked data runs that start at a blob start; ascending and disjoint.
  std::vector<ClosedRange> run_ranges_at_data_labels;
  // The first usable label-symbol name of each address.
  AddressNameMap symbol_name_map;
  // The first usable name of each address among the labelling symbols.
  AddressNameMap named_symbol_map;
  // Where the operating-system pass may take code to begin: the code
  // targets, with the GFA-BASIC dispatch code of a GFA program.
  AddressSet os_code_starts;
};

// Sorts the ranges by first address (stably) and joins each range that
// overlaps or touches the one kept before it.
void merge_closed_ranges(std::vector<ClosedRange>& ranges);

// [s + 1, e - 1] of every blob region, then of every walked run, merged.
std::vector<ClosedRange> interior_ranges_of(const std::map<std::uint32_t, std::uint32_t>& blob_regions,
                                            const std::map<std::uint32_t, std::uint32_t>& walked_runs);

// [b, e - 1] of every walked run b -> e whose start b is a blob start, merged.
std::vector<ClosedRange> run_ranges_at_data_labels_of(
    const AddressSet& blob_starts, const std::map<std::uint32_t, std::uint32_t>& walked_runs);

// The switches of the operating-system pass in one word: traps in bits 0-7,
// hardware in 8-15, VDI in 16-23, AES in 24-31 and the machine model in
// 32-39 (0 when none was chosen).
std::uint64_t os_call_option_word(const DisOptions& options);
vq::annotate::AnnotationSwitches switches_of_option_word(std::uint64_t word);

// What the walk preparation is made from: the settled data extents, the
// symbol lists the listing labels with, the code targets of the second text
// scan and the code the GFA-BASIC A6 dispatch reaches, which counts only
// in a GFA-BASIC program.
struct WalkDataInputs {
  const std::map<std::uint32_t, std::uint32_t>& blob_regions;
  const std::map<std::uint32_t, std::uint32_t>& walked_runs;
  const AddressSet& blob_starts;
  std::span<const ProgramSymbol> label_symbols;
  std::span<const ProgramSymbol> labelling_symbols;
  const AddressSet& code_targets;
  const AddressSet& gfa_dispatch_code_starts;
  const AddressSet& gfa_after_jmp_starts;
  bool gfa_program = false;
};

// The walk preparation: the ranges, the name tables and the code starts.
WalkPreparation prepare_walk_data(const WalkDataInputs& in);

// The three tables `label_name_at` consults, in its order: the label
// symbols, the names that outrank automatic labels, the labelling symbols.
LabelTables walk_name_tables(const WalkPreparation& prep, const AddressNameMap& named_labels);

}  // namespace zuviz
