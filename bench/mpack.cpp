// MegaPacker: pack and depack of 1 MiB of zeros, of random bytes and of the corpus
// text. One Huffman code of the byte counts in 16-bit words; the decoder walks the code tree bit by bit.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>

#include "pack_bench.hpp"
#include "vq/pack/packers/mpack.hpp"

namespace {

// Inputs 0: zeros, 1: random bytes, 2: the corpus text.
void BM_MpackPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_mpack(in); });
}

void BM_MpackDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_mpack(in); }, [](auto packed) { return vq::pack::depack_mpack(packed, std::nullopt); });
}

BENCHMARK(BM_MpackPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpackDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
