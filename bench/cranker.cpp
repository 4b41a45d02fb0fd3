// Cranker: pack (level 1, 16 chain candidates, and level 9, 512) and depack
// of 1 MiB of zeros, of random bytes and of the corpus text. The lazy parse
// looks up a match at each position it does not cover, comparing at most
// 2,048 bytes per candidate.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pack_bench.hpp"
#include "vq/pack/packers/cranker.hpp"

namespace {

// The benchmark's second argument is the level.
vq::pack::CrankerOptions level(const benchmark::State& state) {
  return {vq::pack::PackMode::data, static_cast<std::uint8_t>(state.range(1))};
}

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the level.
void BM_CrankerPack(benchmark::State& state) {
  vq_bench::time_pack(state, [&](auto in) { return vq::pack::pack_cranker(in, level(state)); });
}

void BM_CrankerDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [&](auto in) { return vq::pack::pack_cranker(in, level(state)); },
      [](auto packed) { return vq::pack::depack_cranker_container(packed); });
}

BENCHMARK(BM_CrankerPack)->ArgsProduct({{0, 1, 2}, {1, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrankerDepack)->ArgsProduct({{0, 1, 2}, {1, 9}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
