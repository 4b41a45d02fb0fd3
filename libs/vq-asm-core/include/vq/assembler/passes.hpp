// The pass driver: attempts of a first pass and the layout driver over one
// `Assembler`, until the result settles.
#pragma once

#include <span>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

inline constexpr std::uint32_t kMaxPassAttempts = 64;

// True when the last attempt's layout driver reported success; the sink
// keeps what it held on entry and gains the last attempt's diagnostics.
bool run_passes(Assembler& a, DiagnosticSink& sink);

// What an attempt that asked for another one leaves to compare against.
struct PassSnapshot {
  std::vector<PassRecord> records;
  std::vector<SortedSymbol> symbols;
};
bool snapshots_equal(const PassSnapshot& x, const PassSnapshot& y);
bool snapshot_seen_before(const PassSnapshot& snapshot, std::span<const PassSnapshot> history);


}  // namespace vq::assembler
