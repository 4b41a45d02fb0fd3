// The packers whose default level is held to at least 1 MB/s on 78 KiB
// (79,872 bytes) of the corpus text, each through the registry as a user
// packs with no options: the family's default version, its own defaults
// for every option.
#include <benchmark/benchmark.h>

#include <array>
#include <span>
#include <string_view>

#include "vq/pack/option_parser.hpp"
#include "vq/pack/registry.hpp"
#include "pack_inputs.hpp"

namespace {

constexpr std::array<std::string_view, 8> kFamilies = {"aplib",   "brieflz", "delta", "doynamite",
                                                       "exomizer", "ftlp",    "imploder", "pampuk"};

// Argument: the family's place in the list above.
void BM_DefaultLevelPack(benchmark::State& state) {
  const std::string_view family = kFamilies[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(family));
  const auto input = vq_bench::pack_bench_input(2, 79872);
  if (input.size() != 79872) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto settings = vq::pack::parse_options_for_format(family, std::span<const std::string_view>{});
  if (!settings) {
    state.SkipWithError("the defaults do not parse");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::pack_with_format(family, input, *settings);
    if (!out) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK(BM_DefaultLevelPack)->DenseRange(0, kFamilies.size() - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
