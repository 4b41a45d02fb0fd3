#include "pipeline/blank_line_step.hpp"

#include <vector>


namespace zuviz {

std::optional<BlankLinePlan> plan_listing_blank_lines(const BlankLineStepInputs& in) {
  if (!in.spacing || in.discovery == nullptr) return std::nullopt;
  const CodeDiscovery& d = *in.discovery;
  // GEMDOS, BIOS and XBIOS take their arguments on the stack, GEM's TRAP #2
  // in D0 and D1, and a Line-A word needs no set-up; a Line-F word is no
  // call the planner knows. On the ColdFire the A-line words are MAC
  // instructions, not calls.
  const bool line_a_calls = in.cpu != vq::m68k::CpuModel::ColdFire;
  // One run per run of TRAP words, whatever their numbers: a fill of them is
  // planned as a run, not a site per word.
  std::vector<StackCallRun> stack_runs;
  stack_runs.reserve(d.trap_sites.runs().size());
  for (const TrapSiteList::Run& r : d.trap_sites.runs()) stack_runs.push_back({r.first, r.count()});
  std::vector<FlaggedCallSite> flagged;
  flagged.reserve(d.system_call_sites.size());
  for (const SystemCallSite& s : d.system_call_sites) {
    switch (s.kind) {
      case SystemCallKind::Trap2: flagged.push_back({0, 0, s.address}); break;
      case SystemCallKind::LineA:
        if (line_a_calls) flagged.push_back({1, 0, s.address});
        break;
      case SystemCallKind::LineF: break;
    }
  }
  return plan_blank_lines(in.image, in.text_start, in.cpu, in.fpu, in.flow_insn_list, stack_runs, flagged,
                          in.labelled_addresses);
}

}  // namespace zuviz
