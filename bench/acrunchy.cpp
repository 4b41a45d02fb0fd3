// ACRUNCHY: the encoder's three passes over its work arena, on 64 KiB (the
// most the format takes) of zeros, of random bytes and of the corpus text.
// Random bytes and text have too few zero bytes: the first search refuses
// them, so those runs time one whole search and the refusal.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "packers/acrunchy/encoder.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_AcrunchyEncode(benchmark::State& state) {
  // 64 KiB: the most the format takes.
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)), 65536);
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  bool refused = false;
  for (auto _ : state) {
    auto packed = vq::pack::acrunchy_detail::encode_candidate(input);
    refused = !packed;
    benchmark::DoNotOptimize(packed);
  }
  state.SetLabel(refused ? "refused" : "encoded");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_AcrunchyEncode)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
