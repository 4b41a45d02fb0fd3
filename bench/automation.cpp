// Automation 2.51: pack (greedy and optimal, at F10's window) and depack of
// 1 MiB of zeros, of random bytes and of the corpus text, as an "LSD!"
// container and as a program behind the corrected loader.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pack_bench.hpp"
#include "vq/pack/packers/automation.hpp"

namespace {

using vq::pack::ByteSpan;

// The second argument: 0 the greedy parse, 1 the optimal one.
auto container(const benchmark::State& state, ByteSpan in) {
  const std::uint32_t window = vq::pack::automation_level_window(10);
  return state.range(1) == 0 ? vq::pack::pack_automation_v251(in, window)
                             : vq::pack::pack_automation_v251_optimal(in, window);
}

// Arguments: the input (0 zeros, 1 random bytes, 2 the corpus text), the parse.
void BM_AutomationPack(benchmark::State& state) {
  vq_bench::time_pack(state, [&](ByteSpan in) { return container(state, in); });
}

void BM_AutomationDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state, [&](ByteSpan in) { return container(state, in); },
      [](ByteSpan packed) { return vq::pack::depack_automation_v251(packed); });
}

// The member search in front of the decoder: the corrected program of the
// greedy container (its "file" is the input, which needs no header here).
void BM_AutomationProgramDepack(benchmark::State& state) {
  vq_bench::time_depack(
      state,
      [&](ByteSpan in) -> vq::pack::PackResult<vq::pack::ByteVec> {
        auto packed = container(state, in);
        if (!packed) return packed;
        auto stub = vq::pack::build_automation_corrected_stub("2_51");
        if (!stub) return stub;
        vq::pack::ByteVec program = *stub;
        const auto n = static_cast<std::uint32_t>(packed->size());
        for (std::size_t i = 0; i < 4; ++i) {
          program[6 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
        }
        program.insert(program.end(), packed->begin(), packed->end());
        program.insert(program.end(), 4, 0);
        return program;
      },
      [](ByteSpan program) { return vq::pack::depack_automation_v251(program); });
}

BENCHMARK(BM_AutomationPack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomationDepack)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomationProgramDepack)->ArgsProduct({{0, 1, 2}, {0}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
