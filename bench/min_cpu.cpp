// The minimum-processor walk of an object section with a symbol on every
// word of a long run whose walks are all dropped: without care every seed
// would walk the rest of the run again and the time would grow with the
// square of the section. One shape per way a walk is dropped: a branch out
// of the section, a run that reaches no end of a path, items that each run
// past their own end, and a run that falls from each symbol into the next.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "classify/min_cpu.hpp"

namespace {

enum Shape : std::int64_t { BranchOut, NoPathEnd, PastItemEnd, IntoNextSymbol };

void BM_MinCpuSeedOnEveryWord(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const auto words = static_cast<std::size_t>(state.range(1)) / 2;
  // An RTS at the section start, so that only the seeds walk the run.
  std::vector<std::uint8_t> code = {0x4E, 0x75};
  code.reserve(words * 2);
  while (code.size() + 4 < words * 2) code.insert(code.end(), {0x4E, 0x71});  // NOP
  switch (shape) {
    case BranchOut: code.insert(code.end(), {0x60, 0x00, 0x7F, 0xFE}); break;  // BRA.W away
    case NoPathEnd: code.insert(code.end(), {0xC2, 0x48, 0xC2, 0x48}); break;  // AND.W A0,D1: no code
    case PastItemEnd:
    case IntoNextSymbol: code.insert(code.end(), {0x4E, 0x71, 0x4E, 0x75}); break;  // NOP; RTS
  }
  std::vector<zuviz::CpuSeed> seeds;
  for (std::uint32_t at = 2; at < code.size(); at += 2) {
    seeds.push_back({.has_end = shape == PastItemEnd ? 1u : 0u,
                     .end = at + 2,
                     .address = at,
                     .boundary = static_cast<std::uint8_t>(shape == IntoNextSymbol ? 1 : 0),
                     .entry = 1});
  }
  for (auto _ : state) {
    auto r = zuviz::detect_min_cpu_section(code, static_cast<std::uint32_t>(code.size()), 0, seeds,
                                           vq::m68k::CpuModel::M68030, vq::m68k::FpuKind::M68882);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(code.size()));
}

BENCHMARK(BM_MinCpuSeedOnEveryWord)
    ->ArgsProduct({{BranchOut, NoPathEnd, PastItemEnd, IntoNextSymbol}, {16 << 10, 64 << 10, 256 << 10}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
