// Shrinkler: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The greedy parse asks the shared nearest-longest finder
// (chains of 2-, 4-, 8- and 16-byte prefixes) over the normal window of
// 16384 bytes; the model pass and the backward bit generation are linear.
#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/short_header_families.hpp"

namespace {

using vq::pack::ByteVec;

void BM_ShrinklerPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const vq::pack::ShrinklerOptions options{vq::pack::PackMode::data, static_cast<vq::pack::ShrinklerPreset>(state.range(1))};
  for (auto _ : state) {
    auto packed = vq::pack::pack_shrinkler(input, options);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_ShrinklerDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_shrinkler(input, {}).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_shrinkler(packed, input.size());
    if (!out || out->size() != input.size()) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; presets 1: normal,
// 2: extreme.
BENCHMARK(BM_ShrinklerPack)->ArgsProduct({{0, 1, 2}, {1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShrinklerDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
