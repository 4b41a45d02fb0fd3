// NRV 2b: pack and depack of 1 MiB of zeros, of random bytes and of the corpus
// text. The greedy parse walks two-byte hash chains of 32 entries (level 5); the decoder interleaves bit bytes with data bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/nrv.hpp"

namespace {

using vq::pack::ByteVec;

vq::pack::PackResult<ByteVec> bench_pack(const ByteVec& input) { return vq::pack::pack_nrv_block(vq::pack::NrvCoder::n2b, input, 5); }
vq::pack::PackResult<ByteVec> bench_depack(const ByteVec& packed, std::size_t unpacked) {
  static_cast<void>(unpacked);
  return vq::pack::depack_nrv(vq::pack::NrvCoder::n2b, vq::pack::ByteSpan(packed).subspan(12), unpacked, unpacked);
}

void BM_NrvPack(benchmark::State& state) {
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

void BM_NrvDepack(benchmark::State& state) {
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
BENCHMARK(BM_NrvPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NrvDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
