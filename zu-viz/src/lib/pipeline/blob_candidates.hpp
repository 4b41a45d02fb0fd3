// The named addresses of the TEXT that may start a data blob, the sorted
// boundary list that the region walks search, and the filter that asks the
// code-likelihood judge which of the named addresses start data. Every name
// counts here, whether it came from code discovery, the program's symbols,
// the smart-label pass or an embedded DSP program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "classify/code_likelihood.hpp"
#include "core/address_set.hpp"
#include "core/dis_options.hpp"
#include "input/decisions.hpp"
#include "input/program_symbols.hpp"
#include "labels/label_refs.hpp"

namespace zuviz {

struct DiscoveryViews;

// What the candidate sets are made of. The symbols are the ones selected to
// label addresses (usable names in their own section); the image is the
// relocated TEXT with image[0] at `text_start`. A null set is an empty one.
struct BlobCandidateInputs {
  std::span<const ProgramSymbol> selected_symbols;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::span<const std::uint8_t> image;
  const AddressSet* island_hint_starts = nullptr;
  const AddressSet* code_ref_targets = nullptr;
  const std::set<std::uint32_t>* auto_labels = nullptr;
  const AddressNameMap* named_labels = nullptr;
  // The address table of a compiled STOS program (empty for any other).
  std::span<const std::uint32_t> stos_addresses;
};

struct BlobCandidates {
  // TEXT symbols whose bytes are VT-52 output, or a C string that an operand
  // takes as data and no code reference reaches.
  AddressSet symbol_vt52_addrs;
  AddressSet symbol_cstring_addrs;
  // Named addresses that may start data: TEXT symbols that no smart or DSP
  // name outranks, the two sets above and the STOS address table.
  AddressSet blob_candidates;
  // The same without "_L" names and the STOS table: what the coherency pass
  // weighs.
  AddressSet coherency_candidates;
  // Automatic labels, blob candidates and the named addresses of the TEXT;
  // ascending, no repeats.
  std::vector<std::uint32_t> label_boundaries;
};

BlobCandidates collect_blob_candidates(const BlobCandidateInputs& in);

// The macro name through which the listing writes 24-bit DSP words, chosen
// when none was given, DSP code is listed and the dialect is vq-asm: the
// first of the names `pick_dc24_macro_name` offers that no symbol, user
// label or user equate holds.
void choose_dsp_word_macro(DisOptions& options, std::span<const ProgramSymbol> symbols);

using NamedAddressJudge = std::function<void(const LikelihoodContext&, std::uint32_t)>;

// Asks `judge`, with `context`, about the blob candidates, then the
// automatic labels, then the named addresses of the TEXT
// (`text_start` <= a < `text_end`), as the candidate loop of the judge
// does. Only addresses of the TEXT are put to the judge, each once: it has
// no effect on what it is asked next, so one question per address gives
// what asking again for an address listed twice would.
void judge_named_addresses(const std::set<std::uint32_t>& auto_labels,
                           const AddressSet& blob_candidates, const AddressNameMap& named_labels,
                           std::uint32_t text_start, std::uint32_t text_end,
                           const LikelihoodContext& context, const NamedAddressJudge& judge);

// What the filter reads: the input (for a compiled STOS program's address
// table), the relocated TEXT with image[0] at `text_start`, the selected
// working symbols, code discovery's views and flow stops, the pointer-target
// stage's relocation targets and names, and the memo of the run cache. The
// judge reads the run's options whole; the filter itself reads only
// whether decisions are recorded and the null-run switch of them.
struct NamedBlobFilterInputs {
  std::span<const std::uint8_t> bytes;
  std::span<const std::uint8_t> image;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::span<const ProgramSymbol> selected_symbols;
  const DiscoveryViews& discovery;
  const AddressSet& flow_stops;
  bool stos_compiled = false;
  const AddressSet& reloc_targets;
  const AddressNameMap& named_labels;
  InsnStartMemo* insn_memo = nullptr;
  const DisOptions& judge_options;
};

// The filter's product: the candidate sets and boundaries, the named
// addresses the judge claimed as data starts (`blob_starts`), and the
// judge's votes when decisions are recorded.
struct NamedBlobs {
  BlobCandidates candidates;
  AddressSet blob_starts;
  std::optional<DecisionLog> decision_log;
};

// The blob-candidate stage after the working symbols: the candidate sets
// and boundaries, and the blob starts from the judge's claims.
NamedBlobs filter_named_blobs(const NamedBlobFilterInputs& in,
                              const NamedAddressJudge& judge = &score_code_candidate);

}  // namespace zuviz
