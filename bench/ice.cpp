// Pack-Ice: the 2.40, 2.11 and 1.13 data packers and their depacks on 1 MiB
// of zeros, of random bytes and of the corpus text; and the program packers
// of the same streams (each with the loader repair after it) on the zeros
// and the text made the TEXT of a GEMDOS program with an empty relocation
// table (random bytes would not make a smaller program, which the packers
// refuse).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "pack_bench.hpp"
#include "vq/pack/packers/ice.hpp"

namespace {

std::vector<std::uint8_t> as_program(std::span<const std::uint8_t> text) {
  std::vector<std::uint8_t> out(28, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), 4, 0);
  return out;
}

// The second argument: 0 the 2.40 program, 1 the early one, 2 the 1.13 one.
vq::pack::PackResult<vq::pack::ByteVec> pack_program(std::span<const std::uint8_t> in, std::int64_t kind) {
  const auto program = as_program(in);
  if (kind == 1) return vq::pack::ice_prg_repair(vq::pack::pack_ice_prg_v211(program, true), "2_11", false);
  if (kind == 2) return vq::pack::ice_prg_repair(vq::pack::pack_ice_prg_v113(program, true), "1_13", false);
  return vq::pack::ice_prg_repair(
      vq::pack::pack_ice_prg_v240(program, true, vq::pack::IcePrgLoader::v240, vq::pack::kIceMagic), "2_40", false);
}

// The program's text back out of what its version unpacks.
vq::pack::PackResult<vq::pack::ByteVec> depack_program(std::span<const std::uint8_t> packed, std::int64_t kind) {
  auto out = kind == 1 ? vq::pack::depack_ice_v211(packed)
                       : kind == 2 ? vq::pack::depack_ice_v113(packed) : vq::pack::depack_ice_v240(packed);
  if (out && out->size() >= 32) out = vq::pack::ByteVec(out->begin() + 28, out->end() - 4);
  return out;
}

// The second argument: 0 the 2.40 container, 1 the 2.11 one, 2 the 1.13
// stream, 3 the 2.40 container of the least-bit parse.
vq::pack::PackResult<vq::pack::ByteVec> pack_data(std::span<const std::uint8_t> in, std::int64_t kind) {
  if (kind == 1) return vq::pack::pack_ice_v211(in, 0);
  if (kind == 2) return vq::pack::pack_ice_v113(in, false);
  if (kind == 3) return vq::pack::pack_ice_v240_optimal(in);
  return vq::pack::pack_ice_v240_data(in, false, 0, 0);
}

vq::pack::PackResult<vq::pack::ByteVec> depack_data(std::span<const std::uint8_t> packed, std::int64_t kind) {
  if (kind == 1) return vq::pack::depack_ice_v211(packed);
  if (kind == 2) return vq::pack::depack_ice_v113(packed);
  return vq::pack::depack_ice_v240_data(packed);
}

void BM_IceDataPack(benchmark::State& state) {
  vq_bench::time_pack(state, [&](auto in) { return pack_data(in, state.range(1)); });
}

void BM_IceDataDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [&](auto in) { return pack_data(in, state.range(1)); },
      [&](auto packed) { return depack_data(packed, state.range(1)); });
}

void BM_IceProgramPack(benchmark::State& state) {
  vq_bench::time_pack(state, [&](auto in) { return pack_program(in, state.range(1)); });
}

void BM_IceProgramDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [&](auto in) { return pack_program(in, state.range(1)); },
      [&](auto packed) { return depack_program(packed, state.range(1)); });
}

BENCHMARK(BM_IceDataPack)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IceDataDepack)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IceProgramPack)->ArgsProduct({{0, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IceProgramDepack)->ArgsProduct({{0, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
