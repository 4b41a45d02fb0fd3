// Pack 2.0: pack and depack of 1 MiB of zeros, of random bytes and of the corpus
// text. One Huffman code of the byte counts, its lengths limited to 24 bits; the decoder walks the code tree bit by bit.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>

#include "pack_bench.hpp"
#include "vq/pack/packers/pack2.hpp"

namespace {

// Inputs 0: zeros, 1: random bytes, 2: the corpus text.
void BM_Pack2Pack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_pack2(in); });
}

void BM_Pack2Depack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_pack2(in); }, [](auto packed) { return vq::pack::depack_pack2(packed, std::nullopt); });
}

BENCHMARK(BM_Pack2Pack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack2Depack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
