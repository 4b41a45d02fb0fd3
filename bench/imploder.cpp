// ST Imploder: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The packer runs the optimal parse over hash chains of the
// reversed input; the depacker reads its stream a bit at a time.
#include <benchmark/benchmark.h>

#include "pack_bench.hpp"
#include "vq/pack/packers/imploder.hpp"

namespace {

// The input is the first argument: 0 zeros, 1 random bytes, 2 the corpus text.
void BM_ImploderPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_imploder(in); });
}

void BM_ImploderDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_imploder(in); },
      [](auto packed) { return vq::pack::depack_imploder(packed); });
}

BENCHMARK(BM_ImploderPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImploderDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
