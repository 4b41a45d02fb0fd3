// Inflate throughput against the gzip tool on the same stream: every corpus
// file concatenated (about 3 MB) and compressed by `gzip -9` at start-up.
// BM_GzipDecompress times a whole `gzip -d` process, start-up included; both
// use wall-clock time, so the ratio of the two bytes/s figures of one run is
// the one to report.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "vq/zip/inflate.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Sample {
  Bytes plain;
  std::string gz_path;  // the gzip file, for the tool; removed at exit
  Bytes deflate;        // its raw DEFLATE body, for us

  Sample() = default;
  Sample(Sample&& other) noexcept
      : plain(std::move(other.plain)), gz_path(std::exchange(other.gz_path, {})), deflate(std::move(other.deflate)) {}
  Sample(const Sample&) = delete;
  Sample& operator=(const Sample&) = delete;
  Sample& operator=(Sample&&) = delete;
  ~Sample() {
    if (!gz_path.empty()) std::remove(gz_path.c_str());
  }
};

const Sample& sample() {
  static const Sample s = [] {
    Sample out;
    const std::string corpus = VQ_CORPUS_DIR;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(corpus, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file()) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      const Bytes b = read_file(f.string());
      out.plain.insert(out.plain.end(), b.begin(), b.end());
    }
    char tmpl[] = "/tmp/vq-bench-inflate-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0 || out.plain.empty()) return out;
    close(fd);
    out.gz_path = tmpl;
    const std::string plain_path = out.gz_path + ".raw";
    std::ofstream(plain_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.plain.data()), static_cast<std::streamsize>(out.plain.size()));
    const std::string cmd = "gzip -n -9 -c '" + plain_path + "' > '" + out.gz_path + "'";
    const int status = std::system(cmd.c_str());
    std::remove(plain_path.c_str());
    if (status != 0) return out;
    const Bytes gz = read_file(out.gz_path);
    // A plain gzip header (-n: no name) is 10 bytes; the trailer is 8.
    if (gz.size() > 18) out.deflate.assign(gz.begin() + 10, gz.end() - 8);
    return out;
  }();
  return s;
}

void BM_Inflate(benchmark::State& state) {
  const Sample& s = sample();
  if (s.deflate.empty()) {
    state.SkipWithError("corpus or gzip missing");
    return;
  }
  for (auto _ : state) {
    auto out = vq::zip::inflate(s.deflate, s.plain.size());
    if (!out || out->size() != s.plain.size()) {
      state.SkipWithError("inflate failed");
      return;
    }
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.plain.size()));
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GzipDecompress(benchmark::State& state) {
  const Sample& s = sample();
  if (s.deflate.empty()) {
    state.SkipWithError("corpus or gzip missing");
    return;
  }
  const std::string cmd = "gzip -d -c '" + s.gz_path + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("gzip -d failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.plain.size()));
}
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
