// PUcrunch: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The parse offers each match length once per position, from
// the nearest chain candidate that reaches it (16 candidates at level 5), a
// whole gamma class of 16 lengths or more as one sliding-window entry (the
// case of zeros), and each run length from the cheapest source of its cost
// class, kept by one queue per class; the decoder interleaves bit bytes
// with literals.
#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/short_header_families.hpp"

namespace {

using vq::pack::ByteVec;

void BM_PucrunchPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const vq::pack::PucrunchOptions options{vq::pack::PackMode::data, 5, state.range(1) != 0};
  for (auto _ : state) {
    auto packed = vq::pack::pack_pucrunch(input, options);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_PucrunchDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_pucrunch(input, {}).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_pucrunch(packed);
    if (!out || out->size() != input.size()) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; runs 1: on, 0: off.
BENCHMARK(BM_PucrunchPack)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PucrunchDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
