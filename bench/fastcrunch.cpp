// Fast Cruncher: pack and depack of 1 MiB of zeros, of random bytes and of
// the corpus text. The packer walks hash chains of byte pairs, at most 64
// candidates within 8 KiB; the decoder reads 16-bit words a few bits at a
// time.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace {

using vq::pack::ByteVec;

void BM_FastcrunchPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_fastcrunch(input);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_FastcrunchDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_fastcrunch(input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_fastcrunch(packed, std::nullopt);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_FastcrunchPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_FastcrunchDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
