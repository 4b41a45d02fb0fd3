// PowerPlayer Music Compressor: pack and depack of 1 MiB of zeros, of random
// bytes and of the corpus text, for both blocks. The work is the JAM LZH
// coder's; the 2.0 block adds one pass of byte differences each way.
#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/pmc.hpp"

namespace {

using vq::pack::ByteVec;

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text) and
// the version (0 "SFHD", 1 "SFCD").
void BM_PmcPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const bool sfcd = state.range(1) != 0;
  for (auto _ : state) {
    auto packed = vq::pack::pack_pmc(input, sfcd);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_PmcDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const bool sfcd = state.range(1) != 0;
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_pmc(input, sfcd).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_pmc(packed, false, 0);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK(BM_PmcPack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PmcDepack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
