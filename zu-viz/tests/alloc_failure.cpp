// The throwing operator new of the test process, replaced so that a test can
// fail one allocation. The memory itself still comes from the operator new
// that would otherwise have served the call (the sanitizer's, or the C++
// library's), found behind this one, so every delete still matches its new.
#include "alloc_failure.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

using NewFunction = void* (*)(std::size_t);

std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_count{0};
std::atomic<std::uint64_t> g_fail_at{0};  // 0: nothing to fail
std::atomic<bool> g_fired{false};

NewFunction next_new(const char* symbol, std::atomic<NewFunction>& cache) {
  NewFunction f = cache.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, symbol));
    if (f == nullptr) std::abort();
    cache.store(f, std::memory_order_release);
  }
  return f;
}

void count_or_fail() {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  const std::uint64_t n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n == g_fail_at.load(std::memory_order_relaxed)) {
    g_fired.store(true);
    throw std::bad_alloc();
  }
}

std::atomic<NewFunction> g_next_new{nullptr};
std::atomic<NewFunction> g_next_new_array{nullptr};

}  // namespace

void* operator new(std::size_t size) {
  count_or_fail();
  return next_new("_Znwm", g_next_new)(size);
}

void* operator new[](std::size_t size) {
  count_or_fail();
  return next_new("_Znam", g_next_new_array)(size);
}

namespace zuviz::fault_injection {

AllocationFailure::AllocationFailure(std::uint64_t nth) {
  g_fired.store(false);
  g_count.store(0);
  g_fail_at.store(nth);
  g_counting.store(true);
}

AllocationFailure::~AllocationFailure() {
  g_counting.store(false);
  g_fail_at.store(0);
}

bool AllocationFailure::fired() const { return g_fired.load(); }

AllocationCount::AllocationCount() {
  g_fail_at.store(0);
  g_count.store(0);
  g_counting.store(true);
}

AllocationCount::~AllocationCount() { g_counting.store(false); }

std::uint64_t AllocationCount::count() const { return g_count.load(); }

}  // namespace zuviz::fault_injection
