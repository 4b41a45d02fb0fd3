#include "classify/code_discovery.hpp"

#include <algorithm>

namespace zuviz {

DiscoveryViews discovery_views(const CodeDiscovery& d) {
  DiscoveryViews v;
  v.flow_insn_starts = d.item_starts;
  v.code_ref_targets = d.code_seeds;
  for (const auto& [site, target] : d.edges) {
    if (site == 0) continue;
    const auto [it, inserted] = v.code_refs.emplace(site, target);
    if (!inserted) it->second = std::min(it->second, target);
  }
  for (const auto stop : d.flow_stops) {
    if (!d.code_seeds.contains(stop)) v.walk_starts.insert(stop);
  }
  v.walked_pointer_targets = d.reloc_data_refs;
  v.island_hint_starts = d.data_refs;
  v.auto_labels = d.split_points;
  v.routine_starts.assign(d.code_seeds.begin(), d.code_seeds.end());
  std::sort(v.routine_starts.begin(), v.routine_starts.end());
  v.offset_tables = d.offset_tables;
  v.walked_tables = d.walked_tables;
  return v;
}

CodeDiscovery discover_code(std::span<const std::uint8_t> bytes, const TosProgram& program,
                            bool collect_sites, vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                            bool probe_embedded, std::span<const std::uint32_t> seeds) {
  // PENDING: code discovery (the two sweeps, the reachability walk and the
  // pruning) replaces this empty record; a run then has no discovery facts,
  // as for an image in which nothing was found.
  (void)bytes;
  (void)program;
  (void)collect_sites;
  (void)cpu;
  (void)fpu;
  (void)probe_embedded;
  (void)seeds;
  return {};
}

}  // namespace zuviz
