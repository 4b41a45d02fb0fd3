// LZ4: pack at both levels and depack of zeros, random bytes and the corpus
// text. The greedy parse probes one hash slot per literal byte; the optimal
// parse walks up to 32 chain candidates per position and is timed on its
// largest accepted input (64 KiB), where it refuses anything longer.
// BM_Lz4DepackToolBlock decodes the block that `lz4 -1` makes of the same
// input, so that the decoder is timed on the stream `lz4 -b1` decodes (the
// tool's parse makes fewer, longer sequences than ours).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "vq/pack/packers/short_header_families.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;
using vq::pack::Lz4Options;
using vq::pack::PackMode;

// Level 1 or 9; the optimal parse gets the first 64 KiB of each input.
ByteVec lz4_bench_input(int kind, int level) {
  return level >= 7 ? vq_bench::pack_bench_input(kind, vq::pack::kLz4OptimalMaxInput)
                    : vq_bench::pack_bench_input(kind);
}

void BM_Lz4Pack(benchmark::State& state) {
  const int level = static_cast<int>(state.range(1));
  const ByteVec input = lz4_bench_input(static_cast<int>(state.range(0)), level);
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const Lz4Options options{PackMode::data, static_cast<std::uint8_t>(level)};
  std::size_t packed_size = 0;
  for (auto _ : state) {
    auto packed = vq::pack::pack_lz4(input, options);
    if (!packed) state.SkipWithError("pack failed");
    packed_size = packed ? packed->size() : 0;
    benchmark::DoNotOptimize(packed);
  }
  // The size beside the speed: a faster parse that packs worse shows here.
  state.counters["packed"] = static_cast<double>(packed_size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Times the depack of `packed`, counting the `unpacked` bytes it gives.
void time_lz4_depack(benchmark::State& state, const ByteVec& packed, std::size_t unpacked) {
  for (auto _ : state) {
    auto out = vq::pack::depack_lz4(packed, 0x4000000);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * unpacked));
}

void BM_Lz4Depack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const Lz4Options greedy{PackMode::data, 1};
  auto packed = input.empty() ? ByteVec{} : vq::pack::pack_lz4(input, greedy).value_or(ByteVec{});
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  time_lz4_depack(state, packed, input.size());
}

// The sequences of the first block of `lz4 -1` run on `input` (4 MiB
// blocks, so 1 MiB is one block), in our container; empty when the tool is
// missing or stored the block raw.
ByteVec lz4_tool_container(const ByteVec& input) {
  char path[] = "/tmp/vq-bench-lz4-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  const bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(fd);
  ByteVec frame;
  if (written) {
    const std::string cmd = std::string("lz4 -1 -B7 --no-frame-crc -c '") + path + "' 2>/dev/null";
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
      std::uint8_t buf[65536];
      for (std::size_t got; (got = fread(buf, 1, sizeof buf, pipe)) > 0;) frame.insert(frame.end(), buf, buf + got);
      pclose(pipe);
    }
  }
  std::remove(path);
  // Magic, descriptor without content size, then the block's size word.
  if (frame.size() < 11 || (frame[4] & 0x08) != 0) return {};
  const std::uint32_t size = frame[7] | frame[8] << 8 | frame[9] << 16 | std::uint32_t{frame[10]} << 24;
  if ((size & 0x80000000u) != 0 || 11 + std::uint64_t{size} > frame.size()) return {};
  ByteVec out;
  vq::pack::write_lz4_header(static_cast<std::uint32_t>(input.size()), size, out);
  out.insert(out.end(), frame.begin() + 11, frame.begin() + 11 + size);
  return out;
}

void BM_Lz4DepackToolBlock(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  const ByteVec packed = input.empty() ? ByteVec{} : lz4_tool_container(input);
  if (packed.empty()) {
    state.SkipWithError("no lz4 tool, or it stored the block raw");
    return;
  }
  const auto once = vq::pack::depack_lz4(packed, 0x4000000);
  if (!once || *once != input) {
    state.SkipWithError("the tool's block does not decode to the input");
    return;
  }
  time_lz4_depack(state, packed, input.size());
}

// Inputs 0: zeros, 1: random bytes, 2: the corpus text; levels 1 and 9.
BENCHMARK(BM_Lz4Pack)->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({0, 9})->Args({1, 9})->Args({2, 9});
BENCHMARK(BM_Lz4Depack)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Lz4DepackToolBlock)->Arg(0)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
