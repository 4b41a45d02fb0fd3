// D-Bug Cruncher: pack and depack of 1 MiB of zeros, of random bytes and of
// the corpus text, in both token codes. Both packers run the optimal parse
// over pair chains inside the 4,096-byte window; the decoders read their
// streams a bit at a time.
#include <benchmark/benchmark.h>

#include "pack_bench.hpp"
#include "vq/pack/packers/dbug.hpp"

namespace {

// The benchmark's second argument picks the code: 0 for 1.0, 1 for 2.0.
bool v20(const benchmark::State& state) { return state.range(1) != 0; }

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the code.
void BM_DbugPack(benchmark::State& state) {
  vq_bench::time_pack(state, [&](auto in) { return vq::pack::pack_dbug(in, v20(state)); });
}

void BM_DbugDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [&](auto in) { return vq::pack::pack_dbug(in, v20(state)); },
      [](auto packed) { return vq::pack::depack_dbug(packed); });
}

BENCHMARK(BM_DbugPack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbugDepack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
