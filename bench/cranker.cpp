// Cranker: pack (level 1, 16 chain candidates, and level 9, 512) and depack
// of 1 MiB of zeros, of random bytes and of the corpus text. The lazy parse
// looks up a match at each position it does not cover, comparing at most
// 2,048 bytes per candidate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/cranker.hpp"

namespace {

using vq::pack::ByteVec;

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the
// level.
void BM_CrankerPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const vq::pack::CrankerOptions options{vq::pack::PackMode::data, static_cast<std::uint8_t>(state.range(1))};
  for (auto _ : state) {
    auto out = vq::pack::pack_cranker(input, options);
    if (!out) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Arguments: the input, the level that wrote the container.
void BM_CrankerDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto packed = vq::pack::pack_cranker(
      input, vq::pack::CrankerOptions{vq::pack::PackMode::data, static_cast<std::uint8_t>(state.range(1))});
  auto check = packed ? vq::pack::depack_cranker_container(*packed) : packed;
  if (!check || *check != input) {
    state.SkipWithError("the container does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_cranker_container(*packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK(BM_CrankerPack)->ArgsProduct({{0, 1, 2}, {1, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrankerDepack)->ArgsProduct({{0, 1, 2}, {1, 9}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
