// Gollum: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The parse looks up every position in a suffix array of the
// input; zeros make every match as long as the format allows and every
// earlier position a candidate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/gollum.hpp"

namespace {

using vq::pack::ByteVec;

// Argument: the input (0 zeros, 1 random bytes, 2 the corpus text).
void BM_GollumPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::pack_gollum(input);
    if (!out) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_GollumDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto packed = vq::pack::pack_gollum(input);
  auto check = packed ? vq::pack::depack_gollum(*packed) : packed;
  if (!check || *check != input) {
    state.SkipWithError("the container does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_gollum(*packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK(BM_GollumPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GollumDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
