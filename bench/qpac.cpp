// Q-Pac 3: pack and depack of 1 MiB of zeros, of random bytes and of the corpus
// text. The shortest-path parse offers each length once per position from the chain candidates (16 at level 5); the decoder reads one bit stream.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>

#include "pack_bench.hpp"
#include "vq/pack/packers/qpac.hpp"

namespace {

// Inputs 0: zeros, 1: random bytes, 2: the corpus text.
void BM_QpacPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_qpac(in, 5); });
}

void BM_QpacDepack(benchmark::State& state) {
  // The decoder is told the unpacked length, as the container's reader would.
  const std::size_t size = vq_bench::pack_bench_input(static_cast<int>(state.range(0))).size();
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_qpac(in, 5); }, [size](auto packed) { return vq::pack::depack_qpac_data(packed, size); });
}

BENCHMARK(BM_QpacPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QpacDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
