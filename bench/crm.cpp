// Crunch-Mania: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The parse walks hash chains over the input reversed; the
// decoder reads the backward bit stream several bits at a time.
#include <benchmark/benchmark.h>

#include "pack_bench.hpp"
#include "vq/pack/packers/crm.hpp"

namespace {

// The argument is the input: 0 zeros, 1 random bytes, 2 the corpus text.
void BM_CrmPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_crm(in); });
}

void BM_CrmDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_crm(in); },
      [](auto packed) { return vq::pack::depack_crm(packed, std::nullopt); });
}

BENCHMARK(BM_CrmPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrmDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
