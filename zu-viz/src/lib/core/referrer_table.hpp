// Which instructions refer to which addresses: one (address, referrer) pair
// per reference, in one flat list sorted once after it has been filled. Code
// discovery adds a pair for every address operand of a large text, so a map
// of sets here meant a node per pair.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace zuviz {

class ReferrerTable {
 public:
  using Entry = std::pair<std::uint32_t, std::uint32_t>;  // (referenced address, referrer)

  ReferrerTable() = default;
  // Each address with its referrers; sealed.
  ReferrerTable(
      std::initializer_list<std::pair<std::uint32_t, std::initializer_list<std::uint32_t>>> refs) {
    for (const auto& [address, referrers] : refs) {
      for (const std::uint32_t r : referrers) add(address, r);
    }
    seal();
  }

  // Pairs may come in any order and more than once until `seal`.
  void add(std::uint32_t address, std::uint32_t referrer) { entries_.emplace_back(address, referrer); }
  // Sorts the pairs and drops repeats; the lookups below need it done.
  void seal() {
    std::sort(entries_.begin(), entries_.end());
    entries_.erase(std::unique(entries_.begin(), entries_.end()), entries_.end());
    entries_.shrink_to_fit();
  }

  // The pairs of `address`, by ascending referrer.
  std::span<const Entry> entries_of(std::uint32_t address) const {
    const auto lo = std::lower_bound(entries_.begin(), entries_.end(), Entry{address, 0});
    const auto hi = std::upper_bound(lo, entries_.end(), Entry{address, UINT32_MAX});
    return {lo, hi};
  }
  bool contains(std::uint32_t address) const { return !entries_of(address).empty(); }
  std::vector<std::uint32_t> referrers_of(std::uint32_t address) const {
    std::vector<std::uint32_t> out;
    for (const Entry& e : entries_of(address)) out.push_back(e.second);
    return out;
  }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

// True when `address` has at least one recorded referrer and none of them
// is in `excluded`.
template <typename Set>
bool has_refs_only_outside_of(std::uint32_t address, const ReferrerTable& referrers,
                              const Set& excluded) {
  const auto refs = referrers.entries_of(address);
  if (refs.empty()) return false;
  return std::none_of(refs.begin(), refs.end(),
                      [&](const ReferrerTable::Entry& e) { return excluded.contains(e.second); });
}

}  // namespace zuviz
