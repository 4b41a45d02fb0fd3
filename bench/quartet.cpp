// Quartet: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The packer's greedy search walks hash chains over the
// 4096-byte window; the decoder reads its codes one bit at a time.
#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/short_header_families.hpp"

namespace {

using vq::pack::ByteVec;

void BM_QuartetPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_quartet(input, vq::pack::QuartetOptions{});
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_QuartetDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_quartet(input, {}).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_quartet(packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_QuartetPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_QuartetDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
