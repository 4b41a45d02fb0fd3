// MarlPack: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. Packing counts bytes and codes runs, then walks hash chains
// of at most 64 candidates over the run-length stream.
#include <benchmark/benchmark.h>

#include <optional>

#include "pack_bench.hpp"
#include "vq/pack/packers/godpack.hpp"

namespace {

// Argument: the input (0 zeros, 1 random bytes, 2 the corpus text).
void BM_MarlPackPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_godpack(in); });
}

void BM_MarlPackDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_godpack(in); },
      [](auto packed) { return vq::pack::depack_marlpack(packed, std::nullopt); });
}

BENCHMARK(BM_MarlPackPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarlPackDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
