#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "main/run_cli.hpp"

namespace {

// A listing of a large program touches tens of megabytes once each; in 4 KB
// pages the faults of that first touch took a quarter of the run. The heap
// is grown in one large step up front, kept rather than handed back between
// passes, and marked for huge pages. Growth past that step gets ordinary
// pages, and where any of this is refused the run is merely slower.
void prepare_heap() {
#if defined(__linux__) && defined(__GLIBC__)
  constexpr std::size_t kFirstExtent = std::size_t{64} << 20;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  // glibc's own pad of each growth of the heap.
  constexpr int kUsualTopPad = 128 << 10;
  // Blocks up to this size come from the heap, so that the large buffers of
  // a listing are in the marked extent instead of fresh mappings each time.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  // Under a cap on the address space what is reserved counts as used,
  // touched or not: the extent, and the 64 MiB that each worker thread's
  // own heap arena reserves, took the cap of a run that needed a fraction
  // of it. Reservations stay a small share of a cap: a heap arena per 512
  // MiB of it (threads beyond share one), and the extent only from 1 GiB.
  rlimit address_space{};
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t cap = address_space.rlim_cur;
    mallopt(M_ARENA_MAX, static_cast<int>(std::clamp<std::uint64_t>(cap >> 29, 1, 64)));
    if (cap < (std::uint64_t{1} << 30)) return;
  }
  mallopt(M_TOP_PAD, static_cast<int>(kFirstExtent));
  // One block larger than what start-up left free makes the heap grow now.
  void* block = std::malloc(std::size_t{1} << 20);
  // The pad is for this one step: kept, every later growth would ask for
  // 64 MiB more than it needs, and under a cap on the address space a run
  // would fail that far short of the cap (at 64 MiB, --version did).
  mallopt(M_TOP_PAD, kUsualTopPad);
  if (block == nullptr) return;
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
  std::free(block);
  // Only a block inside the program break is in the heap just grown (a
  // sanitizer's allocator, for one, maps its own memory elsewhere).
  if (top == static_cast<std::uintptr_t>(-1) || at >= top ||
      top - at > kFirstExtent + 2 * kHugePage) {
    return;
  }
  const std::uintptr_t start = (at + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = top & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  prepare_heap();
  // A reader that goes away must give a write error that the run driver
  // handles, not a signal that kills the process mid-line.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a file-size limit: the write fails, the temporary output file
  // is removed and the old output stays, instead of a half-written file.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  return zuviz::cli::run_cli(args);
}
