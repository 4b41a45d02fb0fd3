// Shrink: pack and depack of 1 MiB of zeros, of random bytes
// and of the corpus text: the LZHUF coder with its match trees over the
// 4 KiB window and its adaptive Huffman codes, and the strict decoder.
#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/short_header_families.hpp"

namespace {

using vq::pack::ByteVec;

void BM_ShrinkPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_shrink(input);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_ShrinkDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_shrink(input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_shrink(packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_ShrinkPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_ShrinkDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
