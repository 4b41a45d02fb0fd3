// Which address owns a label name, without regard to ASCII letter case: the
// table that keeps two labels of a listing from differing in case only.
//
// A large listing gives a generated name to hundreds of thousands of
// addresses, each asked about once and then kept. A hash map of strings
// spent a heap node and a lowered copy of the name on each; here the
// lowered names lie end to end in one buffer, found through one
// open-addressed array of their places, hashed without regard to case.
#pragma once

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

class NameOwners {
 public:
  NameOwners() = default;
  // (name, owner) pairs; a name given twice keeps its first owner, as
  // `add` does.
  NameOwners(std::initializer_list<std::pair<std::string_view, std::optional<std::uint32_t>>> entries) {
    insert(entries.begin(), entries.end());
  }
  template <typename It>
  void insert(It first, It last) {
    for (; first != last; ++first) add(first->first, first->second);
  }

  // Records `name` for `owner` (none: taken without an owner) unless it is
  // held already, whoever holds it.
  void add(std::string_view name, std::optional<std::uint32_t> owner) {
    if (find(name) == kNone) put(name, owner);
  }
  // Records `name` for `address`; a name another address holds, or one
  // held without an owner, is left without one.
  void note(std::string_view name, std::uint32_t address) {
    if (const std::size_t at = find(name); at != kNone) {
      Slot& slot = slots_[at];
      if (!slot.owned || slot.owner != address) slot.owned = false;
      return;
    }
    put(name, address);
  }
  // Takes `name` for `address` when nobody holds it (recording it) or
  // `address` holds it already; false when another holder has it.
  bool claim(std::string_view name, std::uint32_t address) {
    if (const std::size_t at = find(name); at != kNone) {
      const Slot& slot = slots_[at];
      return slot.owned && slot.owner == address;
    }
    put(name, address);
    return true;
  }

  bool contains(std::string_view name) const { return find(name) != kNone; }
  // The owner of `name`; std::out_of_range when it is not held.
  std::optional<std::uint32_t> at(std::string_view name) const {
    const std::size_t at = find(name);
    if (at == kNone) throw std::out_of_range("name not held");
    return owner_of(slots_[at]);
  }
  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  // Room for `count` names without a rehash.
  void reserve(std::size_t count) {
    std::size_t want = kFirstSlots;
    while (want * 3 < count * 4 + 4) want *= 2;
    if (want > slots_.size()) rehash(want);
  }

  // The same names with the same owners, whatever their order.
  friend bool operator==(const NameOwners& a, const NameOwners& b) {
    if (a.live_ != b.live_) return false;
    for (const Slot& slot : a.slots_) {
      if (!slot.used) continue;
      const std::size_t at = b.find(a.view(slot));
      if (at == kNone || owner_of(b.slots_[at]) != owner_of(slot)) return false;
    }
    return true;
  }

 private:
  struct Slot {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    std::uint32_t owner = 0;
    bool used = false;
    bool owned = false;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kFirstSlots = 64;

  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  static std::size_t hash(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(lower(c))) * 0x100000001b3u;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  static std::optional<std::uint32_t> owner_of(const Slot& slot) {
    return slot.owned ? std::optional<std::uint32_t>{slot.owner} : std::nullopt;
  }
  std::string_view view(const Slot& slot) const { return std::string_view(names_).substr(slot.at, slot.size); }
  static bool same(std::string_view held, std::string_view name) {
    if (held.size() != name.size()) return false;
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (held[i] != lower(name[i])) return false;  // held names are lowered
    }
    return true;
  }

  std::size_t find(std::string_view name) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.used) return kNone;
      if (same(view(slot), name)) return i;
    }
  }
  void put(std::string_view name, std::optional<std::uint32_t> owner) {
    // The offsets are four bytes: a table never holds 4 GiB of names.
    if (name.size() > UINT32_MAX - names_.size()) throw std::length_error("label names over 4 GiB");
    if ((live_ + 1) * 4 > slots_.size() * 3) rehash(slots_.empty() ? kFirstSlots : slots_.size() * 2);
    const Slot slot{static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size()),
                    owner.value_or(0), true, owner.has_value()};
    for (const char c : name) names_.push_back(lower(c));
    slots_[free_slot(hash(name))] = slot;
    ++live_;
  }
  std::size_t free_slot(std::size_t h) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].used) i = (i + 1) & mask;
    return i;
  }
  void rehash(std::size_t count) {
    std::vector<Slot> old(count);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.used) slots_[free_slot(hash(view(slot)))] = slot;
    }
  }

  std::string names_;
  std::vector<Slot> slots_;
  std::size_t live_ = 0;
};

}  // namespace zuviz
