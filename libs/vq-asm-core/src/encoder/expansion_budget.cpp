// The services around IRP and IRPC expansions: the budget asked before a
// block expands at all, and the record of each instance.
#include <limits>

#include "vq/assembler/execute_state.hpp"
#include "vq/assembler/expansion.hpp"
#include "vq/assembler/macro.hpp"

namespace vq::assembler {

// Answers whether `bytes` more text still fits, without adding them: store.total is read here and
// left as it was. The first member of the result is true for a refusal.
ExpansionBudget reserve_expansion_budget(Assembler& a, std::uint64_t bytes, std::uint32_t start, std::uint32_t end,
                                         DiagnosticSink& sink) {
  ExpansionStore& store = a.expansions;
  // Once the store is full, later requests are refused without a second diagnostic, even if they
  // would fit.
  if (store.full) return {true, store.total};
  // The sum sticks at the largest value: a total of 10 plus 2^64-1 bytes would wrap to 9 and pass
  // the limit.
  const std::uint64_t total =
      store.total > std::numeric_limits<std::uint64_t>::max() - bytes ? std::numeric_limits<std::uint64_t>::max()
                                                                      : store.total + bytes;
  if (total <= kMaxExpansionText) return {false, total};
  store.full = true;
  push_diagnostic(sink, diag_error(DiagnosticCategory::MacroError, a.source_name, start, end,
                                   "macro/REPT/IRP/IRPC expansion too large"));
  return {true, total};
}

void trace_expansion(Assembler& a, bool final_pass, std::uint32_t serial) {
  PassRecord record;
  record.kind = pass_record::kExpansionInstance;
  record.value = serial;
  (final_pass ? a.exec.final_pass_records : a.exec.first_pass_records).push_back(std::move(record));
}

}  // namespace vq::assembler
