// 4-Packer: pack and depack of 1 MiB of zeros, of random bytes and of the
// corpus text, for the container encoder and for the relocating layout's
// body encoder. Both walk chains of earlier positions in a 1,024-byte
// window: three-byte chains for the container, one-byte chains (ended at
// the first candidate that cannot win) for the body.
#include <benchmark/benchmark.h>

#include "pack_bench.hpp"
#include "vq/pack/packers/fourpak.hpp"

namespace {

// The argument is the input: 0 zeros, 1 random bytes, 2 the corpus text.
void BM_FourpakPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_fourpak(in); });
}

void BM_FourpakDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [](auto in) { return vq::pack::pack_fourpak(in); },
      [](auto packed) { return vq::pack::depack_fourpak(packed, std::nullopt); });
}

void BM_FourpakBody(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) {
    auto body = vq::pack::encode_fourpak_body(in);
    return std::optional<vq::pack::ByteVec>(std::move(body.stream));
  });
}

BENCHMARK(BM_FourpakPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourpakDepack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourpakBody)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
