// DC-Squish: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The packer walks the byte-pair chains of a 4095-byte window
// and stops once a match is as long as the format allows; the decoder reads
// one bit at a time.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "vq/pack/packers/dcsquish.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_DcsquishPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_dcsquish(input);
    if (!packed) {
      state.SkipWithError(packed.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_DcsquishDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const ByteVec packed = input.empty() ? ByteVec{} : vq::pack::pack_dcsquish(input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  auto check = vq::pack::depack_dcsquish(packed, std::nullopt);
  if (!check || *check != input) {
    state.SkipWithError("the packed input does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_dcsquish(packed, std::nullopt);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_DcsquishPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_DcsquishDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
