// The inputs the packer benchmarks time: zeros, random bytes and the corpus
// text, at most `most` bytes each (the text is about 150 KB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace vq_bench {

// 0: zeros, 1: random bytes, 2: the corpus text; empty when the corpus is
// missing.
inline std::vector<std::uint8_t> pack_bench_input(int kind, std::size_t most = std::size_t{1} << 20) {
  if (kind == 0) return std::vector<std::uint8_t>(most, 0);
  if (kind == 1) {
    std::mt19937 rng(1);
    std::vector<std::uint8_t> r(most);
    for (auto& b : r) b = static_cast<std::uint8_t>(rng());
    return r;
  }
  std::ifstream in(std::filesystem::path(VQ_CORPUS_DIR) / "packed" / "test_C1.raw", std::ios::binary);
  std::vector<std::uint8_t> text(std::istreambuf_iterator<char>(in), {});
  if (text.size() > most) text.resize(most);
  return text;
}

}  // namespace vq_bench
