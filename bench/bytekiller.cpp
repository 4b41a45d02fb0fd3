// Bytekiller: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text, for the 2.0/3.0 longword container and for the 2.0r (JPM)
// container at its widest search ("max", 8,192 bytes). The 2.0/3.0 packer
// walks hash chains over 4,095 bytes; the 2.0r search is the direct scan
// its format fixes, bounded by the window.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pack_bench.hpp"
#include "vq/pack/packers/bytekiller.hpp"

namespace {

// The argument is the input: 0 zeros, 1 random bytes, 2 the corpus text.
void BM_BytekillerPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_bytekiller(in); });
}

void BM_BytekillerDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_bytekiller(in); },
      [](auto packed) { return vq::pack::depack_bytekiller_v30(packed); });
}

void BM_BytekillerJpmPack(benchmark::State& state) {
  vq_bench::time_pack(state,
                      [](auto in) { return vq::pack::pack_bytekiller_v20r(in, vq::pack::BytekillerCompression::max); });
}

void BM_BytekillerJpmDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_bytekiller_v20r(in, vq::pack::BytekillerCompression::max); },
      [](auto packed) { return vq::pack::depack_bytekiller_v20r(packed, std::nullopt); });
}

BENCHMARK(BM_BytekillerPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytekillerDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytekillerJpmPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytekillerJpmDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
