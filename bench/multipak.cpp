// Multi-Pak: pack and depack of zeros, random bytes and the corpus text.
// The search visits the window's sources that share the position's first
// two bytes, oldest first, and stops at the first of the longest length.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "vq/pack/packers/loader_families.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_MultipakPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_multipak(input, vq::pack::PackMode::data);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_MultipakDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const ByteVec packed =
      input.empty() ? ByteVec{} : vq::pack::pack_multipak(input, vq::pack::PackMode::data).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_multipak(packed, std::nullopt);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_MultipakPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultipakDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
