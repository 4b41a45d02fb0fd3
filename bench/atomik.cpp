// Atomik: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text for the "ATOM" container of 3.3; the same inputs cut to the
// 65,534 bytes that the "ATM5" container of 3.5 packs at most; and the 3.3
// packed program of the corpus text. The 3.3 parse looks
// up byte pairs in an index; the decoders read their codes a bit at a time
// from the stream's end.
#include <benchmark/benchmark.h>

#include <vector>

#include "vq/pack/packers/atomik.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

// 0: "ATOM" 3.3, 1: "ATM5" 3.5, whose position table is 16 bits wide.
ByteVec atomik_bench_input(const benchmark::State& state) {
  return vq_bench::pack_bench_input(static_cast<int>(state.range(0)),
                                    state.range(1) == 0 ? std::size_t{1} << 20 : std::size_t{65534});
}

vq::pack::PackResult<ByteVec> atomik_bench_pack(const ByteVec& input, int format) {
  return format == 0 ? vq::pack::pack_atomik_v33_data(input) : vq::pack::pack_atomik_v35(input, 0, false);
}

void BM_AtomikPack(benchmark::State& state) {
  const ByteVec input = atomik_bench_input(state);
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = atomik_bench_pack(input, static_cast<int>(state.range(1)));
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_AtomikDepack(benchmark::State& state) {
  const ByteVec input = atomik_bench_input(state);
  const int format = static_cast<int>(state.range(1));
  auto packed = input.empty() ? ByteVec{} : atomik_bench_pack(input, format).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = format == 0 ? vq::pack::depack_atomik_v33(packed) : vq::pack::depack_atomik_v35(packed);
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

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; formats as above.
BENCHMARK(BM_AtomikPack)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({0, 1})->Args({1, 1})->Args({2, 1});
BENCHMARK(BM_AtomikDepack)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({0, 1})->Args({1, 1})->Args({2, 1});
BENCHMARK(BM_AtomikProgramRoundTrip);

}  // namespace

BENCHMARK_MAIN();
