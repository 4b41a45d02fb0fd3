// Pack-Fire: pack (the greedy parse and the optimal one) and depack of 1 MiB
// of zeros, of random bytes and of the corpus text, in the "FIRE"
// container. The greedy parse walks pair chains through its window; the
// optimal one weighs fills, short periods and chain matches per position.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pack_bench.hpp"
#include "vq/pack/packers/fire.hpp"

namespace {

// The benchmark's second argument: 0 greedy, 1 optimal.
auto packer(const benchmark::State& state) {
  const bool optimal = state.range(1) != 0;
  return [optimal](auto in) { return vq::pack::pack_fire_container(in, vq::pack::kFireDefaultWindow, false, optimal); };
}

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the parse.
void BM_FirePack(benchmark::State& state) { vq_bench::time_pack(state, packer(state)); }

void BM_FireDepack(benchmark::State& state) {
  vq_bench::time_depack(state, packer(state), [](auto packed) { return vq::pack::depack_fire(packed); });
}

BENCHMARK(BM_FirePack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FireDepack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
