// MarlPack: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. Packing counts bytes and codes runs, then walks hash chains
// of at most 64 candidates over the run-length stream.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/godpack.hpp"

namespace {

using vq::pack::ByteVec;

// Argument: the input (0 zeros, 1 random bytes, 2 the corpus text).
void BM_MarlPackPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::pack_godpack(input);
    if (!out) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_MarlPackDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto packed = vq::pack::pack_godpack(input);
  auto check = packed ? vq::pack::depack_godpack(*packed, std::nullopt) : packed;
  if (!check || *check != input) {
    state.SkipWithError("the container does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_godpack(*packed, std::nullopt);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK(BM_MarlPackPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarlPackDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
