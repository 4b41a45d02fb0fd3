// Decoding is the hot path of every analysis: it must not touch the heap.
// The same replacement of the allocator makes allocations fail on demand, to
// show what a failure leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "bus/hex_list_memo.hpp"
#include "vq/m68k/cpu.hpp"
#include "vq/m68k/decode.hpp"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<bool> g_failing{false};
}  // namespace

// Out of line, so that the compiler does not pair malloc/free with new/delete.
[[gnu::noinline]] void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (g_failing.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vq::m68k;

TEST(Allocation, DecodingAllocatesNothing) {
  std::vector<std::uint8_t> words;
  for (unsigned w = 0; w <= 0xFFFF; ++w) {
    words.push_back(static_cast<std::uint8_t>(w >> 8));
    words.push_back(static_cast<std::uint8_t>(w));
  }
  const std::span<const std::uint8_t> all(words);
  // Build the classification tables before counting: each is made once per
  // process, when its model has been asked about as many words as it holds.
  for (int m = 0; m < kCpuModelCount; ++m) {
    for (unsigned w = 0; w <= 0x10000; ++w) {
      (void)classify_opcode(static_cast<std::uint16_t>(w), static_cast<CpuModel>(m));
    }
  }

  // The counter itself must see allocations.
  g_counting = true;
  delete new std::vector<int>(4);
  g_counting = false;
  ASSERT_GE(g_allocations.exchange(0), 1);

  long decoded = 0;
  g_counting = true;
  for (int m = 0; m < kCpuModelCount; ++m) {
    for (std::size_t off = 0; off + 1 < all.size(); off += 2) {
      const auto r = decode_instruction(all.subspan(off), all.size() - off, static_cast<std::uint32_t>(off),
                                        static_cast<CpuModel>(m), FpuKind::M68882);
      decoded += r.length;
    }
  }
  g_counting = false;
  EXPECT_GT(decoded, 0);
  EXPECT_EQ(g_allocations.load(), 0);
}

// A list memo that failed while it held its lock no longer answers from
// what it kept, even for lists parsed before the failure.
TEST(Allocation, AFailureInsideTheListMemoLeavesItAnsweringFalse) {
  HexListMemo memo;
  EXPECT_TRUE(memo.contains("1,2", 2));
  g_failing = true;
  bool thrown = false;
  try {
    (void)memo.contains("3,4", 3);
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  g_failing = false;
  EXPECT_TRUE(thrown);
  EXPECT_TRUE(memo.poisoned());
  EXPECT_FALSE(memo.contains("1,2", 2));
  EXPECT_FALSE(memo.contains("3,4", 3));

  HexListMemo fresh;
  EXPECT_TRUE(fresh.contains("3,4", 3));
  EXPECT_FALSE(fresh.poisoned());
}

}  // namespace
