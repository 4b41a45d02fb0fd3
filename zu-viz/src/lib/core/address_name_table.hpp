// Names by address for a table that is made once and then read for every
// operand of a listing: the addresses in one ascending array, searched by
// halves, and every name in one buffer. A hash map of strings spends a heap
// node on each name and sends each look-up to a bucket and a node far apart;
// here a search stays within an array of four-byte keys and touches the
// name's bytes only on a hit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuviz {

class AddressNameTable {
 public:
  AddressNameTable() = default;
  // From (address, name) pairs in any order; of two pairs with one address
  // the later one names it.
  AddressNameTable(std::initializer_list<std::pair<std::uint32_t, std::string_view>> entries) {
    assign(entries.begin(), entries.end());
  }
  // From any map or list of (address, name).
  template <typename Entries>
    requires requires(const Entries& e) { e.begin()->first; e.begin()->second; }
  explicit AddressNameTable(const Entries& entries) {
    assign(entries.begin(), entries.end());
  }

  template <typename It>
  void assign(It first, It last) {
    addresses_.clear();
    spans_.clear();
    names_.clear();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;  // (address, position given)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> given;   // (offset, length) by position
    for (; first != last; ++first) {
      const std::string_view name = first->second;
      order.emplace_back(first->first, static_cast<std::uint32_t>(given.size()));
      given.push_back(append_name(name));
    }
    std::ranges::sort(order);
    addresses_.reserve(order.size());
    spans_.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      // Sorted by position within one address: the last of a run is the
      // pair given last.
      if (i + 1 < order.size() && order[i + 1].first == order[i].first) continue;
      addresses_.push_back(order[i].first);
      spans_.push_back(given[order[i].second]);
    }
  }

  // Names `address`, in place of any name it had. Keeps the order with one
  // shift of the arrays: meant for the few additions after the table is
  // made, not for filling it.
  void insert_or_assign(std::uint32_t address, std::string_view name) {
    const Span span = append_name(name);
    const auto it = std::ranges::lower_bound(addresses_, address);
    const auto at = it - addresses_.begin();
    if (it != addresses_.end() && *it == address) {
      spans_[static_cast<std::size_t>(at)] = span;
      return;
    }
    addresses_.insert(it, address);
    spans_.insert(spans_.begin() + at, span);
  }

  std::optional<std::string_view> find(std::uint32_t address) const {
    const auto it = std::ranges::lower_bound(addresses_, address);
    if (it == addresses_.end() || *it != address) return std::nullopt;
    const Span& span = spans_[static_cast<std::size_t>(it - addresses_.begin())];
    return std::string_view(names_).substr(span.first, span.second);
  }
  bool contains(std::uint32_t address) const { return std::ranges::binary_search(addresses_, address); }
  std::size_t size() const { return addresses_.size(); }
  bool empty() const { return addresses_.empty(); }

  // The same addresses with the same names (where their bytes lie aside).
  friend bool operator==(const AddressNameTable& a, const AddressNameTable& b) {
    if (a.addresses_ != b.addresses_) return false;
    for (std::size_t i = 0; i < a.addresses_.size(); ++i) {
      if (a.name_at(i) != b.name_at(i)) return false;
    }
    return true;
  }

 private:
  using Span = std::pair<std::uint32_t, std::uint32_t>;  // (offset, length) in `names_`

  // The offsets are four bytes: a table never holds 4 GiB of names.
  Span append_name(std::string_view name) {
    if (name.size() > UINT32_MAX - names_.size()) throw std::length_error("label names over 4 GiB");
    const Span span{static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size())};
    names_.append(name);
    return span;
  }
  std::string_view name_at(std::size_t i) const {
    return std::string_view(names_).substr(spans_[i].first, spans_[i].second);
  }

  std::vector<std::uint32_t> addresses_;  // ascending, no repeats
  std::vector<Span> spans_;               // one per address
  std::string names_;
};

}  // namespace zuviz
