// F-Packer 2: pack (the greedy level 1 and the optimal level 9) and depack
// of 1 MiB of zeros, of random bytes and of the corpus text. Both parses walk
// hash chains; the optimal one tries the lengths a candidate adds past the
// nearer ones, up to 1,024 bytes, which zeros ask of every position.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pack_bench.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace {

// The benchmark's second argument is the level.
vq::pack::FtlpOptions level(const benchmark::State& state) {
  return {vq::pack::PackMode::data, static_cast<std::uint8_t>(state.range(1))};
}

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the level.
void BM_FtlpPack(benchmark::State& state) {
  vq_bench::time_pack(state, [&](auto in) { return vq::pack::pack_ftlp(in, level(state)); });
}

void BM_FtlpDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [&](auto in) { return vq::pack::pack_ftlp(in, level(state)); },
      [](auto packed) { return vq::pack::depack_ftlp_container(packed); });
}

BENCHMARK(BM_FtlpPack)->ArgsProduct({{0, 1, 2}, {1, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtlpDepack)->ArgsProduct({{0, 1, 2}, {1, 9}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
