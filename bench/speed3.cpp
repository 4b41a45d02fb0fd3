// Speed Packer: pack and depack of 1 MiB of zeros, of random bytes and of
// the corpus text, for the SP20 packer (a greedy parse over pair lists and
// its in-place proof), the Speed Packer 3 greedy packer (a block index
// walk) and its optimal packer (two shortest-path passes). Inputs a packer
// refuses (random bytes for SP20, which cannot be unpacked in place; zeros
// for Speed Packer 3, whose only containers the depacker cannot read) are
// still timed to the refusal, which is the whole work.
#include <benchmark/benchmark.h>

#include "vq/pack/packers/speed3.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;
using vq::pack::PackResult;
using vq::pack::Speed3Options;

PackResult<ByteVec> speed3_bench_pack(int packer, const ByteVec& input) {
  switch (packer) {
    case 0: return vq::pack::pack_speed3_v20(input, 0);
    case 1: return vq::pack::pack_speed3_v30_options(input, Speed3Options{});
    default: return vq::pack::pack_speed3_v30_optimal_options(input, Speed3Options{});
  }
}

void BM_Speed3Pack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  bool refused = false;
  for (auto _ : state) {
    auto packed = speed3_bench_pack(static_cast<int>(state.range(1)), input);
    refused = !packed;
    benchmark::DoNotOptimize(packed);
  }
  if (refused) state.SetLabel("refused");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_Speed3Depack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const int packer = static_cast<int>(state.range(1));
  const ByteVec packed = input.empty() ? ByteVec{} : speed3_bench_pack(packer, input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = packer == 0 ? vq::pack::depack_speed3_v20(packed, input.size())
                           : vq::pack::depack_speed3_v30_data(packed, input.size());
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; packers 0: SP20,
// 1: Speed Packer 3 greedy, 2: Speed Packer 3 optimal.
BENCHMARK(BM_Speed3Pack)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Speed3Depack)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
