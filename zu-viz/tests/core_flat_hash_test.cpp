#include "core/flat_hash.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_failure.hpp"

namespace zuviz {
namespace {

// A plain map from a 32-bit key to a value, with 0 as the free marker.
struct PlainSlots {
  struct Slot {
    std::uint32_t key;
    std::uint32_t value;
  };
  using Key = std::uint32_t;
  static constexpr Slot kEmpty{0, 0};
  static bool is_empty(const Slot& slot) { return slot.key == 0; }
  static Key key_of(const Slot& slot) { return slot.key; }
};

std::vector<std::pair<std::uint32_t, std::uint32_t>> listed(
    const FlatHashTable<PlainSlots>& table) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> all;
  table.for_each([&](const PlainSlots::Slot& slot) { all.emplace_back(slot.key, slot.value); });
  std::ranges::sort(all);
  return all;
}

// Inserts, finds and growth against a std::map: every entry stays findable
// with its first value across each doubling, and the count never drifts.
TEST(FlatHashTable, AgreesWithAMapAcrossGrowth) {
  FlatHashTable<PlainSlots> table;
  std::map<std::uint32_t, std::uint32_t> model;
  EXPECT_EQ(table.find(7), nullptr) << "an empty table has no slots yet";
  std::size_t capacity = 0;
  int growths = 0;
  for (std::uint32_t i = 1; i <= 5000; ++i) {
    // Keys of several strides, with repeats that must keep the first value.
    const std::uint32_t key = i % 3 == 0 ? (i / 3) * 0x10000u + 1 : (i * 7919u) % 4096u + 1;
    const bool fresh = model.try_emplace(key, i).second;
    const auto [slot, inserted] = table.insert({key, i});
    ASSERT_EQ(inserted, fresh) << key;
    ASSERT_EQ(slot->value, model.at(key)) << key;
    ASSERT_EQ(table.size(), model.size());
    if (table.capacity() != capacity) {
      ++growths;
      capacity = table.capacity();
      EXPECT_EQ(capacity & (capacity - 1), 0u) << "a power of two";
      for (const auto& [k, v] : model) {
        const PlainSlots::Slot* found = table.find(k);
        ASSERT_NE(found, nullptr) << "lost " << k << " when growing to " << capacity;
        EXPECT_EQ(found->value, v);
      }
    }
    EXPECT_LE(table.size() * FlatHashTable<PlainSlots>::kLoadDenominator,
              table.capacity() * FlatHashTable<PlainSlots>::kLoadNumerator);
  }
  EXPECT_GE(growths, 8);
  EXPECT_EQ(listed(table),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>(model.begin(), model.end())));
  // Hits and misses around the keys of each stride.
  for (const std::uint32_t base : {1u, 0x10000u, 0x1A0000u, 0xFFFFFFF0u}) {
    for (std::uint32_t key = base; key < base + 8; ++key) {
      EXPECT_EQ(table.find(key) != nullptr, model.contains(key)) << key;
    }
  }
}

// Keys that share a home slot probe past one another, also where the
// probe run wraps round the end of the slots.
TEST(FlatHashTable, CollidingKeysProbeOnAndWrap) {
  constexpr std::size_t kCapacity = FlatHashTable<PlainSlots>::kFirstCapacity;
  const std::size_t mask = kCapacity - 1;
  std::vector<std::uint32_t> last_home;  // keys whose home is the last slot
  for (std::uint32_t k = 1; last_home.size() < 6; ++k) {
    if ((flat_hash_mix(k) & mask) == mask) last_home.push_back(k);
  }
  FlatHashTable<PlainSlots> table;
  for (std::size_t i = 0; i < last_home.size(); ++i) {
    EXPECT_TRUE(table.insert({last_home[i], static_cast<std::uint32_t>(i)}).second);
  }
  ASSERT_EQ(table.capacity(), kCapacity) << "the cluster must not have been spread by a growth";
  for (std::size_t i = 0; i < last_home.size(); ++i) {
    const PlainSlots::Slot* found = table.find(last_home[i]);
    ASSERT_NE(found, nullptr) << last_home[i];
    EXPECT_EQ(found->value, i);
    EXPECT_FALSE(table.insert({last_home[i], 99}).second) << "already there";
  }
  std::uint32_t other = 1;
  while ((flat_hash_mix(other) & mask) != mask ||
         std::ranges::find(last_home, other) != last_home.end()) {
    ++other;
  }
  EXPECT_EQ(table.find(other), nullptr) << "a miss walks the whole cluster and stops at a free slot";
}

// A growth whose new array cannot be had leaves the table as it was: every
// entry is still found (the lookup of a table emptied half-way read a null
// array), the failed key is absent, and a later insert grows as usual.
TEST(FlatHashTable, FailedGrowthKeepsEveryEntry) {
  FlatHashTable<PlainSlots> table;
  std::uint32_t key = 1;
  while ((table.size() + 1) * FlatHashTable<PlainSlots>::kLoadDenominator <=
         table.capacity() * FlatHashTable<PlainSlots>::kLoadNumerator ||
         table.empty()) {
    table.insert({key, key * 3});
    ++key;
  }
  const auto before = listed(table);
  const std::size_t capacity = table.capacity();
  {
    const fault_injection::AllocationFailure failure(1);
    EXPECT_THROW(table.insert({key, 7}), std::bad_alloc);
    EXPECT_TRUE(failure.fired());
  }
  EXPECT_EQ(table.capacity(), capacity);
  EXPECT_EQ(listed(table), before);
  for (std::uint32_t k = 1; k < key; ++k) {
    const auto* slot = table.find(k);
    ASSERT_NE(slot, nullptr) << k;
    EXPECT_EQ(slot->value, k * 3);
  }
  EXPECT_EQ(table.find(key), nullptr);
  EXPECT_TRUE(table.insert({key, 7}).second);
  EXPECT_GT(table.capacity(), capacity);
  EXPECT_EQ(table.find(key)->value, 7u);
}

// The key set takes every 32-bit key, the two ends included, answers a
// repeat as already there, and keeps them all across its growths.
TEST(FlatKeySet, TakesEveryKeyOnce) {
  FlatKeySet set;
  EXPECT_FALSE(set.contains(0));
  std::vector<std::uint32_t> keys = {0, 0xFFFFFFFFu, 0xFFFFFFFEu, 1};
  for (std::uint32_t k = 2; k < 40000; k += 2) keys.push_back(k * 0x10001u);
  for (const std::uint32_t k : keys) EXPECT_TRUE(set.insert(k)) << k;
  for (const std::uint32_t k : keys) EXPECT_FALSE(set.insert(k)) << k;
  EXPECT_EQ(set.size(), keys.size());
  for (const std::uint32_t k : keys) EXPECT_TRUE(set.contains(k)) << k;
  for (const std::uint32_t k : {2u, 3u, 0xFFFFFFFDu, 0x10001u}) EXPECT_FALSE(set.contains(k)) << k;
}

}  // namespace
}  // namespace zuviz
