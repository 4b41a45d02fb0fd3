// Decoding throughput: a real ROM image decoded linearly, one instruction
// after another, as the listing's text walk does. Reports instructions per
// second for several processor models.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vq/m68k/decode.hpp"

namespace {

using vq::m68k::CpuModel;
using vq::m68k::FpuKind;

const std::vector<std::uint8_t>& rom() {
  static const std::vector<std::uint8_t> data = [] {
    std::ifstream in(std::string(VQ_CORPUS_DIR) + "/emutos/etos192uk.img", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return data;
}

void BM_DecodeLinear(benchmark::State& state) {
  const auto& bytes = rom();
  if (bytes.size() < 2) {
    state.SkipWithError("corpus file emutos/etos192uk.img is missing");
    return;
  }
  const auto model = static_cast<CpuModel>(state.range(0));
  const std::span<const std::uint8_t> all(bytes);
  std::int64_t count = 0;
  for (auto _ : state) {
    std::size_t off = 0;
    while (off + 1 < all.size()) {
      const auto rec = vq::m68k::decode_instruction(all.subspan(off), all.size() - off,
                                                    0xFC0000 + static_cast<std::uint32_t>(off), model,
                                                    FpuKind::M68882);
      benchmark::DoNotOptimize(rec);
      // `length` counts what the encoding needs; never step past the input.
      const std::size_t left = all.size() - off;
      off += rec.length < 2 ? 2 : (rec.length > left ? left : rec.length);
      ++count;
    }
  }
  state.SetItemsProcessed(count);
  state.counters["insn/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK(BM_DecodeLinear)
    ->ArgName("model")
    ->Arg(static_cast<int>(CpuModel::M68000))
    ->Arg(static_cast<int>(CpuModel::M68030))
    ->Arg(static_cast<int>(CpuModel::ColdFire))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
