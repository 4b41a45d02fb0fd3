// L-Packer: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text, at levels 1 and 6 (6 to 9 search alike). The packer walks
// chains of equal two-byte prefixes; the inflater walks each Huffman code
// one bit at a time.
#include "vq/pack/packers/lpacker.hpp"

#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_LpackerPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto level = static_cast<std::uint8_t>(state.range(1));
  for (auto _ : state) {
    auto packed = vq::pack::pack_lpacker(input, level);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_LpackerDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_lpacker(input, 6).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_lpacker_container(packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_LpackerPack)->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({0, 6})->Args({1, 6})->Args({2, 6});
BENCHMARK(BM_LpackerDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
