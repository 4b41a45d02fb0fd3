// Happy Computer Packer: pack and depack of 1 MiB of zeros, of random bytes
// and of the corpus text. Both sides are one pass over the input with a
// table walk per bit; zeros are the one-bit-per-byte extreme, random bytes
// the eight-bit one.
#include <benchmark/benchmark.h>


#include "pack_bench.hpp"
#include "vq/pack/packers/happy.hpp"

namespace {

// Argument: the input (0 zeros, 1 random bytes, 2 the corpus text).
void BM_HappyPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_happy(in); });
}

void BM_HappyDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_happy(in); },
      [](auto packed) { return vq::pack::depack_happy(packed); });
}

BENCHMARK(BM_HappyPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HappyDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
