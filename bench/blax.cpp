// Blax Packer: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The packer's greedy search walks hash chains over the 4 KiB
// window; the decoder reads its codes a few bits at a time.
#include <benchmark/benchmark.h>

#include <vector>

#include "vq/pack/packers/blax.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_BlaxPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_blax(input);
    if (!packed) {
      state.SkipWithError(packed.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_BlaxDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_blax(input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_blax(packed);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_BlaxPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_BlaxDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
