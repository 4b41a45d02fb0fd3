// Atomik: pack and depack of zeros, random bytes and the corpus text. 3.1
// and 3.3 (greedy, and 3.3's optimal parse) take 1 MiB in the "ATOM"
// container; 3.5 (greedy and optimal) takes the 65,534 bytes one "ATM5"
// container holds. The greedy parses walk one byte-pair index nearest
// first; the optimal ones weigh every cost class of the pair chains. Last,
// the corpus text as a program packed behind the plain 3.3 loader and
// unpacked again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "pack_bench.hpp"
#include "pack_inputs.hpp"
#include "vq/pack/packers/atomik.hpp"

namespace {

using vq::pack::ByteSpan;
using vq::pack::ByteVec;

// The second argument: 0 3.1, 1 3.3 greedy, 2 3.3 optimal.
auto atom_packer(const benchmark::State& state) {
  const auto kind = state.range(1);
  return [kind](ByteSpan in) {
    return kind == 0 ? vq::pack::pack_atomik_v31_data(in)
                     : kind == 1 ? vq::pack::pack_atomik_v33_data(in) : vq::pack::pack_atomik_v33_optimal(in);
  };
}

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the packer.
void BM_AtomikAtomPack(benchmark::State& state) { vq_bench::time_pack(state, atom_packer(state)); }

void BM_AtomikAtomDepack(benchmark::State& state) {
  const bool v31 = state.range(1) == 0;
  vq_bench::time_depack(state, atom_packer(state), [v31](ByteSpan packed) {
    return v31 ? vq::pack::depack_atomik_v31(packed) : vq::pack::depack_atomik_v33(packed);
  });
}

constexpr std::size_t kAtm5Most = 65534;

// Arguments: the input, the parse (0 greedy, 1 optimal).
void BM_AtomikAtm5Pack(benchmark::State& state) {
  const std::vector<std::uint8_t> input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)), kAtm5Most);
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const bool optimal = state.range(1) != 0;
  for (auto _ : state) {
    auto out = vq::pack::pack_atomik_v35(input, 0, optimal);
    if (!out) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_AtomikAtm5Depack(benchmark::State& state) {
  const std::vector<std::uint8_t> input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)), kAtm5Most);
  const auto packed = vq::pack::pack_atomik_v35(input, 0, state.range(1) != 0);
  const auto check = packed ? vq::pack::depack_atomik_v35(*packed) : packed;
  if (input.empty() || !check || *check != input) {
    state.SkipWithError("the container does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_atomik_v35(*packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The corpus text behind a program header, packed behind the plain 3.3
// loader and unpacked again.
void BM_AtomikProgramRoundTrip(benchmark::State& state) {
  ByteVec program = vq_bench::pack_bench_input(2);
  if (program.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  ByteVec header(28, 0);
  header[0] = 0x60;
  header[1] = 0x1A;
  program.insert(program.begin(), header.begin(), header.end());
  for (auto _ : state) {
    auto packed = vq::pack::pack_atomik_prg_v33(program);
    if (!packed) {
      state.SkipWithError("pack failed");
      break;
    }
    auto out = vq::pack::depack_atomik_prg_v33(*packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * program.size()));
}

BENCHMARK(BM_AtomikAtomPack)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomikAtomDepack)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomikAtm5Pack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomikAtm5Depack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomikProgramRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
