// After the first region walk the blob set still has holes: pad bytes and
// short tails between data blocks, screen and alert texts that the program's
// own symbols name inside a block, and symbols that name a place inside a
// block. The three stages here grow `blob_starts` over those, so that a run of
// data reads as one stretch and a named text keeps its own label line.
//
// Each rule is one function over an explicit record of what it reads and
// the sets it grows; the code-likelihood test comes in as a closure so that
// the rules can be tried on their own. The run's stage sequence builds the
// records.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <vector>

#include "classify/code_likelihood.hpp"
#include "core/address_set.hpp"
#include "input/program_symbols.hpp"

namespace zuviz {

// Whether the `length` bytes from `start` read as code.
using CodeRangeTest = std::function<bool(std::uint32_t start, std::uint32_t length)>;

// The code test over `view`. Its padding index costs a pass over the whole
// image, and most programs give these stages nothing to ask, so it is built
// at the first question.
CodeRangeTest likely_code_test(const CodeSpanView& view);

struct CoherencyInputs {
  std::span<const std::uint32_t> candidates;  // ascending, no repeats
  const AddressSet* code_ref_targets = nullptr;
  const AddressSet* walk_starts = nullptr;
  std::uint32_t text_end = 0;  // stands for the successor of the last candidate
  CodeRangeTest likely_code;
};

// Makes candidates blob starts that sit between two blob starts (any length),
// or that are under 5 bytes long and directly before or after one; three
// sweeps in that order: sandwich forward, short-before backward (a chain of
// short items grows back from a blob start), short-after forward.
void join_coherent_neighbours(const CoherencyInputs& in, AddressSet& blob_starts);

// What the symbol passes read besides the sets they grow.
struct BlobSymbolInputs {
  std::span<const ProgramSymbol> symbols;  // the program's, in table order
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::span<const std::uint8_t> image;  // relocated TEXT, image[0] at text_start
  const std::set<std::uint32_t>* auto_labels = nullptr;
  const AddressSet* code_ref_targets = nullptr;
  // TEXT symbols already known to name VT-52 output or a C string.
  const AddressSet* symbol_vt52_addrs = nullptr;
  const AddressSet* symbol_cstring_addrs = nullptr;
  CodeRangeTest likely_code;  // only the interior pass asks it
};

// The sets the symbol passes read and grow.
struct BlobSets {
  AddressSet& blob_candidates;
  AddressSet& blob_starts;
  std::vector<std::uint32_t>& label_boundaries;  // ascending, no repeats
};

// TEXT symbols naming VT-52 or GEM alert text inside a blob become blob
// starts, candidates and label boundaries. Answers the accepted addresses in
// symbol order.
std::vector<std::uint32_t> settle_ui_string_symbols(const BlobSymbolInputs& in, BlobSets sets);

// TEXT symbols inside a blob: each becomes a candidate, and a blob start of
// its own unless it reads as code, sits inside a table of small longs, is the
// NUL of an alert string or pads an alert line with spaces. Answers the
// interior symbol addresses in symbol order.
std::vector<std::uint32_t> find_blob_interior_symbols(const BlobSymbolInputs& in, BlobSets sets);

}  // namespace zuviz
