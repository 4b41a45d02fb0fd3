// Absolute Packer: depack of 1 MiB of zeros, of random bytes and of the
// corpus text. The family's packer is not built yet, so the packed inputs
// are written here by a plain run-length pass: runs of three or more as
// repeat tokens, everything else as literal runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "vq/pack/packers/header_frames.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void abspack_bench_put32(ByteVec& out, std::size_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

ByteVec abspack_bench_stream(const ByteVec& in) {
  ByteVec payload;
  std::size_t p = 0;
  std::size_t literal_from = 0;
  const auto flush = [&](std::size_t to) {
    while (literal_from < to) {
      const std::size_t n = std::min<std::size_t>(to - literal_from, 0x7F);
      payload.push_back(static_cast<std::uint8_t>(n));
      payload.insert(payload.end(), in.begin() + static_cast<std::ptrdiff_t>(literal_from),
                     in.begin() + static_cast<std::ptrdiff_t>(literal_from + n));
      literal_from += n;
    }
  };
  while (p < in.size()) {
    std::size_t run = 1;
    while (p + run < in.size() && run < 128 && in[p + run] == in[p]) ++run;
    if (run >= 3) {
      flush(p);
      payload.push_back(static_cast<std::uint8_t>(256 - run));
      payload.push_back(in[p]);
      literal_from = p + run;
    }
    p += run;
  }
  flush(in.size());
  ByteVec out = {'A', 'B', 'S', 'P'};
  abspack_bench_put32(out, in.size());
  abspack_bench_put32(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

void BM_AbspackDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const ByteVec packed = abspack_bench_stream(input);
  auto check = vq::pack::depack_abspack(packed);
  if (!check || *check != input) {
    state.SkipWithError("the packed input does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_abspack(packed);
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_AbspackDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
