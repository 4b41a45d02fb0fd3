// What the pipeline learned about a section before it writes the listing,
// handed read-only to instruction and operand rendering. Listings made
// outside the pipeline (objects, archive members) have none. Which addresses
// go into each member is the pipeline's business; the renderer only reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include "core/address_set.hpp"

namespace zuviz {

// (site, target) of one recorded reference.
using ReferencePair = std::pair<std::uint32_t, std::uint32_t>;

struct ReferencePairHash {
  std::size_t operator()(const ReferencePair& p) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{p.first} << 32) | p.second);
  }
};

// A set of (site, target) pairs filled in bulk: code discovery adds one for
// every branch and address operand of the text, where a hash set meant a
// node per pair. Pairs are appended in any order, then `seal` sorts them and
// drops repeats once; iteration is in (site, target) order after that.
class ReferencePairList {
 public:
  using value_type = ReferencePair;
  using const_iterator = std::vector<ReferencePair>::const_iterator;

  ReferencePairList() = default;
  ReferencePairList(std::initializer_list<ReferencePair> pairs) : pairs_(pairs), sealed_(false) { seal(); }

  void insert(ReferencePair pair) {
    if (!pairs_.empty() && !(pairs_.back() < pair)) sealed_ = false;
    pairs_.push_back(pair);
  }
  void seal() {
    if (sealed_) return;
    std::sort(pairs_.begin(), pairs_.end());
    pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
    sealed_ = true;
  }
  // A binary search once sealed; before that a scan (no hot path asks then).
  bool contains(ReferencePair pair) const {
    return sealed_ ? std::binary_search(pairs_.begin(), pairs_.end(), pair)
                   : std::find(pairs_.begin(), pairs_.end(), pair) != pairs_.end();
  }
  // Repeats count until sealed.
  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  const_iterator begin() const { return pairs_.begin(); }
  const_iterator end() const { return pairs_.end(); }

 private:
  std::vector<ReferencePair> pairs_;
  bool sealed_ = true;  // empty, or ascending without repeats
};

// (address, name) of a text symbol the analysis confirmed.
using AddressName = std::pair<std::uint32_t, std::string>;

struct AddressNameHash {
  std::size_t operator()(const AddressName& p) const noexcept {
    return std::hash<std::string>{}(p.second) ^ (std::hash<std::uint32_t>{}(p.first) * 31u);
  }
};

// Inclusive (start, end) address range.
using InclusiveRange = std::pair<std::uint32_t, std::uint32_t>;

struct AnalysisContext {
  AddressSet code_addresses{};
  std::map<std::uint32_t, std::uint32_t> code_ranges{};        // start inclusive, end exclusive
  std::map<std::uint32_t, std::uint32_t> inner_code_ranges{};  // both ends exclusive
  AddressSet confirmed_addresses{};
  std::unordered_set<ReferencePair, ReferencePairHash> reference_pairs{};
  // The targets of `reference_pairs`: the renderer asks "does any reference
  // reach this address" for every labelled operand, which must not scan the
  // pairs. Fill both through `add_reference`.
  AddressSet reference_targets{};
  std::span<const std::uint8_t> section_bytes{};  // borrowed from the loaded image
  std::vector<std::uint32_t> relocations{};        // ascending
  std::unordered_map<std::uint32_t, std::set<std::string, std::less<>>> names_at_address{};
  AddressSet label_addresses{};
  std::unordered_set<AddressName, AddressNameHash> address_name_pairs{};
  AddressSet pc_label_addresses{};
  std::unordered_map<std::uint32_t, std::uint32_t> object_starts{};  // address -> start of its object
  std::vector<InclusiveRange> covered_ranges{};  // sorted by start
  std::vector<InclusiveRange> extra_ranges{};    // sorted by start
  std::optional<std::set<std::string, std::less<>>> name_filter{};
  std::uint32_t section_base = 0;

  void add_reference(std::uint32_t site, std::uint32_t target) {
    reference_pairs.emplace(site, target);
    reference_targets.insert(target);
  }
  bool is_reference_target(std::uint32_t target) const { return reference_targets.contains(target); }
};

}  // namespace zuviz
