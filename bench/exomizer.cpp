// Exomizer 3: pack at level 1 (greedy, 64 hash-chain candidates), at the
// default level 5 and at level 9 (the bit-cost optimal parse, 256 and 512
// candidates), and depack, of 1 MiB of zeros, of random bytes and of the
// corpus text.
#include <benchmark/benchmark.h>

#include <vector>

#include "vq/pack/packers/exomizer.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;
using vq::pack::ExomizerOptions;

void BM_ExomizerPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const ExomizerOptions options{vq::pack::PackMode::data, static_cast<std::uint8_t>(state.range(1))};
  for (auto _ : state) {
    auto packed = vq::pack::pack_exomizer(input, options);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_ExomizerDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_exomizer(input, ExomizerOptions{}).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_exomizer_container(packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; then the level
// (5 is the default).
BENCHMARK(BM_ExomizerPack)->ArgsProduct({{0, 1, 2}, {1, 5, 9}});
BENCHMARK(BM_ExomizerDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
