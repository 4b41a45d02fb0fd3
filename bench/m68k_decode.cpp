// Decoding throughput: a real ROM image decoded linearly, one instruction
// after another, as the listing's text walk does. Reports instructions per
// second for several processor models (into one record of the loop's, and
// each record returned by value), and, where the Capstone library is
// installed (scripts/install-deps), Capstone's m68k decoder over the same
// bytes in the same way: one instruction at a time, a word that does not
// decode stepped over as a data word.
#include <benchmark/benchmark.h>

#if VQ_HAVE_CAPSTONE
#include <capstone/capstone.h>
#endif

#include <cstdint>
#include <cstdlib>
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

// `by_value`: each record returned by decode_instruction, else decoded into
// one record of the loop's by decode_instruction_into.
void decode_linear(benchmark::State& state, bool by_value) {
  const auto& bytes = rom();
  if (bytes.size() < 2) {
    state.SkipWithError("corpus file emutos/etos192uk.img is missing");
    return;
  }
  const auto model = static_cast<CpuModel>(state.range(0));
  const std::span<const std::uint8_t> all(bytes);
  std::int64_t count = 0;
  vq::m68k::DecodedInstruction into;
  for (auto _ : state) {
    std::size_t off = 0;
    while (off + 1 < all.size()) {
      const std::uint32_t address = 0xFC0000 + static_cast<std::uint32_t>(off);
      std::size_t length = 0;
      if (by_value) {
        const auto rec = vq::m68k::decode_instruction(all.subspan(off), all.size() - off, address, model,
                                                      FpuKind::M68882);
        benchmark::DoNotOptimize(rec);
        length = rec.length;
      } else {
        length = vq::m68k::decode_instruction_into(into, all.subspan(off), address, model, FpuKind::M68882);
        benchmark::DoNotOptimize(into);
      }
      // `length` counts what the encoding needs; never step past the input.
      const std::size_t left = all.size() - off;
      off += length < 2 ? 2 : (length > left ? left : length);
      ++count;
    }
  }
  state.SetItemsProcessed(count);
  state.counters["insn/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
  state.counters["insn/pass"] = static_cast<double>(count) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

void BM_DecodeLinear(benchmark::State& state) { decode_linear(state, false); }
void BM_DecodeLinearByValue(benchmark::State& state) { decode_linear(state, true); }

BENCHMARK(BM_DecodeLinear)
    ->ArgName("model")
    ->Arg(static_cast<int>(CpuModel::M68000))
    ->Arg(static_cast<int>(CpuModel::M68030))
    ->Arg(static_cast<int>(CpuModel::M68040))
    ->Arg(static_cast<int>(CpuModel::ColdFire))
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DecodeLinearByValue)
    ->ArgName("model")
    ->Arg(static_cast<int>(CpuModel::M68000))
    ->Arg(static_cast<int>(CpuModel::M68040))
    ->Unit(benchmark::kMillisecond);

// Capstone's decoder as the yardstick, with the 68000 (0) or 68040 (1) mode
// and its operand details off, as a plain listing needs them. It formats each
// instruction's text as it decodes; this decoder leaves that to the writer.
void BM_CapstoneLinear(benchmark::State& state) {
#if VQ_HAVE_CAPSTONE
  const auto& bytes = rom();
  if (bytes.size() < 2) {
    state.SkipWithError("corpus file emutos/etos192uk.img is missing");
    return;
  }
  const cs_mode mode = state.range(0) == 0 ? CS_MODE_M68K_000 : CS_MODE_M68K_040;
  csh handle = 0;
  if (cs_open(CS_ARCH_M68K, static_cast<cs_mode>(CS_MODE_BIG_ENDIAN | mode), &handle) != CS_ERR_OK) {
    state.SkipWithError("Capstone has no m68k decoder");
    return;
  }
  cs_option(handle, CS_OPT_DETAIL, CS_OPT_OFF);
  cs_insn* insn = cs_malloc(handle);
  std::int64_t count = 0;
  for (auto _ : state) {
    std::size_t off = 0;
    while (off + 1 < bytes.size()) {
      const std::uint8_t* code = bytes.data() + off;
      std::size_t left = bytes.size() - off;
      std::uint64_t address = 0xFC0000 + off;
      if (cs_disasm_iter(handle, &code, &left, &address, insn)) {
        off = bytes.size() - left;
      } else {
        off += 2;
      }
      ++count;
    }
  }
  cs_free(insn, 1);
  cs_close(&handle);
  state.SetItemsProcessed(count);
  state.counters["insn/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
#else
  state.SkipWithError("the Capstone library is not installed (scripts/install-deps)");
#endif
}

BENCHMARK(BM_CapstoneLinear)->ArgName("m68040")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// VQ_DECODE_PASSES=n adds BM_DecodeFixed/model:M, n passes over the image
// and nothing else: under a counter tool (perf stat) the cycles and branch
// misses then divide by a known instruction count, which wall-clock rates
// on a loaded machine cannot give.
int main(int argc, char** argv) {
  if (const char* passes = std::getenv("VQ_DECODE_PASSES")) {
    const long n = std::strtol(passes, nullptr, 10);
    if (n > 0) {
      benchmark::RegisterBenchmark("BM_DecodeFixed", BM_DecodeLinear)
          ->ArgName("model")
          ->Arg(static_cast<int>(CpuModel::M68000))
          ->Arg(static_cast<int>(CpuModel::M68030))
          ->Arg(static_cast<int>(CpuModel::M68040))
          ->Arg(static_cast<int>(CpuModel::ColdFire))
          ->Iterations(n)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
