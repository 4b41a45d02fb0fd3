// DEK Packer: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The encoder's longest-nearest search over the 16 KiB window
// walks hash chains in place of the plain scan of every distance.
#include <benchmark/benchmark.h>

#include "pack_bench.hpp"
#include "vq/pack/packers/dek.hpp"

namespace {

// The argument is the input: 0 zeros, 1 random bytes, 2 the corpus text.
void BM_DekPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_dek(in); });
}

void BM_DekDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_dek(in); }, [](auto packed) { return vq::pack::depack_dek(packed); });
}

BENCHMARK(BM_DekPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DekDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
