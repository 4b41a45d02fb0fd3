// Pampuk: pack at both parses and depack of 1 MiB of zeros, of random bytes
// and of the corpus text. The greedy parse walks 32 hash-chain candidates a
// position, the optimal one 64 and relaxes up to 1024 lengths from each;
// the decoder reads one flag bit per decision.
#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/short_header_families.hpp"

namespace {

using vq::pack::ByteVec;
using vq::pack::PackMode;
using vq::pack::PampukOptions;

void BM_PampukPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const PampukOptions options{PackMode::data, static_cast<std::uint8_t>(state.range(1))};
  for (auto _ : state) {
    auto packed = vq::pack::pack_pampuk(input, options);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_PampukDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed =
      input.empty() ? ByteVec{} : vq::pack::pack_pampuk(input, PampukOptions{PackMode::data, 1}).value_or(ByteVec{});
  if (packed.size() < 12) {
    state.SkipWithError("nothing to depack");
    return;
  }
  const vq::pack::ByteSpan stream(packed.begin() + 12, packed.end());
  for (auto _ : state) {
    auto out = vq::pack::depack_pampuk(stream, stream.size(), input.size());
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; levels 1 (greedy)
// and 9 (optimal).
BENCHMARK(BM_PampukPack)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 9})
    ->Args({1, 9})
    ->Args({2, 9})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PampukDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
