// The optimal-parse engine on 1 MiB of zeros, of random bytes and of the
// corpus text repeated: each model must stay linear in its input (bounded
// chain walks, a constant-time range minimum), zeros and noise included.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "optimal/engine.hpp"
#include "optimal/match_support.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kSize = 1 << 20;

Bytes bench_input(int kind) {
  Bytes out;
  if (kind == 0) return Bytes(kSize, 0);
  if (kind == 1) {
    std::mt19937 rng(1);
    out.resize(kSize);
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
  }
  std::ifstream f(std::string(VQ_CORPUS_DIR) + "/packed/test_C1.raw", std::ios::binary);
  const Bytes text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (text.empty()) return out;
  while (out.size() < kSize) out.insert(out.end(), text.begin(), text.end());
  out.resize(kSize);
  return out;
}

const char* kKinds[] = {"zeros", "random", "test_C1.raw"};

template <class Parse>
void run_parse(benchmark::State& state, Parse&& parse) {
  const Bytes data = bench_input(static_cast<int>(state.range(0)));
  if (data.empty()) {
    state.SkipWithError("corpus file missing");
    return;
  }
  state.SetLabel(kKinds[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(parse(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}

void BM_OptimalParseDbugV20(benchmark::State& state) {
  run_parse(state, [](const Bytes& d) { return vq::pack::optimal_parse_dbug_v20(d, vq::pack::build_earlier_pair_chains(d)); });
}
// Every length of D-Bug 1.0 costs a bit more than the one before, so each
// is a cost class of its own: runs show whether nearer sources spare the
// farther ones.
void BM_OptimalParseDbugV10(benchmark::State& state) {
  run_parse(state, [](const Bytes& d) { return vq::pack::optimal_parse_dbug_v10(d, vq::pack::build_earlier_pair_chains(d)); });
}
void BM_OptimalParseSentry(benchmark::State& state) {
  run_parse(state, [](const Bytes& d) { return vq::pack::optimal_parse_sentry(d, vq::pack::build_pair_chains(d)); });
}
void BM_OptimalParseAutomation(benchmark::State& state) {
  run_parse(state, [](const Bytes& d) {
    return vq::pack::optimal_parse_automation_v251(d, vq::pack::build_pair_chains(d), 4384, 4384);
  });
}
void BM_OptimalParsePompey(benchmark::State& state) {
  run_parse(state, [](const Bytes& d) { return vq::pack::optimal_parse_pompey(d, vq::pack::build_earlier_pair_chains(d)); });
}
void BM_OptimalParseFire(benchmark::State& state) {
  run_parse(state, [](const Bytes& d) { return vq::pack::optimal_parse_fire(d, vq::pack::build_pair_chains(d), 4096); });
}
void BM_OptimalParseIce240(benchmark::State& state) {
  run_parse(state, [](const Bytes& d) { return vq::pack::optimal_parse_ice_v240(d, vq::pack::build_pair_chains(d), 8499); });
}

}  // namespace

BENCHMARK(BM_OptimalParseDbugV20)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimalParseDbugV10)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimalParseSentry)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimalParseAutomation)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimalParsePompey)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimalParseFire)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimalParseIce240)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
