// LSD backward LZ77: pack and depack of 1 MiB of zeros, of random bytes and
// of the corpus text, with the "END!" magic and the 4096-byte window; and
// the same inputs as the TEXT of a GEMDOS program, packed behind the LSD 1.2
// and the JEK 2.3 loaders and unpacked again (the stub match and the
// relocation check on top of the codec).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>
#include <vector>

#include "pack_bench.hpp"
#include "pack_inputs.hpp"
#include "vq/pack/packers/jek.hpp"
#include "vq/pack/packers/lsd.hpp"

namespace {

using vq::pack::ByteVec;

void BM_LsdPack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  for (auto _ : state) {
    auto packed = vq::pack::pack_lsd_end(input);
    if (!packed) {
      state.SkipWithError(packed.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_LsdDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_lsd_end(input).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_lsd_end(packed);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The input as the TEXT of a program without relocations.
ByteVec as_program(std::span<const std::uint8_t> text) {
  // Made whole at its final size and filled in: GCC 12 at -O3 reads the
  // header-then-insert form as a copy past the 28-byte header
  // (-Warray-bounds).
  ByteVec p(28 + text.size() + 4, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  const auto len = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) p[2 + i] = static_cast<std::uint8_t>(len >> (24 - 8 * i));
  std::copy(text.begin(), text.end(), p.begin() + 28);
  return p;
}

const vq::pack::JekOptions kJekPrg{vq::pack::PackMode::prg, vq::pack::LoaderFlavour::corrected};

// The bytes processed count the input, not its 32-byte program frame.
void BM_LsdPrgPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_lsd_prg(as_program(in)); });
}

void BM_LsdPrgDepack(benchmark::State& state) {
  const auto pack = [](auto in) { return vq::pack::pack_lsd_prg(as_program(in)); };
  // The check compares with the input, so the frame comes off again.
  const auto depack = [](auto packed) {
    auto out = vq::pack::depack_lsd_prg(packed);
    if (out) *out = ByteVec(out->begin() + 28, out->end() - 4);
    return out;
  };
  vq_bench::time_depack(state, pack, depack);
}

void BM_JekPrgPack(benchmark::State& state) {
  vq_bench::time_pack(state, [](auto in) { return vq::pack::pack_jek_prg(as_program(in), kJekPrg, "2_3"); });
}

void BM_JekPrgDepack(benchmark::State& state) {
  const auto pack = [](auto in) { return vq::pack::pack_jek_prg(as_program(in), kJekPrg, "2_3"); };
  const auto depack = [](auto packed) {
    auto out = vq::pack::depack_jek_prg(packed);
    if (out) *out = ByteVec(out->begin() + 28, out->end() - 4);
    return out;
  };
  vq_bench::time_depack(state, pack, depack);
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_LsdPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsdDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsdPrgPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsdPrgDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JekPrgPack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JekPrgDepack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
