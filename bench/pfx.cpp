// PFX: pack and depack of 1 MiB of zeros, of random bytes and of the corpus
// text as the 2.1 data member. The encoder walks hash chains over the
// 4096-byte ring; the decoder copies a byte at a time through the ring.
#include <benchmark/benchmark.h>

#include <vector>

#include "vq/pack/packers/pfx.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_PfxPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_pfx_data(input);
    if (!packed) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_PfxDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto member = input.empty() ? ByteVec{} : vq::pack::pack_pfx_data(input).value_or(ByteVec{});
  auto header = vq::pack::parse_pfx_header(member);
  if (!header) {
    state.SkipWithError("nothing to depack");
    return;
  }
  const vq::pack::ByteSpan stream = vq::pack::ByteSpan(member).subspan(header->data_offset);
  for (auto _ : state) {
    auto out = vq::pack::depack_pfx(stream, header->packed_len, header->unpacked_len);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_PfxPack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_PfxDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
