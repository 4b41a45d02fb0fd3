// The program's region table: one row per classified range of TEXT, DATA
// and BSS with the rule that decided it, built from what the text walk wrote
// as data inside TEXT. The regions view, the JSON regions and --explain read
// it from the run's output.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
#include "core/regions.hpp"
#include "core/user_rows.hpp"
#include "input/decisions.hpp"
#include "input/tos_loader.hpp"

namespace zuviz {

class PrintableRunCursor;


// (start, end) of a range the walk wrote as data inside TEXT, end exclusive.
using DataSpan = std::pair<std::uint32_t, std::uint32_t>;

// What classifies the data spans, borrowed from the run. A null pointer
// stands for an empty collection.
struct RegionTableInputs {
  std::span<const std::uint8_t> text;  // the TEXT bytes, from text_start on
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t data_start = 0;
  std::uint32_t data_end = 0;
  std::uint32_t data_size = 0;  // as the header gives it
  std::uint32_t bss_start = 0;
  std::uint32_t bss_end = 0;
  std::uint32_t bss_size = 0;  // as the header gives it
  std::span<const UserRegion> user_regions;
  const AddressSet* switch_table_starts = nullptr;
  const std::unordered_map<std::uint32_t, EmbeddedPrgHeader>* embedded_programs = nullptr;
  const std::map<std::uint32_t, std::uint32_t>* walked_runs = nullptr;
  const AddressSet* code_like_islands = nullptr;
  // The addresses a name points at (pointer and reference targets, given
  // and program-symbol names), ascending: a data span that starts at none
  // of them is data because no code reaches it, not because of a name.
  std::span<const std::uint32_t> named_addresses;
  // Set only when decisions are recorded; each row then carries the settled
  // decision for its range.
  const DecisionLog* decisions = nullptr;
};

// Whether the bytes at `address` read as text: a terminated printable run,
// eight printable bytes that are not a doubled NOP, RTE or RTS, or a GEM
// alert string. `rest` holds the TEXT bytes from the address to the end of
// TEXT and is all the test reads.
bool data_span_reads_as_text(std::uint32_t address, std::span<const std::uint8_t> rest);
// The same, reading each printable run once over spans asked in turn.
bool data_span_reads_as_text(std::uint32_t address, std::span<const std::uint8_t> rest,
                             PrintableRunCursor& runs);

// The region table. `data_spans` is taken in the order the walk wrote it;
// `undecodable` is sorted by start.
std::vector<Region> build_region_table(const RegionTableInputs& in,
                                       std::vector<DataSpan> data_spans,
                                       std::span<const UndecodableSpan> undecodable);

}  // namespace zuviz
