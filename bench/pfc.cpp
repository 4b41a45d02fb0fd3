// Program File Cruncher: pack and depack of 1 MiB of zeros, of random bytes
// and of the corpus text. Both sides are one pass over the input: the
// packer counts each run once, the decoder copies literals and fills runs.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/pfc.hpp"

namespace {

using vq::pack::ByteVec;

void BM_PfcPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_pfc(input);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_PfcDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_pfc(input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_pfc(packed, std::nullopt);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_PfcPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_PfcDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
