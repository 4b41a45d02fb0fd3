// Ivory Dragon: pack and depack of zeros, random bytes and the corpus text,
// 1 MiB for the 1.0 container (levels 5 and 9: 16 and 64 candidates) and
// 64 KiB, its largest input, for the 3.0 "PAWN" file (speeds slow and fast).
// The 1.0 parse walks hash chains and weighs the lengths a candidate adds
// past the longest so far, a whole gamma size of 16 lengths or more as one
// sliding-window entry (zeros are that case at every position); the 3.0
// parse scans every position of its window nearest first. Random bytes do not shrink in 3.0: its packer refuses them
// after the whole parse, which is what that row times, and they have no
// depack row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "pack_bench.hpp"
#include "vq/pack/packers/idragon.hpp"

namespace {

using vq::pack::ByteVec;

constexpr std::size_t kV30Most = 65536;

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the level.
void BM_IdragonV10Pack(benchmark::State& state) {
  const auto level = static_cast<std::uint8_t>(state.range(1));
  vq_bench::time_pack(state, [&](auto in) {
    return vq::pack::PackResult<ByteVec>(vq::pack::pack_idragon(in, level));
  });
}

void BM_IdragonV10Depack(benchmark::State& state) {
  const auto level = static_cast<std::uint8_t>(state.range(1));
  vq_bench::time_depack(
      state, [&](auto in) { return vq::pack::PackResult<ByteVec>(vq::pack::pack_idragon(in, level)); },
      [](auto packed) { return vq::pack::depack_idragon_id1(packed); });
}

// Arguments: the input as above, the speed (0 slow, 2 fast).
void BM_IdragonV30Pack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)), kV30Most);
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto speed = static_cast<vq::pack::IdragonSpeed>(state.range(1));
  for (auto _ : state) {
    auto packed = vq::pack::pack_idragon_original(input, speed);
    if (!packed && state.range(0) != 1) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_IdragonV30Depack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)), kV30Most);
  const auto speed = static_cast<vq::pack::IdragonSpeed>(state.range(1));
  const auto packed = input.empty() ? std::nullopt : std::optional(vq::pack::pack_idragon_original(input, speed));
  if (!packed || !*packed || vq::pack::depack_idragon(**packed) != input) {
    state.SkipWithError("the file does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_idragon(**packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK(BM_IdragonV10Pack)->ArgsProduct({{0, 1, 2}, {5, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdragonV10Depack)->ArgsProduct({{0, 1, 2}, {5}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdragonV30Pack)->ArgsProduct({{0, 1, 2}, {0, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdragonV30Depack)->ArgsProduct({{0, 2}, {0, 2}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
