// NRV 2b: pack and depack of 1 MiB of zeros, of random bytes and of the corpus
// text. The greedy parse walks two-byte hash chains of 32 entries (level 5); the decoder interleaves bit bytes with data bytes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>

#include "pack_bench.hpp"
#include "vq/pack/packers/nrv.hpp"

namespace {

// Inputs 0: zeros, 1: random bytes, 2: the corpus text.
void BM_NrvPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_nrv_block(vq::pack::NrvCoder::n2b, in, 5); });
}

void BM_NrvDepack(benchmark::State& state) {
  // The decoder is told the unpacked length, as the container's reader would.
  const std::size_t size = vq_bench::pack_bench_input(static_cast<int>(state.range(0))).size();
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_nrv_block(vq::pack::NrvCoder::n2b, in, 5); }, [size](auto packed) { return vq::pack::depack_nrv(vq::pack::NrvCoder::n2b, packed.subspan(12), size, size); });
}

BENCHMARK(BM_NrvPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NrvDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
