// Freeze ST: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The encoder makes one table look-up per input byte; random
// bytes fill the 16,384-code table and clear it about every 16 KiB.
#include <benchmark/benchmark.h>

#include "pack_bench.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace {

// The argument is the input: 0 zeros, 1 random bytes, 2 the corpus text.
void BM_FreezePack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_freeze(in); });
}

void BM_FreezeDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_freeze(in); },
      [](auto packed) { return vq::pack::depack_freeze(packed); });
}

BENCHMARK(BM_FreezePack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreezeDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
