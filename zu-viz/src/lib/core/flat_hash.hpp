// An open-addressing hash table of small fixed-size slots, for memos that
// hold millions of entries: a node-based map spends a heap block, a next
// pointer and a bucket on every entry, several times the entry itself.
//
// The slots live in one array whose size is a power of two; a key's slot is
// found by linear probing from its hash. What a slot holds, how its key is
// read out of it and which slot value marks a free slot are the traits'
// business, so that a flag can share a word with its key:
//
//   struct Traits {
//     using Slot = ...;                         // trivially copyable
//     using Key = ...;                          // an unsigned integer
//     static constexpr Slot kEmpty = ...;       // a free slot
//     static bool is_empty(const Slot&);
//     static Key key_of(const Slot&);           // never asked of a free slot
//   };
//
// A slot that reads as free is never stored; the owner of the traits picks
// a marker no real entry can take and keeps such entries out. Entries are
// never removed, so no tombstones are needed; a pointer to a slot holds
// until the next insert.
#pragma once

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace zuviz {

// splitmix64's finaliser: every key bit reaches the low bits the table
// masks, so keys that differ only in their high half (or only above the
// bits a caller already sharded on) still spread.
constexpr std::uint64_t flat_hash_mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  return x;
}

template <typename Traits>
class FlatHashTable {
 public:
  using Slot = typename Traits::Slot;
  using Key = typename Traits::Key;
  static_assert(std::is_trivially_copyable_v<Slot>);
  static_assert(std::unsigned_integral<Key>);

  // The table grows to twice its slots before an insert would fill more
  // than this share of them. The memos it serves mostly look up keys they
  // hold, and with slots of a few bytes a probe mostly stays within one
  // cache line, so a high load costs little time and saves much memory.
  static constexpr std::size_t kLoadNumerator = 7;
  static constexpr std::size_t kLoadDenominator = 8;
  static constexpr std::size_t kFirstCapacity = 16;
  static_assert((kFirstCapacity & (kFirstCapacity - 1)) == 0);
  static_assert(kLoadNumerator < kLoadDenominator);

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return slots_.size(); }
  bool empty() const { return size_ == 0; }

  Slot* find(Key key) { return const_cast<Slot*>(std::as_const(*this).find(key)); }

  const Slot* find(Key key) const {
    if (size_ == 0) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(key, mask);; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (Traits::is_empty(slot)) return nullptr;
      if (Traits::key_of(slot) == key) return &slot;
    }
  }

  // The slot of `slot`'s key: the one already there (second false) or
  // `slot` itself, put in (second true). `slot` must not read as free.
  std::pair<Slot*, bool> insert(const Slot& slot) {
    assert(!Traits::is_empty(slot));
    const Key key = Traits::key_of(slot);
    if (!slots_.empty()) {
      const std::size_t mask = slots_.size() - 1;
      std::size_t i = home(key, mask);
      for (; !Traits::is_empty(slots_[i]); i = (i + 1) & mask) {
        if (Traits::key_of(slots_[i]) == key) return {&slots_[i], false};
      }
      if ((size_ + 1) * kLoadDenominator <= slots_.size() * kLoadNumerator) {
        slots_[i] = slot;
        ++size_;
        return {&slots_[i], true};
      }
    }
    grow();
    ++size_;
    return {place(slot), true};
  }

  // Every stored slot, in slot order (not key order).
  template <typename F>
  void for_each(F&& f) const {
    for (const Slot& slot : slots_) {
      if (!Traits::is_empty(slot)) f(slot);
    }
  }

 private:
  static std::size_t home(Key key, std::size_t mask) {
    return static_cast<std::size_t>(flat_hash_mix(static_cast<std::uint64_t>(key))) & mask;
  }

  // Puts a slot whose key is not in the table into the first free slot of
  // its probe run; there is always one, as the load stays below one.
  Slot* place(const Slot& slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(Traits::key_of(slot), mask);
    while (!Traits::is_empty(slots_[i])) i = (i + 1) & mask;
    slots_[i] = slot;
    return &slots_[i];
  }

  // The new array is filled before it replaces the old one, so a failed
  // allocation leaves the table as it was (every entry still found) and
  // the caller's insert has not happened.
  void grow() {
    const std::size_t capacity = slots_.empty() ? kFirstCapacity : slots_.size() * 2;
    std::vector<Slot> bigger(capacity, Traits::kEmpty);
    bigger.swap(slots_);
    for (const Slot& slot : bigger) {
      if (!Traits::is_empty(slot)) place(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// A set of 32-bit keys, for a walk that marks millions of addresses it has
// been to: 8 bytes a slot where a tree set spends a 40-byte node a key.
class FlatKeySet {
 public:
  // True when `key` was not in the set before.
  bool insert(std::uint32_t key) { return table_.insert(std::uint64_t{key} + 1).second; }
  bool contains(std::uint32_t key) const { return table_.find(std::uint64_t{key} + 1) != nullptr; }
  std::size_t size() const { return table_.size(); }
  bool empty() const { return table_.empty(); }

 private:
  // A slot holds its key plus one, so that 0 marks a free slot and every
  // 32-bit key, 0 included, can be stored.
  struct Traits {
    using Slot = std::uint64_t;
    using Key = std::uint64_t;
    static constexpr Slot kEmpty = 0;
    static bool is_empty(const Slot& slot) { return slot == 0; }
    static Key key_of(const Slot& slot) { return slot; }
  };
  FlatHashTable<Traits> table_;
};

}  // namespace zuviz
