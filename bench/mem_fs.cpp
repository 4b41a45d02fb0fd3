// Path resolution in the in-memory file system against the depth of the
// path: walking n levels should cost about n, not n squared.
#include <benchmark/benchmark.h>

#include <string>

#include "vq/fs/mem/mem_fs.hpp"

namespace {

void BM_ResolveDeepPath(benchmark::State& state) {
  const auto depth = static_cast<int>(state.range(0));
  vq::fs::MemFs fs;
  vq::fs::SharedDir at = fs.root();
  std::string path;
  for (int i = 0; i < depth; ++i) {
    auto child = vq::fs::new_directory_node({0, 0});
    at->value.entries.emplace("dir", child);
    at = std::move(child);
    path += "/dir";
  }
  at->value.entries.emplace("f", vq::fs::new_file_buffer({1}, {0, 0}));
  path += "/f";
  for (auto _ : state) {
    auto resolved = fs.resolve_path(path, true, 0);
    benchmark::DoNotOptimize(resolved);
  }
  state.SetComplexityN(depth);
}
BENCHMARK(BM_ResolveDeepPath)->RangeMultiplier(4)->Range(256, 65536)->Complexity();

}  // namespace

BENCHMARK_MAIN();
