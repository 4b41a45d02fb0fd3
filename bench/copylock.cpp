// Copylock ST (COMPACT): pack and depack of 1 MiB of zeros, of random bytes
// and of the corpus text. Depacking walks the stored tree one bit a step;
// packing scans the input twice around at most 256 table merges.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "vq/pack/packers/copylock.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_CopylockPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_copylock(input);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_CopylockDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_copylock(input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_copylock(packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros (runs, the marker and their counts make the tree), 1: random
// bytes, 2: the corpus text.
BENCHMARK(BM_CopylockPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_CopylockDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
