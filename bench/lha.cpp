// LHA: pack (-lh1- and -lh5- members) and depack of 1 MiB of zeros, of
// random bytes and of the corpus text: the 256 first-byte trees of -lh1-,
// the trie and block coder of -lh5-, and the archive reader's decoders.
#include <benchmark/benchmark.h>

#include <vector>

#include "pack_inputs.hpp"
#include "vq/pack/packers/lha/lha.hpp"

namespace {

using vq::pack::ByteVec;

vq::pack::LhaOptions lha_bench_options(int method) { return {method == 1 ? "-lh1-" : "-lh5-", "BENCH.DAT"}; }

constexpr std::uint8_t kLhaBenchExtension[] = {0x20, 0x00, 0x00};

void BM_LhaPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto options = lha_bench_options(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto packed = vq::pack::pack_lha(input, options, kLhaBenchExtension);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_LhaDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const auto options = lha_bench_options(static_cast<int>(state.range(1)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_lha(input, options, kLhaBenchExtension).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_lha(packed, vq::pack::kLhaDefaultLimit);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// First argument 0: zeros, 1: random bytes, 2: the corpus text; second the
// method, 1 for -lh1- and 5 for -lh5-.
BENCHMARK(BM_LhaPack)->ArgsProduct({{0, 1, 2}, {1, 5}});
BENCHMARK(BM_LhaDepack)->ArgsProduct({{0, 1, 2}, {1, 5}});

}  // namespace

BENCHMARK_MAIN();
