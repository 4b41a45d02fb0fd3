// Delta Force Packer: pack (the greedy level 1 and the optimal level 9) and
// depack of 1 MiB of zeros, of random bytes and of the corpus text. Both
// parses walk hash chains; the optimal one tries every length a candidate
// adds, up to 1,024 bytes, which zeros ask of every position.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pack_bench.hpp"
#include "vq/pack/packers/delta.hpp"

namespace {

// The benchmark's second argument is the level.
vq::pack::DeltaOptions level(const benchmark::State& state) {
  return {vq::pack::PackMode::data, static_cast<std::uint8_t>(state.range(1))};
}

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the level.
void BM_DeltaPack(benchmark::State& state) {
  vq_bench::time_pack(state, [&](auto in) { return vq::pack::pack_delta(in, level(state)); });
}

void BM_DeltaDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [&](auto in) { return vq::pack::pack_delta(in, level(state)); },
      [](auto packed) { return vq::pack::depack_delta_container(packed); });
}

BENCHMARK(BM_DeltaPack)->ArgsProduct({{0, 1, 2}, {1, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaDepack)->ArgsProduct({{0, 1, 2}, {1, 9}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
