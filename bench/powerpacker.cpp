// PowerPacker: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The packer's parse walks hash chains over a window of up to
// 2^(widest table entry) bytes; the decoder reads its codes a bit at a time.
#include <benchmark/benchmark.h>

#include <vector>

#include "vq/pack/packers/powerpacker.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;
using vq::pack::PowerPackerTable;

// 0: the default table; 1: 24-bit offsets in class 3, a window over the
// whole input.
PowerPackerTable pp_bench_table(int kind) {
  return kind == 0 ? PowerPackerTable{9, 10, 11, 12} : PowerPackerTable{9, 12, 16, 24};
}

void BM_PowerPackerPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const PowerPackerTable table = pp_bench_table(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto packed = vq::pack::pack_powerpacker(input, table);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_PowerPackerDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_powerpacker(input, pp_bench_table(0)).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_powerpacker(packed, std::nullopt);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; tables as above.
BENCHMARK(BM_PowerPackerPack)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({0, 1})->Args({1, 1})->Args({2, 1});
BENCHMARK(BM_PowerPackerDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
