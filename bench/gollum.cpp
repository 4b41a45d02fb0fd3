// Gollum: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The parse looks up every position in a suffix array of the
// input; zeros make every match as long as the format allows and every
// earlier position a candidate.
#include <benchmark/benchmark.h>


#include "pack_bench.hpp"
#include "vq/pack/packers/gollum.hpp"

namespace {

// Argument: the input (0 zeros, 1 random bytes, 2 the corpus text).
void BM_GollumPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_gollum(in); });
}

void BM_GollumDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_gollum(in); },
      [](auto packed) { return vq::pack::depack_gollum(packed); });
}

BENCHMARK(BM_GollumPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GollumDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
