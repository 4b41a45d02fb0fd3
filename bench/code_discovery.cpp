// Code discovery over a whole real ROM image: both sweeps, the relocation
// pointers, the reachability walk and the pruning, as the core pipeline
// runs them once per pipeline run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "classify/code_discovery.hpp"
#include "input/tos_loader.hpp"

namespace {

// The ROM behind the 28 zero bytes that stand for a raw image's header.
const std::vector<std::uint8_t>& rom_image() {
  static const std::vector<std::uint8_t> data = [] {
    std::ifstream in(std::string(VQ_CORPUS_DIR) + "/emutos/etos192uk.img", std::ios::binary);
    std::vector<std::uint8_t> bytes(28, 0);
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
    return bytes;
  }();
  return data;
}

void BM_DiscoverCodeRom(benchmark::State& state) {
  const auto& bytes = rom_image();
  if (bytes.size() <= 28) {
    state.SkipWithError("corpus file emutos/etos192uk.img is missing");
    return;
  }
  const auto program =
      zuviz::raw_image_program(0xFC0000, static_cast<std::uint32_t>(bytes.size() - 28));
  const bool collect_sites = state.range(0) != 0;
  for (auto _ : state) {
    auto d = zuviz::discover_code(bytes, program, collect_sites, vq::m68k::CpuModel::M68000,
                                  vq::m68k::FpuKind::None, true, {});
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size() - 28));
}

BENCHMARK(BM_DiscoverCodeRom)->ArgName("sites")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
