#include "pipeline/blank_line_step.hpp"

#include <vector>

#include "core/dis_options.hpp"
#include "pipeline/pipeline_state.hpp"
#include "render/blank_lines.hpp"

namespace zuviz {

void run_blank_line_plan(PipelineState& st) {
  auto& plan = st.annotation.blank_line_plan;
  plan.reset();
  if (!st.options.spacing) return;
  const CodeDiscovery& d = st.discovery.record;
  // GEMDOS, BIOS and XBIOS take their arguments on the stack, GEM's TRAP #2
  // in D0 and D1, and a Line-A word needs no set-up; a Line-F word is no
  // call the planner knows. On the ColdFire the A-line words are MAC
  // instructions, not calls.
  const bool line_a_calls = st.options.cpu != vq::m68k::CpuModel::ColdFire;
  std::vector<std::uint32_t> stack_sites;
  stack_sites.reserve(d.trap_sites.size());
  for (const TrapSite& t : d.trap_sites) stack_sites.push_back(t.address);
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
  plan = plan_blank_lines(st.pre_walk.relocated_text_data, st.setup.text_start, st.options.cpu,
                          st.options.fpu, st.pre_walk.flow_insn_list, stack_sites, flagged,
                          &st.pre_walk.labelled_addresses);
}

}  // namespace zuviz
