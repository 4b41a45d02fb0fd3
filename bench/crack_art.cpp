// Crack Art: decoding a picture into its 32000-byte screen, column by
// column: one fill token, a screen of random literals (the escape doubled
// where it occurs) and a screen of random short runs; packing a screen of
// zeros, of random bytes and the corpus picture, each with all nine steps.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "vq/pack/packers/crack_art.hpp"

namespace {

using vq::pack::ByteVec;

constexpr std::uint8_t kBenchEsc = 0xCA;

ByteVec crack_art_bench_file(int kind) {
  // Resolution 0: "CA", 1, 0, a palette of 32 bytes, escape, default and
  // stride 160.
  ByteVec f(40, 0x07);
  f[0] = 'C';
  f[1] = 'A';
  f[2] = 1;
  f[3] = 0;
  f[36] = kBenchEsc;
  f[37] = 0;
  f[38] = 0;
  f[39] = 160;
  std::mt19937 rng(1);
  if (kind == 0) {
    for (const std::uint8_t b : {kBenchEsc, std::uint8_t{2}, std::uint8_t{0}}) f.push_back(b);
  } else if (kind == 1) {
    for (int i = 0; i < 32000; ++i) {
      const auto b = static_cast<std::uint8_t>(rng());
      f.push_back(b);
      if (b == kBenchEsc) f.push_back(b);
    }
  } else {
    for (std::uint64_t written = 0; written < 32000;) {
      const auto count = static_cast<std::uint8_t>(3 + rng() % 30);
      f.push_back(kBenchEsc);
      f.push_back(count);
      f.push_back(static_cast<std::uint8_t>(rng()));
      written += count + 1u;
    }
  }
  return f;
}

void BM_CrackArtDepack(benchmark::State& state) {
  const ByteVec file = crack_art_bench_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto screen = vq::pack::depack_crack_art(file);
    if (!screen) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(screen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 32000));
}

// 0: zeros, 1: random bytes, 2: the screen of the corpus picture (a
// NEOchrome file: 128 header bytes, then the screen); empty when the corpus
// is missing.
ByteVec crack_art_bench_screen(int kind) {
  if (kind == 0) return ByteVec(32000, 0);
  if (kind == 1) {
    std::mt19937 rng(2);
    ByteVec r(32000);
    for (auto& b : r) b = static_cast<std::uint8_t>(rng());
    return r;
  }
  std::ifstream in(std::filesystem::path(VQ_CORPUS_DIR) / "packed" / "test_neo.raw", std::ios::binary);
  ByteVec neo(std::istreambuf_iterator<char>(in), {});
  if (neo.size() != 32128) return {};
  return ByteVec(neo.begin() + 128, neo.end());
}

void BM_CrackArtPack(benchmark::State& state) {
  const ByteVec screen = crack_art_bench_screen(static_cast<int>(state.range(0)));
  if (screen.empty()) {
    state.SkipWithError("corpus picture missing");
    return;
  }
  for (auto _ : state) {
    auto file = vq::pack::pack_crack_art(screen);
    if (!file) {
      state.SkipWithError(file.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 32000));
}

// 0: one fill token, 1: literals, 2: short runs.
BENCHMARK(BM_CrackArtDepack)->Arg(0)->Arg(1)->Arg(2);
// 0: zeros, 1: random bytes, 2: the corpus picture.
BENCHMARK(BM_CrackArtPack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
