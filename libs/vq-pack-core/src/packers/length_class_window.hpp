// The offers of a forward cheapest-parse that cover a whole class of match
// lengths at one cost. Where a gamma or Elias code prices a length, the
// lengths 2^(b-1) + 1 to 2^b cost the same, so a match from position i that
// reaches all of them lowers the costs of positions i + first to i + last
// by one value: a window that slides one position with i. Kept as entries
// instead of one lowered cost per length, a long run costs a few steps a
// position rather than one per length it can reach.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace vq::pack {

// One way to reach a position: its cost, the position it starts from and a
// value the packer needs to write it (a match distance).
struct ClassOffer {
  std::uint64_t cost = std::numeric_limits<std::uint64_t>::max();
  std::uint32_t start = 0;
  std::uint32_t distance = 0;
};

// The rule of a parse that lowers a cost only when strictly cheaper, one
// source position after another: of equal costs the earlier source stays.
inline bool class_offer_before(const ClassOffer& a, const ClassOffer& b) {
  return a.cost < b.cost || (a.cost == b.cost && a.start < b.start);
}

// The entries of one class of lengths first..last (last - first < 1,024,
// last <= 1,024). Entries are added in source order, at most one per
// source; `at` is asked for positions in rising order.
class LengthClassWindow {
 public:
  LengthClassWindow(std::uint64_t first, std::uint64_t last) : first_(first), last_(last) {}

  void add(const ClassOffer& offer) { waiting_[waiting_end_++ % kRing] = offer; }

  // No entry waits or is open: `at` would answer an unreached offer.
  bool idle() const { return waiting_begin_ == waiting_end_ && open_begin_ == open_end_; }

  // The least entry whose window holds position j (the earliest source of
  // equals), or an unreached offer.
  ClassOffer at(std::uint64_t j) {
    // An entry opens when j reaches its first length; a later entry as
    // cheap as or cheaper than an earlier one outlasts it, so the earlier
    // one can no longer be the least.
    while (waiting_begin_ != waiting_end_ && waiting_[waiting_begin_ % kRing].start + first_ <= j) {
      const ClassOffer offer = waiting_[waiting_begin_++ % kRing];
      while (open_begin_ != open_end_ && open_[(open_end_ - 1) % kRing].cost > offer.cost) --open_end_;
      open_[open_end_++ % kRing] = offer;
    }
    while (open_begin_ != open_end_ && open_[open_begin_ % kRing].start + last_ < j) ++open_begin_;
    return open_begin_ != open_end_ ? open_[open_begin_ % kRing] : ClassOffer{};
  }

 private:
  // No entry waits for more than `first` sources nor stays open for more
  // than last - first + 1 of them.
  static constexpr std::size_t kRing = 1024;
  std::uint64_t first_;
  std::uint64_t last_;
  std::array<ClassOffer, kRing> waiting_{};
  std::array<ClassOffer, kRing> open_{};
  std::size_t waiting_begin_ = 0;
  std::size_t waiting_end_ = 0;
  std::size_t open_begin_ = 0;
  std::size_t open_end_ = 0;
};

}  // namespace vq::pack
