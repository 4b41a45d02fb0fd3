// BBC Packer: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The packer's greedy search walks hash chains of exact byte
// pairs over the 8 KiB window; the decoder reads its codes a few bits at a
// time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "vq/pack/packers/header_frames.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_BbcPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_bbc(input);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_BbcDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_bbc(input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_bbc(packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_BbcPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_BbcDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
