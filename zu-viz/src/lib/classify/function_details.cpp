/*
 * Copies the routines of a discovery into the detailed and the short result records, keeping their
 * order and checking nothing.
 */
#include "classify/function_details.hpp"

namespace zuviz {

FunctionDetail function_detail_of(const RoutineRecord& routine) {
  FunctionDetail d;
  d.address = routine.address;
  d.section = routine.section;
  d.name = routine.name;
  d.aliases = routine.aliases;
  // The cast carries the number over as it is, so both enums must give each reason the same value;
  // an enumerator moved in one alone would mislabel the evidence without an error.
  for (const FunctionEvidence e : routine.evidence) d.evidence.push_back(static_cast<FunctionReason>(e));
  for (const FunctionBlock& b : routine.blocks) d.blocks.push_back(BasicBlock{b.start, b.end, b.successors});
  for (const FunctionCall& c : routine.calls) d.calls.push_back(CallSite{c.address, c.target, c.symbol, c.tail});
  d.returns = routine.returns;
  d.instructions = routine.instructions;
  d.code_bytes = routine.code_bytes;
  d.static_cycles_m68000 = routine.static_cycles_m68000;
  d.static_cycles = routine.static_cycles;
  d.library_candidates = routine.library_candidates;
  d.c_facts = routine.c_facts;
  d.incomplete = routine.incomplete;
  return d;
}

std::vector<FunctionDetail> function_details_of(std::span<const RoutineRecord> routines) {
  std::vector<FunctionDetail> details;
  details.reserve(routines.size());
  for (const RoutineRecord& routine : routines) details.push_back(function_detail_of(routine));
  return details;
}

// A routine that appears in two discoveries gets two rows. The size is the summed length of its
// instructions, so gaps between its blocks are not part of it.
std::vector<FunctionRecord> function_rows(std::span<const FunctionDiscovery> discoveries) {
  std::vector<FunctionRecord> rows;
  for (const FunctionDiscovery& discovery : discoveries) {
    for (const RoutineRecord& routine : discovery.routines) {
      rows.push_back(FunctionRecord{
          .address = routine.address, .section = routine.section, .name = routine.name, .size = routine.code_bytes});
    }
  }
  return rows;
}

}  // namespace zuviz
