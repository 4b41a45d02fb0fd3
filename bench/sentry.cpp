// Sentry Packer: pack (the greedy parse and the least-bit one) and depack of
// 1 MiB of zeros, of random bytes and of the corpus text, in the data form.
// The greedy parse remembers per distance how far the input agrees with
// itself, so runs and periods are compared once; the optimal parse walks
// the shared engine's pair chains.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pack_bench.hpp"
#include "vq/pack/packers/sentry.hpp"

namespace {

// The benchmark's second argument: 0 greedy, 1 optimal.
auto packer(const benchmark::State& state) {
  const bool optimal = state.range(1) != 0;
  return [optimal](auto in) {
    return optimal ? vq::pack::pack_sentry_optimal(in, vq::pack::kSentryMagic2)
                   : vq::pack::pack_sentry(in, true, vq::pack::kSentryMagic2);
  };
}

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the parse.
void BM_SentryPack(benchmark::State& state) { vq_bench::time_pack(state, packer(state)); }

void BM_SentryDepack(benchmark::State& state) {
  vq_bench::time_depack(state, packer(state),
                        [](auto packed) { return vq::pack::depack_sentry(packed, vq::pack::kSentryMagic2); });
}

BENCHMARK(BM_SentryPack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SentryDepack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
