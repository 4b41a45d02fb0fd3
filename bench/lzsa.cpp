// LZSA: pack and depack, both block formats, of 1 MiB of zeros, of random
// bytes and of the corpus text. The packers walk at most 4 or 32 hash-chain
// candidates a position over a 64 KiB window; the decoders copy bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/lzsa.hpp"

namespace {

using vq::pack::ByteVec;
using vq::pack::LzsaOptions;

// Format 1: LZSA1 (version 1_0); 2: LZSA2 (version 2_0).
vq::pack::PackResult<ByteVec> lzsa_bench_pack(int format, const ByteVec &input,
                                              int level) {
  LzsaOptions o;
  o.level = static_cast<std::uint8_t>(level);
  return format == 1 ? vq::pack::pack_lzsa1(input, o)
                     : vq::pack::pack_lzsa2(input, o);
}

void BM_LzsaPack(benchmark::State &state) {
  const ByteVec input =
      vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const int format = static_cast<int>(state.range(1));
  const int level = static_cast<int>(state.range(2));
  for (auto _ : state) {
    auto packed = lzsa_bench_pack(format, input, level);
    if (!packed)
      state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_LzsaDepack(benchmark::State &state) {
  const ByteVec input =
      vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const int format = static_cast<int>(state.range(1));
  auto packed = input.empty()
                    ? ByteVec{}
                    : lzsa_bench_pack(format, input, 9).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = format == 1 ? vq::pack::depack_lzsa1_data(packed)
                           : vq::pack::depack_lzsa2_data(packed);
    if (!out)
      state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; formats 1 and 2;
// levels 5 (4 chain steps) and 9 (32).
BENCHMARK(BM_LzsaPack)->ArgsProduct({{0, 1, 2}, {1, 2}, {5, 9}});
BENCHMARK(BM_LzsaDepack)->ArgsProduct({{0, 1, 2}, {1, 2}});

} // namespace

BENCHMARK_MAIN();
