// LZ4: pack at both levels and depack of zeros, random bytes and the corpus
// text. The greedy parse probes one hash slot per literal byte; the optimal
// parse walks up to 32 chain candidates per position and is timed on its
// largest accepted input (64 KiB), where it refuses anything longer.
#include <benchmark/benchmark.h>

#include <vector>

#include "vq/pack/packers/short_header_families.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;
using vq::pack::Lz4Options;
using vq::pack::PackMode;

// Level 1 or 9; the optimal parse gets the first 64 KiB of each input.
ByteVec lz4_bench_input(int kind, int level) {
  return level >= 7 ? vq_bench::pack_bench_input(kind, vq::pack::kLz4OptimalMaxInput)
                    : vq_bench::pack_bench_input(kind);
}

void BM_Lz4Pack(benchmark::State& state) {
  const int level = static_cast<int>(state.range(1));
  const ByteVec input = lz4_bench_input(static_cast<int>(state.range(0)), level);
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const Lz4Options options{PackMode::data, static_cast<std::uint8_t>(level)};
  std::size_t packed_size = 0;
  for (auto _ : state) {
    auto packed = vq::pack::pack_lz4(input, options);
    if (!packed) state.SkipWithError("pack failed");
    packed_size = packed ? packed->size() : 0;
    benchmark::DoNotOptimize(packed);
  }
  // The size beside the speed: a faster parse that packs worse shows here.
  state.counters["packed"] = static_cast<double>(packed_size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_Lz4Depack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const Lz4Options greedy{PackMode::data, 1};
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_lz4(input, greedy).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_lz4(packed, 0x4000000);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; levels 1 and 9.
BENCHMARK(BM_Lz4Pack)->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({0, 9})->Args({1, 9})->Args({2, 9});
BENCHMARK(BM_Lz4Depack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
