#include "decode/decode_count.hpp"

#ifdef VQ_M68K_COUNT_DECODES

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vq::m68k::detail {

namespace {

// Kept for the whole process and written when it ends, to the file that
// VQ_DECODE_COUNTS names: one "name value" line per figure, for
// scripts/bench-vs-objdump to read. A benchmark build only: the stages that
// run on threads decode at once, hence the lock.
struct DecodeCounts {
  std::mutex lock;
  std::unordered_map<std::uint32_t, std::uint32_t> by_address;

  ~DecodeCounts() {
    const char* path = std::getenv("VQ_DECODE_COUNTS");
    if (path == nullptr || *path == '\0') return;
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) return;
    std::vector<std::uint32_t> counts;
    counts.reserve(by_address.size());
    std::uint64_t total = 0;
    std::uint64_t odd = 0;
    std::uint64_t odd_decodes = 0;
    std::uint32_t worst = 0;
    std::uint32_t worst_count = 0;
    for (const auto& [address, count] : by_address) {
      counts.push_back(count);
      total += count;
      if (address % 2 != 0) {
        ++odd;
        odd_decodes += count;
      }
      if (count > worst_count || (count == worst_count && address < worst)) {
        worst = address;
        worst_count = count;
      }
    }
    std::ranges::sort(counts);
    const auto at = [&](std::size_t percent) {
      return counts.empty() ? 0u : counts[std::min(counts.size() - 1, counts.size() * percent / 100)];
    };
    const auto once = static_cast<std::size_t>(std::ranges::count(counts, 1u));
    std::fprintf(out, "decodes %llu\naddresses %zu\nonce %zu\nodd %llu\nodd_decodes %llu\nmedian %u\np90 %u\np99 %u\n"
                      "most %u\nmost_at %u\n",
                 static_cast<unsigned long long>(total), counts.size(), once,
                 static_cast<unsigned long long>(odd), static_cast<unsigned long long>(odd_decodes), at(50), at(90), at(99), worst_count, worst);
    std::fclose(out);
  }
};

DecodeCounts& decode_counts() {
  static DecodeCounts counts;
  return counts;
}

}  // namespace

void count_decode(std::uint32_t address) {
  DecodeCounts& counts = decode_counts();
  const std::lock_guard<std::mutex> hold(counts.lock);
  ++counts.by_address[address];
}

}  // namespace vq::m68k::detail

#endif
