// A set of 32-bit addresses. Most sets of a run hold addresses inside the
// program's image, and many of them hold one entry per instruction, so a set
// may be given the image's range as its window: addresses inside it cost one
// bit each, with no node to allocate or free; the few outside it (hardware
// registers, absolute equates) go to an ordered side set. A set without a
// window keeps everything in the side set.
//
// Iteration is always in ascending address order, whatever the window.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace zuviz {

class AddressSet {
 public:
  using value_type = std::uint32_t;
  using key_type = std::uint32_t;
  using size_type = std::size_t;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint32_t*;
    using reference = std::uint32_t;

    const_iterator() = default;
    std::uint32_t operator*() const { return value_; }
    const_iterator& operator++() {
      advance();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      advance();
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.phase_ == b.phase_ && (a.phase_ == Phase::End || a.value_ == b.value_);
    }

   private:
    friend class AddressSet;
    // Below the window (side set), inside it (bits), above it (side set).
    enum class Phase : std::uint8_t { Below, Bits, Above, End };

    const AddressSet* set_ = nullptr;
    Phase phase_ = Phase::End;
    std::set<std::uint32_t>::const_iterator side_{};
    std::uint64_t bit_ = 0;
    std::uint32_t value_ = 0;

    // Settles on the first element at or after the current position.
    void settle() {
      for (;;) {
        switch (phase_) {
          case Phase::Below:
            if (side_ != set_->side_.end() && (set_->words_.empty() || *side_ < set_->base_)) {
              value_ = *side_;
              return;
            }
            phase_ = Phase::Bits;
            bit_ = 0;
            break;
          case Phase::Bits: {
            const std::uint64_t found = set_->next_bit(bit_);
            if (found < set_->span()) {
              bit_ = found;
              value_ = static_cast<std::uint32_t>(set_->base_ + found);
              return;
            }
            phase_ = Phase::Above;
            break;
          }
          case Phase::Above:
            if (side_ != set_->side_.end()) {
              value_ = *side_;
              return;
            }
            phase_ = Phase::End;
            return;
          case Phase::End:
            return;
        }
      }
    }
    void advance() {
      if (phase_ == Phase::Bits) {
        // The next member in the same word of bits, read afresh (the set may
        // have changed since): most steps end here, without the search.
        const std::size_t w = static_cast<std::size_t>(bit_ / 64);
        const std::uint64_t above = set_->words_[w] & (~std::uint64_t{1} << (bit_ % 64));
        if (above != 0) {
          const std::uint64_t found = std::uint64_t{w} * 64 + static_cast<unsigned>(std::countr_zero(above));
          if (found < set_->span()) {
            bit_ = found;
            value_ = static_cast<std::uint32_t>(set_->base_ + found);
            return;
          }
        }
        bit_ = std::uint64_t{w} * 64 + 64;
      } else if (phase_ != Phase::End) {
        ++side_;
      }
      settle();
    }
  };
  using iterator = const_iterator;

  AddressSet() = default;
  AddressSet(const AddressSet&) = default;
  AddressSet& operator=(const AddressSet&) = default;
  // A moved-from set is empty and has no window.
  AddressSet(AddressSet&& other) noexcept { swap(other); }
  AddressSet& operator=(AddressSet&& other) noexcept {
    AddressSet taken(std::move(other.words_), std::move(other.side_), other.base_, other.span_,
                     other.in_window_count_);
    other.clear_all();
    swap(taken);
    return *this;
  }
  void swap(AddressSet& other) noexcept {
    std::swap(base_, other.base_);
    std::swap(span_, other.span_);
    words_.swap(other.words_);
    std::swap(in_window_count_, other.in_window_count_);
    side_.swap(other.side_);
  }
  // A set whose addresses from `base` up to `base + size` (exclusive, never
  // past the top of the address space) are kept as bits.
  AddressSet(std::uint32_t base, std::uint64_t size) { set_window(base, size); }
  AddressSet(std::initializer_list<std::uint32_t> values) { insert(values.begin(), values.end()); }
  template <std::input_iterator It>
  AddressSet(It first, It last) {
    insert(first, last);
  }

  // Gives the set a window; what it holds stays in it.
  void set_window(std::uint32_t base, std::uint64_t size) {
    AddressSet moved = std::move(*this);
    *this = AddressSet();
    const std::uint64_t room = (std::uint64_t{1} << 32) - base;
    size = size < room ? size : room;
    base_ = base;
    span_ = size;
    words_.assign(static_cast<std::size_t>((size + 63) / 64), 0);
    for (const std::uint32_t a : moved) insert(a);
  }
  std::uint32_t window_base() const { return base_; }
  std::uint64_t window_size() const { return span_; }

  std::pair<const_iterator, bool> insert(std::uint32_t a) {
    bool inserted = false;
    if (in_window(a)) {
      std::uint64_t& word = words_[index(a) / 64];
      const std::uint64_t bit = std::uint64_t{1} << (index(a) % 64);
      inserted = (word & bit) == 0;
      word |= bit;
      in_window_count_ += inserted ? 1 : 0;
    } else {
      inserted = side_.insert(a).second;
    }
    return {find(a), inserted};
  }
  template <std::input_iterator It>
  void insert(It first, It last) {
    for (; first != last; ++first) add(static_cast<std::uint32_t>(*first));
  }
  void insert(std::initializer_list<std::uint32_t> values) { insert(values.begin(), values.end()); }
  std::pair<const_iterator, bool> emplace(std::uint32_t a) { return insert(a); }
  // Adds `a` and tells whether it was new; the cheap form of `insert`.
  bool add(std::uint32_t a) {
    if (in_window(a)) {
      std::uint64_t& word = words_[index(a) / 64];
      const std::uint64_t bit = std::uint64_t{1} << (index(a) % 64);
      if ((word & bit) != 0) return false;
      word |= bit;
      ++in_window_count_;
      return true;
    }
    return side_.insert(a).second;
  }

  bool contains(std::uint32_t a) const {
    if (in_window(a)) return ((words_[index(a) / 64] >> (index(a) % 64)) & 1u) != 0;
    return side_.contains(a);
  }
  std::size_t count(std::uint32_t a) const { return contains(a) ? 1 : 0; }
  // The least member in [from, to), if any: a few words of bits for a short
  // stretch inside the window, with no iterator to keep valid while the set
  // grows.
  std::optional<std::uint32_t> first_in(std::uint32_t from, std::uint64_t to) const {
    if (to <= from) return std::nullopt;
    const auto side_from = [&](std::uint64_t lo, std::uint64_t hi) -> std::optional<std::uint32_t> {
      if (lo >= hi) return std::nullopt;
      const auto it = side_.lower_bound(static_cast<std::uint32_t>(lo));
      if (it != side_.end() && *it < hi) return *it;
      return std::nullopt;
    };
    const std::uint64_t window_end = std::uint64_t{base_} + span_;
    // Below the window, then inside it, then above it: members ascend so.
    if (const auto below = side_from(from, std::min<std::uint64_t>(to, base_))) return below;
    const std::uint64_t lo = std::max<std::uint64_t>(from, base_);
    const std::uint64_t hi = std::min(to, window_end);
    if (lo < hi) {
      // Only the words of the stretch are read, not the rest of the window.
      const std::uint64_t first = lo - base_;
      const std::uint64_t stop = hi - base_;
      std::size_t w = static_cast<std::size_t>(first / 64);
      std::uint64_t word = words_[w] & (~std::uint64_t{0} << (first % 64));
      while (word == 0 && (std::uint64_t{w} + 1) * 64 < stop) word = words_[++w];
      if (word != 0) {
        const std::uint64_t bit = std::uint64_t{w} * 64 + static_cast<unsigned>(std::countr_zero(word));
        if (bit < stop) return static_cast<std::uint32_t>(base_ + bit);
      }
    }
    return side_from(std::max<std::uint64_t>(from, window_end), to);
  }
  const_iterator find(std::uint32_t a) const {
    if (!contains(a)) return end();
    const_iterator it;
    it.set_ = this;
    it.value_ = a;
    if (in_window(a)) {
      it.phase_ = const_iterator::Phase::Bits;
      it.bit_ = index(a);
      it.side_ = side_.lower_bound(a);
    } else {
      it.side_ = side_.find(a);
      it.phase_ = words_.empty() || a < base_ ? const_iterator::Phase::Below
                                              : const_iterator::Phase::Above;
    }
    return it;
  }

  std::size_t erase(std::uint32_t a) {
    if (in_window(a)) {
      std::uint64_t& word = words_[index(a) / 64];
      const std::uint64_t bit = std::uint64_t{1} << (index(a) % 64);
      if ((word & bit) == 0) return 0;
      word &= ~bit;
      --in_window_count_;
      return 1;
    }
    return side_.erase(a);
  }
  template <class Pred>
  std::size_t erase_if(Pred pred) {
    std::size_t removed = 0;
    for (std::size_t w = 0; w < words_.size(); ++w) {
      std::uint64_t word = words_[w];
      while (word != 0) {
        const int b = std::countr_zero(word);
        word &= word - 1;
        const auto a = static_cast<std::uint32_t>(base_ + w * 64 + static_cast<unsigned>(b));
        if (pred(a)) {
          words_[w] &= ~(std::uint64_t{1} << b);
          ++removed;
        }
      }
    }
    in_window_count_ -= removed;
    removed += std::erase_if(side_, pred);
    return removed;
  }

  // Calls `f` with each member in ascending order, as iteration hands them
  // out, reading the window a word of bits at a time.
  template <class F>
  void for_each(F&& f) const {
    auto side = side_.begin();
    for (; side != side_.end() && (words_.empty() || *side < base_); ++side) f(*side);
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t word = words_[w]; word != 0; word &= word - 1) {
        f(static_cast<std::uint32_t>(base_ + std::uint64_t{w} * 64 + static_cast<unsigned>(std::countr_zero(word))));
      }
    }
    for (; side != side_.end(); ++side) f(*side);
  }

  std::size_t size() const { return in_window_count_ + side_.size(); }
  bool empty() const { return size() == 0; }
  void clear() {
    std::fill(words_.begin(), words_.end(), 0);
    in_window_count_ = 0;
    side_.clear();
  }
  // Nothing to reserve: the window is sized once.
  void reserve(std::size_t) {}

  const_iterator begin() const {
    const_iterator it;
    it.set_ = this;
    it.phase_ = const_iterator::Phase::Below;
    it.side_ = side_.begin();
    it.settle();
    return it;
  }
  const_iterator end() const { return {}; }

  friend bool operator==(const AddressSet& a, const AddressSet& b) {
    if (a.size() != b.size()) return false;
    for (const std::uint32_t x : a) {
      if (!b.contains(x)) return false;
    }
    return true;
  }

 private:
  std::uint32_t base_ = 0;
  std::uint64_t span_ = 0;
  std::vector<std::uint64_t> words_;
  std::size_t in_window_count_ = 0;
  std::set<std::uint32_t> side_;

  AddressSet(std::vector<std::uint64_t>&& words, std::set<std::uint32_t>&& side, std::uint32_t base,
             std::uint64_t span, std::size_t in_window_count)
      : base_(base),
        span_(span),
        words_(std::move(words)),
        in_window_count_(in_window_count),
        side_(std::move(side)) {}
  void clear_all() {
    base_ = 0;
    span_ = 0;
    words_.clear();
    in_window_count_ = 0;
    side_.clear();
  }

  std::uint64_t span() const { return span_; }
  bool in_window(std::uint32_t a) const { return a >= base_ && std::uint64_t{a} - base_ < span_; }
  std::uint64_t index(std::uint32_t a) const { return std::uint64_t{a} - base_; }
  // The first set bit at or after `from`, or the span when there is none.
  std::uint64_t next_bit(std::uint64_t from) const {
    if (from >= span_) return span_;
    std::size_t w = static_cast<std::size_t>(from / 64);
    std::uint64_t word = words_[w] & (~std::uint64_t{0} << (from % 64));
    while (word == 0) {
      if (++w == words_.size()) return span_;
      word = words_[w];
    }
    return std::uint64_t{w} * 64 + static_cast<unsigned>(std::countr_zero(word));
  }
};

template <class Pred>
std::size_t erase_if(AddressSet& set, Pred pred) {
  return set.erase_if(pred);
}

}  // namespace zuviz
