// The C flow walk of one routine at its budget: 4096 pushes of D0 (8 KB of
// code) and an RTS give 4096 path states whose stack maps grow by one slot
// each. The states share the slots they do not change; the run should stay
// well under 2 s and 256 MB (the peak resident size is printed as a
// counter, in MiB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <vector>

#include "classify/function_discovery.hpp"
#include "cview/c_flow_walk.hpp"
#include "vq/m68k/decode.hpp"

namespace {

zuviz::FunctionDiscovery pushes(std::size_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), {0x2F, 0x00});  // MOVE.L D0,-(A7)
  bytes.insert(bytes.end(), {0x4E, 0x75});                                          // RTS
  zuviz::InstructionMap instructions;
  for (std::size_t offset = 0; offset < bytes.size(); offset += 2) {
    const auto at = static_cast<std::uint32_t>(0x1000 + offset);
    instructions.emplace(at, vq::m68k::decode_instruction(std::span(bytes).subspan(offset), at,
                                                          vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None));
  }
  const zuviz::FunctionSeed seed{"pushes", 0x1000, zuviz::FunctionEvidence::ProgramEntry};
  return zuviz::discover_functions(std::move(instructions), std::span(&seed, 1), {}, {});
}

void BM_WalkOfManyPushes(benchmark::State& state) {
  const zuviz::FunctionDiscovery unit = pushes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto flow = zuviz::analyse_routine_flow(unit, unit.routines.front(), {}, {}, zuviz::no_text_reader());
    benchmark::DoNotOptimize(flow);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_WalkOfManyPushes)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
