// aPLib: pack (fast and optimal) and depack of 1 MiB of zeros, of random
// bytes and of the corpus text, both packs of 256 KiB of each, where every
// position has the whole 65,536-byte window behind it, and of 78 KiB, a
// program's size, where the index built over the whole input weighs most.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "vq/pack/packers/aplib.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

vq::pack::AplibOptions aplib_bench_options(bool optimal) {
  return {vq::pack::PackMode::data, optimal ? vq::pack::AplibLevel::optimal : vq::pack::AplibLevel::fast};
}

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the
// parse (0 fast, 1 optimal), the size in KiB (the corpus text has 148).
void BM_AplibPack(benchmark::State& state) {
  const ByteVec input =
      vq_bench::pack_bench_input(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(2)) << 10);
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto options = aplib_bench_options(state.range(1) != 0);
  for (auto _ : state) {
    auto out = vq::pack::pack_aplib(input, options);
    if (!out) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Arguments: the input, the parse that wrote the stream.
void BM_AplibDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto packed = vq::pack::pack_aplib(input, aplib_bench_options(state.range(1) != 0));
  auto check = packed ? vq::pack::depack_aplib(*packed) : packed;
  if (!check || *check != input) {
    state.SkipWithError("the container does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_aplib(*packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK(BM_AplibPack)->ArgsProduct({{0, 1, 2}, {0, 1}, {78, 256, 1024}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AplibDepack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
