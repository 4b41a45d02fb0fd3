// RNC: pack and depack of 1 MiB of zeros, of random bytes and of the corpus
// text, by both methods. The packers share one chunk parse over hash chains
// with a shortcut for runs; random bytes do not shrink and are refused, so
// their pack runs measure the parse and the refusal.
#include <benchmark/benchmark.h>

#include "pack_inputs.hpp"
#include "vq/pack/packers/rnc.hpp"

namespace {

using vq::pack::ByteVec;

vq::pack::PackResult<ByteVec> rnc_bench_pack(const ByteVec& input, bool method2) {
  return method2 ? vq::pack::pack_rnc_m2(input) : vq::pack::pack_rnc_m1(input);
}

void BM_RncPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const bool method2 = state.range(1) == 2;
  for (auto _ : state) {
    auto packed = rnc_bench_pack(input, method2);
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_RncDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : rnc_bench_pack(input, state.range(1) == 2).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_rnc(packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// First argument 0: zeros, 1: random bytes, 2: the corpus text; second: the method.
BENCHMARK(BM_RncPack)->ArgsProduct({{0, 1, 2}, {1, 2}});
BENCHMARK(BM_RncDepack)->ArgsProduct({{0, 2}, {1, 2}});

}  // namespace

BENCHMARK_MAIN();
