// Branch Always Packer: pack and depack of 1 MiB of zeros, of random bytes
// and of the corpus text. Packing counts the words, sorts the distinct ones
// and codes each word once (1 MiB of random bytes escapes more words than
// the literal table's 16-bit count holds, and says so, so neither of its
// runs has anything to time); depacking reads one code per word.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "vq/pack/packers/segment_packers.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_BapackPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_bapack(input);
    if (!packed) {
      state.SkipWithError(packed.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_BapackDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_bapack(input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_bapack(packed);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_BapackPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_BapackDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
