// Compress: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text at the widest codes. Packing is one hash probe a byte;
// depacking writes each code's string straight into place.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "vq/pack/packers/compress.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_CompressPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_compress(input, 16);
    if (!packed) {
      state.SkipWithError(packed.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_CompressDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_compress(input, 16).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_compress(packed, std::nullopt, false);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_CompressPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_CompressDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
