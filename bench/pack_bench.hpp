// The two timings most packer benchmarks make of one codec, over the inputs
// of `pack_bench_input` (its kind is the benchmark's first argument): the
// packer on the input, and the depacker on what the packer made of it, once
// that has been seen to decode to the input. Bytes processed count the
// unpacked input either way, so pack and depack figures compare.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "pack_inputs.hpp"

namespace vq_bench {

// `pack(input)` answers an expected byte vector.
template <typename Pack>
void time_pack(benchmark::State& state, const Pack& pack) {
  const std::vector<std::uint8_t> input = pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto out = pack(std::span<const std::uint8_t>(input));
    if (!out) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// `depack(packed)` answers an expected byte vector.
template <typename Pack, typename Depack>
void time_depack(benchmark::State& state, const Pack& pack, const Depack& depack) {
  const std::vector<std::uint8_t> input = pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const auto packed = pack(std::span<const std::uint8_t>(input));
  auto check = packed ? depack(std::span<const std::uint8_t>(*packed)) : packed;
  if (!check || *check != input) {
    state.SkipWithError("the container does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = depack(std::span<const std::uint8_t>(*packed));
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

}  // namespace vq_bench
