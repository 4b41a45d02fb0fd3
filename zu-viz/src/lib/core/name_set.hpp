// The name sets of a listing: which names it defines and which it uses, as
// its writers note them (or the verification reader finds them) and as the
// stages that write equates and strip labels take them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zuviz {

// A name set that answers look-ups by string_view without a copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// Where a name is first referred to and how often.
struct ReferenceCount {
  std::uint64_t first_line = 0;
  std::uint64_t count = 0;

  friend bool operator==(const ReferenceCount&, const ReferenceCount&) = default;
};

// The names a finished listing defines and uses, as the equate block reads
// them.
struct ListingNames {
  NameSet defined;  // the labels its lines define
  // The names its statements refer to; none when nobody asked.
  std::optional<NameSet> referenced;
  // The names referred to but defined neither as a label nor as an equate,
  // in name order.
  std::vector<std::pair<std::string, ReferenceCount>> undefined;
};

// Names the writers of a listing note as they write them (those its
// statements use, those its lines define): what the label strip and the
// equate block need to know, without reading the text back. A line the
// writer may still give up (an instruction that ends up written as data
// words) notes its names inside `open_line`, and `drop_line` takes back
// those it added.
//
// The names are kept end to end in one string, found through one
// open-addressed table of their places hashed without regard to letter
// case: a large listing uses tens of thousands of names while its text is
// at its largest, and a node per name cost more than that text's tables.
class NotedNames {
 public:
  void note(std::string_view name) {
    if (name.empty() || contains(name)) return;
    if ((live_ + dead_ + 1) * 4 > slots_.size() * 3) grow();
    const Slot slot{names_.size(), static_cast<std::uint32_t>(name.size())};
    names_.append(name);
    const std::size_t at = free_slot(hash(name));
    slots_[at] = slot;
    ++live_;
    if (line_open_) line_added_.push_back(at);
  }
  // Takes `name` back (a label line the strip removed).
  void erase(std::string_view name) {
    if (const auto at = find(name, false)) {
      slots_[*at].size = kDropped;
      --live_;
      ++dead_;
    }
  }
  // Whether `name` was noted, exactly as written.
  bool contains(std::string_view name) const { return find(name, false).has_value(); }
  // Whether a name that differs from `name` in ASCII letter case alone, or
  // not at all, was noted: as the assembler compares labels.
  bool contains_ignoring_case(std::string_view name) const { return find(name, true).has_value(); }
  std::size_t size() const { return live_; }
  // `f(name)` for every name noted, in no order.
  template <typename F>
  void for_each(F&& f) const {
    for (const Slot& slot : slots_) {
      if (is_live(slot)) f(view(slot));
    }
  }

  // `f(name)` for every name noted, in the order they were first noted.
  template <typename F>
  void for_each_in_order(F&& f) const {
    std::vector<Slot> live;
    live.reserve(live_);
    for (const Slot& slot : slots_) {
      if (is_live(slot)) live.push_back(slot);
    }
    std::sort(live.begin(), live.end(), [](const Slot& a, const Slot& b) { return a.at < b.at; });
    for (const Slot& slot : live) f(view(slot));
  }

  void open_line() {
    line_added_.clear();
    line_open_ = true;
  }
  void keep_line() {
    line_added_.clear();
    line_open_ = false;
  }
  void drop_line() {
    for (const std::size_t at : line_added_) {
      slots_[at].size = kDropped;
      --live_;
      ++dead_;
    }
    keep_line();
  }
  void clear() {
    names_ = std::string{};
    slots_ = std::vector<Slot>(kFirstSlots);
    live_ = dead_ = 0;
    keep_line();
  }

 private:
  struct Slot {
    std::size_t at = 0;
    std::uint32_t size = 0;  // 0: free; kDropped: taken back
  };
  static constexpr std::uint32_t kDropped = 0xFFFFFFFFu;
  static constexpr std::size_t kFirstSlots = 64;

  static bool is_live(const Slot& slot) { return slot.size != 0 && slot.size != kDropped; }
  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  static std::size_t hash(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(lower(c))) * 0x100000001b3u;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  std::string_view view(const Slot& slot) const { return std::string_view(names_).substr(slot.at, slot.size); }
  static bool same(std::string_view a, std::string_view b, bool ignoring_case) {
    if (!ignoring_case) return a == b;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }
  std::optional<std::size_t> find(std::string_view name, bool ignoring_case) const {
    if (name.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.size == 0) return std::nullopt;
      if (is_live(slot) && same(view(slot), name, ignoring_case)) return i;
    }
  }
  std::size_t free_slot(std::size_t h) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].size != 0) i = (i + 1) & mask;
    return i;
  }
  // Twice the slots, without the names taken back; no line is open while
  // the table grows in the middle of one, so the line's slots are found
  // again by name.
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    std::vector<std::string_view> added;
    for (const std::size_t at : line_added_) added.push_back(view(old[at]));
    for (const Slot& slot : old) {
      if (is_live(slot)) slots_[free_slot(hash(view(slot)))] = slot;
    }
    dead_ = 0;
    line_added_.clear();
    for (const std::string_view name : added) line_added_.push_back(*find(name, false));
  }

  std::string names_;
  std::vector<Slot> slots_ = std::vector<Slot>(kFirstSlots);
  std::size_t live_ = 0;
  std::size_t dead_ = 0;
  std::vector<std::size_t> line_added_;
  bool line_open_ = false;
};

// The names a finished listing defines, as its writers noted them: by a
// label line, and by an equate. The listing driver decides from them, with
// the names the first run used as labels, what a second run must be told.
struct ListingDefinitions {
  NotedNames labels;
  NotedNames equates;
};

// Notes `name` in `used` when there is one.
inline void note_used_name(NotedNames* used, std::string_view name) {
  if (used != nullptr) used->note(name);
}

// Notes the name an operand text is built on: after an immediate's "#", up
// to a "+" offset ("_L1234+2", "TEXT+$12", "#name").
inline void note_operand_name(NotedNames* used, std::string_view operand) {
  if (used == nullptr) return;
  if (!operand.empty() && operand.front() == '#') operand.remove_prefix(1);
  used->note(operand.substr(0, operand.find('+')));
}

}  // namespace zuviz
