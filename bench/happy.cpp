// Happy Computer Packer: pack and depack of 1 MiB of zeros, of random bytes
// and of the corpus text. Both sides are one pass over the input with a
// table walk per bit; zeros are the one-bit-per-byte extreme, random bytes
// the eight-bit one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/happy.hpp"

namespace {

using vq::pack::ByteVec;

// Argument: the input (0 zeros, 1 random bytes, 2 the corpus text).
void BM_HappyPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::pack_happy(input);
    if (!out) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_HappyDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto packed = vq::pack::pack_happy(input);
  auto check = packed ? vq::pack::depack_happy(*packed) : packed;
  if (!check || *check != input) {
    state.SkipWithError("the blob does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_happy(*packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK(BM_HappyPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HappyDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
