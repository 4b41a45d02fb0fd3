// Q-Pac 3: pack and depack of 1 MiB of zeros, of random bytes and of the corpus
// text. The shortest-path parse offers each length once per position from the chain candidates (16 at level 5); the decoder reads one bit stream.
#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/qpac.hpp"

namespace {

using vq::pack::ByteVec;

vq::pack::PackResult<ByteVec> bench_pack(const ByteVec& input) { return vq::pack::pack_qpac(input, 5); }
vq::pack::PackResult<ByteVec> bench_depack(const ByteVec& packed, std::size_t unpacked) {
  static_cast<void>(unpacked);
  return vq::pack::depack_qpac_data(packed, unpacked);
}

void BM_QpacPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = bench_pack(input);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_QpacDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : bench_pack(input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = bench_depack(packed, input.size());
    if (!out || out->size() != input.size()) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_QpacPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QpacDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
