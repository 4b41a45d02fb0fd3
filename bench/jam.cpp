// JAM Packer: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text, for each method's member, for the optimal V2 member, for the
// 3.0 program (whose producer packs the whole input behind the LZH loader)
// and for JAM 1.0. The LZH coder walks match trees and an adaptive tree;
// LZW, V2, ICE and 1.0 their own searches; the decoders read the members
// from their ends down.
#include <benchmark/benchmark.h>

#include <vector>

#include "vq/pack/packers/jam.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;
using vq::pack::JamMethod;

constexpr JamMethod kMethods[] = {JamMethod::Lzh, JamMethod::Lzw, JamMethod::V2, JamMethod::Ice};

void BM_JamPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const JamMethod method = kMethods[state.range(1)];
  for (auto _ : state) {
    auto packed = vq::pack::pack_jam_method(input, method, false, std::nullopt);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_JamDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const JamMethod method = kMethods[state.range(1)];
  auto packed =
      input.empty() ? ByteVec{} : vq::pack::pack_jam_method(input, method, false, std::nullopt).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_jam_container(packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The 3.0 program of the input (packed as data: the inputs are no GEMDOS
// programs), and its unpacking through the program probe.
void BM_JamProgram(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const vq::pack::JamV30Options options{vq::pack::PackMode::prg, true, true, JamMethod::Lzh};
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const bool depack = state.range(1) == 1;
  auto program = vq::pack::pack_jam_prg_v30(input, options).value_or(ByteVec{});
  if (program.empty()) {
    state.SkipWithError("the program does not shrink");
    return;
  }
  for (auto _ : state) {
    if (depack) {
      auto out = vq::pack::depack_jam_prg_v30(program, false, 0);
      if (!out) state.SkipWithError("depack failed");
      benchmark::DoNotOptimize(out);
    } else {
      auto packed = vq::pack::pack_jam_prg_v30(input, options);
      if (!packed) state.SkipWithError("pack failed");
      benchmark::DoNotOptimize(packed);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The optimal V2 member over the shared parse engine. Random bytes leave
// literal runs longer than the format counts: that pack fails.
void BM_JamV2OptimalPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_jam_v2_optimal(input, vq::pack::kJamV2SearchLimit);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// JAM 1.0's stream: the skip-ahead search over a 4096-byte window, the
// words read from the end.
void BM_Jam10(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const bool depack = state.range(1) == 1;
  const ByteVec packed = vq::pack::pack_jam_v10(input).value_or(ByteVec{});
  for (auto _ : state) {
    auto out = depack ? vq::pack::depack_jam_v10(packed) : vq::pack::pack_jam_v10(input);
    if (!out) state.SkipWithError(depack ? "depack failed" : "pack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; methods Lzh, Lzw,
// V2, Ice.
BENCHMARK(BM_JamPack)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}});
BENCHMARK(BM_JamDepack)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}});
// Zeros and the text shrink; random bytes do not.
BENCHMARK(BM_JamProgram)->ArgsProduct({{0, 2}, {0, 1}});
BENCHMARK(BM_JamV2OptimalPack)->Arg(0)->Arg(2);
// Pack (0) and depack (1).
BENCHMARK(BM_Jam10)->ArgsProduct({{0, 1, 2}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
