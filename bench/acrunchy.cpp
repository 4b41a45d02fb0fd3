// ACRUNCHY: the encoder's three passes over its work arena, on 64 KiB (the
// most the format takes) of zeros, of random bytes and of the corpus text.
// Random bytes and text have too few zero bytes: the first search refuses
// them, so those runs time one whole search and the refusal. The decoder
// undoes the encoder's container of the zeros, and 1 MiB of random bytes
// and of the text nested in three passes that store every non-zero byte.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "packers/acrunchy/encoder.hpp"
#include "vq/pack/packers/acrunchy.hpp"
#include "pack_inputs.hpp"

namespace {

using vq::pack::ByteVec;

void BM_AcrunchyEncode(benchmark::State& state) {
  // 64 KiB: the most the format takes.
  const ByteVec input = vq_bench::pack_bench_input(static_cast<int>(state.range(0)), 65536);
  if (input.empty()) {
    state.SkipWithError("corpus text missing");
    return;
  }
  bool refused = false;
  for (auto _ : state) {
    auto packed = vq::pack::acrunchy_detail::encode_candidate(input);
    refused = !packed;
    benchmark::DoNotOptimize(packed);
  }
  state.SetLabel(refused ? "refused" : "encoded");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// A pass buffer that gives `plain` back: a set control bit and a data byte
// for each non-zero byte, no tail; `plain` is padded to whole control bytes.
ByteVec acrunchy_literal_pass(ByteVec plain) {
  plain.resize((plain.size() + 7) / 8 * 8, 0);
  const std::size_t groups = plain.size() / 8;
  ByteVec b(8 + groups + 7, 0);
  const std::uint32_t control_end = static_cast<std::uint32_t>(8 + groups);
  for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(control_end >> (24 - 8 * i));
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == 0) continue;
    b[8 + i / 8] = static_cast<std::uint8_t>(b[8 + i / 8] | 1u << (i % 8));
    b.push_back(plain[i]);
  }
  return b;
}

ByteVec acrunchy_nested(const ByteVec& plain) {
  ByteVec inner = acrunchy_literal_pass(plain);
  for (int t = 0; t < 2; ++t) {
    ByteVec delta(inner.size() + 1, 0);
    for (std::size_t k = 0; k < inner.size(); ++k) {
      delta[k] = static_cast<std::uint8_t>(inner[k] - (k == 0 ? 0 : inner[k - 1]));
    }
    inner = acrunchy_literal_pass(std::move(delta));
  }
  ByteVec c = {'A', 'Q', 'C', '!'};
  c.insert(c.end(), inner.begin(), inner.end());
  return c;
}

void BM_AcrunchyDepack(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const ByteVec input = vq_bench::pack_bench_input(kind, kind == 0 ? 65536 : std::size_t{1} << 20);
  const ByteVec packed = input.empty() ? ByteVec{}
                         : kind == 0   ? vq::pack::pack_acrunchy(input).value_or(ByteVec{})
                                       : acrunchy_nested(input);
  if (packed.empty()) {
    state.SkipWithError("nothing to depack");
    return;
  }
  std::size_t out_len = 0;
  for (auto _ : state) {
    auto out = vq::pack::depack_acrunchy_plain(packed);
    if (!out) state.SkipWithError("depack failed");
    out_len = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out_len));
}

// 0: zeros, 1: random bytes, 2: the corpus text.
BENCHMARK(BM_AcrunchyEncode)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_AcrunchyDepack)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
