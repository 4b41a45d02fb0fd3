// Pompey Packer: pack (the greedy parse over two-byte chains and the
// least-bit one) and depack of 1 MiB of zeros, of random bytes and of the
// corpus text, in the 1.5 form.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pack_bench.hpp"
#include "vq/pack/packers/pompey.hpp"

namespace {

// The benchmark's second argument: 0 greedy, 1 optimal.
auto packer(const benchmark::State& state) {
  const bool optimal = state.range(1) != 0;
  return [optimal](auto in) {
    return optimal ? vq::pack::pack_pompey_optimal(in, false) : vq::pack::pack_pompey(in, false);
  };
}

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the parse.
void BM_PompeyPack(benchmark::State& state) { vq_bench::time_pack(state, packer(state)); }

void BM_PompeyDepack(benchmark::State& state) {
  vq_bench::time_depack(state, packer(state),
                        [](auto packed) { return vq::pack::depack_pompey(packed, 0x4000000, false); });
}

BENCHMARK(BM_PompeyPack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PompeyDepack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
