// The minimum-processor walk of an object section with a symbol on every
// word of a long run that ends in a branch out of the section: each seed's
// walk is dropped, so without a bound every seed would walk the rest of the
// run again and the time would grow with the square of the section.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "classify/min_cpu.hpp"

namespace {

void BM_MinCpuSeedOnEveryWord(benchmark::State& state) {
  const auto words = static_cast<std::size_t>(state.range(0)) / 2;
  std::vector<std::uint8_t> code;
  code.reserve(words * 2);
  for (std::size_t i = 0; i + 2 < words; ++i) {
    code.push_back(0x4E);  // NOP
    code.push_back(0x71);
  }
  // BRA.W to beyond the section end.
  code.insert(code.end(), {0x60, 0x00, 0x7F, 0xFE});
  std::vector<zuviz::CpuSeed> seeds;
  for (std::uint32_t at = 2; at < code.size(); at += 2) {
    seeds.push_back({.address = at, .boundary = 1, .entry = 1});
  }
  for (auto _ : state) {
    auto r = zuviz::detect_min_cpu_section(code, static_cast<std::uint32_t>(code.size()), 0, seeds,
                                           vq::m68k::CpuModel::M68030, vq::m68k::FpuKind::M68882);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(code.size()));
}

BENCHMARK(BM_MinCpuSeedOnEveryWord)->Arg(16 << 10)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
