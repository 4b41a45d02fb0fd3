// Delta Force Packer: pack (the greedy level 1 and the optimal level 9) and
// depack of 1 MiB of zeros, of random bytes and of the corpus text. Both
// parses walk hash chains; the optimal one tries every length a candidate
// adds, up to 1,024 bytes, which zeros ask of every position.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/delta.hpp"

namespace {

using vq::pack::ByteVec;

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the
// level.
void BM_DeltaPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const vq::pack::DeltaOptions options{vq::pack::PackMode::data, static_cast<std::uint8_t>(state.range(1))};
  for (auto _ : state) {
    auto out = vq::pack::pack_delta(input, options);
    if (!out) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Arguments: the input, the level that wrote the container.
void BM_DeltaDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto packed = vq::pack::pack_delta(
      input, vq::pack::DeltaOptions{vq::pack::PackMode::data, static_cast<std::uint8_t>(state.range(1))});
  auto check = packed ? vq::pack::depack_delta_container(*packed) : packed;
  if (!check || *check != input) {
    state.SkipWithError("the container does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_delta_container(*packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK(BM_DeltaPack)->ArgsProduct({{0, 1, 2}, {1, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaDepack)->ArgsProduct({{0, 1, 2}, {1, 9}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
