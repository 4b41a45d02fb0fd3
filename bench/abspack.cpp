// Absolute Packer: pack and depack of 1 MiB of zeros, of random bytes and
// of the corpus text. Both walk the input once: the packer looks at most
// three bytes ahead of each literal byte, the decoder copies whole records.
#include <benchmark/benchmark.h>

#include <vector>

#include "vq/pack/packers/header_frames.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_AbspackPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_abspack(input);
    if (!packed) {
      state.SkipWithError(packed.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_AbspackDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const ByteVec packed = input.empty() ? ByteVec{} : vq::pack::pack_abspack(input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  auto check = vq::pack::depack_abspack(packed);
  if (!check || *check != input) {
    state.SkipWithError("the packed input does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_abspack(packed);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_AbspackPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_AbspackDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
