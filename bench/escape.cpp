// Escape: pack (the whole 4,096-byte window and a depth of 1) and depack of
// 1 MiB of zeros, of random bytes and of the corpus text. The search takes
// the candidates that share the next two bytes, farthest first, and stops
// at the first of the longest length.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pack_bench.hpp"
#include "vq/pack/packers/escape.hpp"

namespace {

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the depth.
void BM_EscapePack(benchmark::State& state) {
  const auto depth = static_cast<std::uint16_t>(state.range(1));
  vq_bench::time_pack(state, [&](auto in) { return vq::pack::pack_escape(in, depth); });
}

void BM_EscapeDepack(benchmark::State& state) {
  const auto depth = static_cast<std::uint16_t>(state.range(1));
  vq_bench::time_depack(
      state, [&](auto in) { return vq::pack::pack_escape(in, depth); },
      [](auto packed) { return vq::pack::depack_escape(packed); });
}

BENCHMARK(BM_EscapePack)->ArgsProduct({{0, 1, 2}, {1, 4096}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeDepack)->ArgsProduct({{0, 1, 2}, {4096}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
