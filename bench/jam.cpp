// JAM Packer: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text, for each method's member and for the 3.0 program (whose
// producer packs the whole input behind the LZH loader). The LZH coder
// walks match trees and an adaptive tree; LZW, V2 and ICE their own
// searches; the decoders read the members from their ends down.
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

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; methods Lzh, Lzw,
// V2, Ice.
BENCHMARK(BM_JamPack)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}});
BENCHMARK(BM_JamDepack)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}});
// Zeros and the text shrink; random bytes do not.
BENCHMARK(BM_JamProgram)->ArgsProduct({{0, 2}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
