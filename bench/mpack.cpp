// MegaPacker: pack and depack of 1 MiB of zeros, of random bytes and of the corpus
// text. One Huffman code of the byte counts in 16-bit words; the decoder walks the code tree bit by bit.
#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/mpack.hpp"

namespace {

using vq::pack::ByteVec;

vq::pack::PackResult<ByteVec> bench_pack(const ByteVec& input) { return vq::pack::pack_mpack(input); }
vq::pack::PackResult<ByteVec> bench_depack(const ByteVec& packed, std::size_t unpacked) {
  static_cast<void>(unpacked);
  return vq::pack::depack_mpack(packed, std::nullopt);
}

void BM_MpackPack(benchmark::State& state) {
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

void BM_MpackDepack(benchmark::State& state) {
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
BENCHMARK(BM_MpackPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpackDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
