// aPLib: depack of 1 MiB of zeros, of random bytes and of the corpus text.
// The family's packer is not built yet, so the streams are written here by
// a plain greedy pass over a table of the last place of each three bytes:
// literals and explicit-offset matches, then the end token.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "vq/pack/packers/segment_packers.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

class AplibBenchWriter {
 public:
  ByteVec out;

  void bit(unsigned b) {
    if (left_ == 0) {
      tag_ = out.size();
      out.push_back(0);
      left_ = 8;
    }
    --left_;
    out[tag_] = static_cast<std::uint8_t>(out[tag_] | b << left_);
  }
  void gamma(std::uint64_t v) {
    int top = 63;
    while ((v >> top & 1) == 0) --top;
    for (int i = top - 1; i >= 0; --i) {
      bit(static_cast<unsigned>(v >> i & 1));
      bit(i > 0 ? 1 : 0);
    }
  }

 private:
  std::size_t tag_ = 0;
  unsigned left_ = 0;
};

ByteVec aplib_bench_stream(const ByteVec& in) {
  AplibBenchWriter w;
  if (in.empty()) return w.out;
  w.out.push_back(in[0]);
  std::vector<std::uint32_t> last(1u << 24, 0xFFFFFFFF);
  const auto key = [&in](std::size_t p) {
    return std::uint32_t{in[p]} << 16 | std::uint32_t{in[p + 1]} << 8 | in[p + 2];
  };
  bool after_match = false;
  std::size_t p = 1;
  std::size_t inserted = 0;
  while (p < in.size()) {
    for (; inserted < p && inserted + 3 <= in.size(); ++inserted) {
      last[key(inserted)] = static_cast<std::uint32_t>(inserted);
    }
    std::size_t len = 0;
    std::size_t offset = 0;
    if (p + 3 <= in.size()) {
      const std::uint32_t k = key(p);
      const std::uint32_t from = last[k];
      if (from != 0xFFFFFFFF && p - from < 65536) {
        offset = p - from;
        while (p + len < in.size() && in[from + len] == in[p + len]) ++len;
      }
    }
    const std::size_t adjust = (offset >= 32000) + (offset >= 1280) + (offset < 128 ? 2 : 0);
    if (offset != 0 && len >= adjust + 2 && len >= 4) {
      w.bit(1);
      w.bit(0);
      w.gamma((offset >> 8) + (after_match ? 2 : 3));
      w.out.push_back(static_cast<std::uint8_t>(offset));
      w.gamma(len - adjust);
      after_match = true;
    } else {
      len = 1;
      w.bit(0);
      w.out.push_back(in[p]);
      after_match = false;
    }
    p += len;
  }
  w.bit(1);
  w.bit(1);
  w.bit(0);
  w.out.push_back(0);
  return w.out;
}

void BM_AplibDepack(benchmark::State& state) {
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  const ByteVec stream = aplib_bench_stream(input);
  auto check = vq::pack::depack_aplib_stream(stream, input.size());
  if (!check || *check != input) {
    state.SkipWithError("the stream does not decode to its original");
    return;
  }
  for (auto _ : state) {
    auto out = vq::pack::depack_aplib_stream(stream, input.size());
    if (!out) state.SkipWithError("depack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_AplibDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
