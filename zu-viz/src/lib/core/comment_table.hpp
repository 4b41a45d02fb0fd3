// The comments of a run by instruction address, as the annotation passes
// merge them and the text walk prints them.
//
// A program of system calls has a comment every two bytes, most of them the
// same few texts: a node-based map from address to string spent a tree node
// and a heap block per comment, some 120 bytes. Here an address maps to the
// number of its text (8 bytes a comment), and each distinct text is kept
// once. The passes mostly add comments in ascending address order, and
// those go to the end of a sorted array, which a caller that knows how many
// are coming can reserve; a comment added below the last one goes to a flat
// hash table beside it. A text replaced by another stays in the pool: a
// comment is changed by a few passes at most, so what is left behind is
// bounded by the texts those passes made.
//
// Every operation leaves the table as it was when an allocation fails.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/flat_hash.hpp"

namespace zuviz {

class CommentTable {
 public:
  CommentTable() = default;
  // The comments in the order given; a later one for an address already
  // held is left out, as `try_emplace` leaves it.
  CommentTable(std::initializer_list<std::pair<std::uint32_t, std::string_view>> comments) {
    for (const auto& [address, text] : comments) try_emplace(address, text);
  }

  // The comments a pass adds to `beneath`, the comments made before it: the
  // table answers `find` and `contains` for both (its own first) and takes
  // every addition, joins and replacements of the comments beneath
  // included, as if they were made in `beneath`, which stays as it was and
  // must outlive the table. Its size and its listing are of the additions
  // alone. `take_additions` puts them into `beneath`: each pass hands back
  // what it adds, and the one owner of the comments takes them in.
  static CommentTable over(const CommentTable& beneath) {
    CommentTable additions;
    additions.beneath_ = &beneath;
    return additions;
  }
  // Whether this table holds additions over another (`over`).
  bool holds_additions() const { return beneath_ != nullptr; }

  // Puts the comments of `additions`, made `over` this very table, into it:
  // every address ends with the text it has in `additions`. Additions over
  // another table would join texts this one never held: std::invalid_argument,
  // and nothing changes. (An allocation that fails part way leaves the
  // additions taken before it in this table.)
  void take_additions(CommentTable&& additions) {
    if (additions.beneath_ != this) throw std::invalid_argument("comment additions made over another table");
    for (const std::uint32_t a : additions.addresses()) insert_or_assign(a, additions.texts_[additions.own_slot(a)->text - 1]);
    additions = CommentTable{};
  }

  std::size_t size() const { return ascending_.size() + scattered_.size(); }
  bool empty() const { return size() == 0; }

  // Room for `count` comments added in ascending address order.
  void reserve(std::size_t count) { ascending_.reserve(count); }

  // The comment at `address`, or none. The text stays where it is for the
  // table's lifetime, whatever is done to the table later.
  const std::string* find(std::uint32_t address) const {
    const AddressSlot* slot = own_slot(address);
    if (slot != nullptr) return &texts_[slot->text - 1];
    return beneath_ != nullptr ? beneath_->find(address) : nullptr;
  }
  bool contains(std::uint32_t address) const { return find(address) != nullptr; }
  // The comment at `address`; std::out_of_range where there is none.
  const std::string& at(std::uint32_t address) const {
    const std::string* text = find(address);
    if (text == nullptr) throw std::out_of_range("no comment at this address");
    return *text;
  }

  // Puts `text` at `address` unless a comment is there; true when it did.
  bool try_emplace(std::uint32_t address, std::string_view text) {
    if (contains(address)) return false;
    add(address, intern(text));
    return true;
  }

  // Puts `text` at `address`, in place of any comment there.
  void insert_or_assign(std::uint32_t address, std::string_view text) {
    const std::uint32_t id = intern(text);
    if (AddressSlot* slot = own_slot(address)) {
      slot->text = id;
      return;
    }
    add(address, id);
  }

  // Puts `text` at `address`, or adds it after `separator` to the comment
  // already there.
  void append(std::uint32_t address, std::string_view text, std::string_view separator) {
    const std::string* existing = find(address);
    if (existing == nullptr) {
      add(address, intern(text));
      return;
    }
    std::string joined;
    joined.reserve(existing->size() + separator.size() + text.size());
    joined.append(*existing).append(separator).append(text);
    insert_or_assign(address, joined);
  }

  // The addresses that have a comment of this table's own, ascending.
  std::vector<std::uint32_t> addresses() const {
    std::vector<std::uint32_t> out;
    out.reserve(size());
    for (const AddressSlot& slot : ascending_) out.push_back(slot.address);
    scattered_.for_each([&](const AddressSlot& slot) { out.push_back(slot.address); });
    const auto middle = out.begin() + static_cast<std::ptrdiff_t>(ascending_.size());
    std::sort(middle, out.end());
    std::inplace_merge(out.begin(), middle, out.end());
    return out;
  }

  // `f(address, text)` for every comment, in address order.
  template <typename F>
  void for_each_in_order(F&& f) const {
    for (const std::uint32_t a : addresses()) f(a, *find(a));
  }

  // The comments for asks that mostly go up, as a listing's lines do.
  class Cursor;

  // The number of distinct texts kept, the replaced ones included.
  std::size_t text_count() const { return texts_.size(); }

  // The same comments at the same addresses, however each table was made.
  friend bool operator==(const CommentTable& a, const CommentTable& b) {
    if (a.size() != b.size()) return false;
    bool same = true;
    const auto check = [&](const AddressSlot& slot) {
      const std::string* other = b.find(slot.address);
      if (same && (other == nullptr || *other != a.texts_[slot.text - 1])) same = false;
    };
    for (const AddressSlot& slot : a.ascending_) check(slot);
    a.scattered_.for_each(check);
    return same;
  }
  friend std::ostream& operator<<(std::ostream& out, const CommentTable& table) {
    out << '{';
    table.for_each_in_order([&](std::uint32_t address, const std::string& text) {
      out << " 0x" << std::hex << address << std::dec << ": \"" << text << '"';
    });
    return out << " }";
  }

 private:
  // The text number is one more than the text's place in the pool, so that
  // 0 marks a free slot and every address, 0 included, can be a key.
  struct AddressSlot {
    std::uint32_t address;
    std::uint32_t text;
  };
  struct AddressTraits {
    using Slot = AddressSlot;
    using Key = std::uint32_t;
    static constexpr Slot kEmpty{0, 0};
    static bool is_empty(const Slot& slot) { return slot.text == 0; }
    static Key key_of(const Slot& slot) { return slot.address; }
  };
  // Texts by their hash, 0 standing for a free slot (a text whose hash is 0
  // is filed under 1). Two texts of one hash keep the first's slot; the
  // second is stored again for each comment that uses it.
  struct TextSlot {
    std::uint64_t hash;
    std::uint32_t text;
  };
  struct TextTraits {
    using Slot = TextSlot;
    using Key = std::uint64_t;
    static constexpr Slot kEmpty{0, 0};
    static bool is_empty(const Slot& slot) { return slot.hash == 0; }
    static Key key_of(const Slot& slot) { return slot.hash; }
  };

  // The slot of `address` in this table's own stores, never in the one
  // beneath.
  const AddressSlot* own_slot(std::uint32_t address) const {
    const auto at = std::ranges::lower_bound(ascending_, address, {}, &AddressSlot::address);
    if (at != ascending_.end() && at->address == address) return &*at;
    return scattered_.find(address);
  }
  AddressSlot* own_slot(std::uint32_t address) {
    return const_cast<AddressSlot*>(std::as_const(*this).own_slot(address));
  }

  // A comment at an address that has none of this table's own.
  void add(std::uint32_t address, std::uint32_t text) {
    if (ascending_.empty() || ascending_.back().address < address) {
      ascending_.push_back({address, text});
    } else {
      scattered_.insert({address, text});
    }
  }

  std::uint32_t intern(std::string_view text) {
    std::uint64_t hash = std::hash<std::string_view>{}(text);
    if (hash == 0) hash = 1;
    if (const TextSlot* slot = by_text_.find(hash); slot != nullptr && texts_[slot->text - 1] == text) {
      return slot->text;
    }
    texts_.emplace_back(text);
    const auto id = static_cast<std::uint32_t>(texts_.size());
    try {
      by_text_.insert({hash, id});
    } catch (...) {
      texts_.pop_back();
      throw;
    }
    return id;
  }

  std::vector<AddressSlot> ascending_;  // by ascending address
  FlatHashTable<AddressTraits> scattered_;
  FlatHashTable<TextTraits> by_text_;
  std::deque<std::string> texts_;
  const CommentTable* beneath_ = nullptr;  // set for a table of additions
};

// The comments for asks that mostly go up, as a listing's lines do: each
// answer is found from the one before, in steps that double, so that a
// walk in address order costs a few comparisons a line in place of a
// search of the sorted store and a probe of the scattered one. An address
// below the one asked before costs one search. The cursor reads the table
// as it was when made: nothing may be added or replaced while it is used.
class CommentTable::Cursor {
 public:
  explicit Cursor(const CommentTable& table) : table_(&table), ascending_{table.ascending_} {
    // The lines print the comments of the whole run, never a pass's
    // additions alone.
    if (table.holds_additions()) throw std::invalid_argument("a cursor over comment additions");
    if (!table.scattered_.empty()) {
      scattered_sorted_.reserve(table.scattered_.size());
      table.scattered_.for_each([&](const AddressSlot& slot) { scattered_sorted_.push_back(slot); });
      std::ranges::sort(scattered_sorted_, {}, &AddressSlot::address);
      scattered_.slots = scattered_sorted_;
    }
  }
  // A copy would view the other's sorted slots.
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The comment at `address`, or none: what the table's `find` answers.
  const std::string* find(std::uint32_t address) {
    const AddressSlot* slot = ascending_.seek(address);
    if (slot == nullptr && !scattered_.slots.empty()) slot = scattered_.seek(address);
    return slot != nullptr ? &table_->texts_[slot->text - 1] : nullptr;
  }

 private:
  struct Run {
    std::span<const AddressSlot> slots;
    // Each store is asked apart: the scattered one only where the sorted
    // one has no comment.
    std::uint32_t asked = 0;
    std::size_t at = 0;  // the first slot at or above `asked`

    const AddressSlot* seek(std::uint32_t address) {
      const auto below = [&](std::size_t i) { return slots[i].address < address; };
      const auto search = [&](std::size_t low, std::size_t high) {
        const auto first = slots.begin() + static_cast<std::ptrdiff_t>(low);
        const auto last = slots.begin() + static_cast<std::ptrdiff_t>(high);
        return static_cast<std::size_t>(
            std::ranges::lower_bound(first, last, address, {}, &AddressSlot::address) - slots.begin());
      };
      const bool down = address < asked;
      asked = address;
      if (down) {
        at = search(0, slots.size());
      } else if (at < slots.size() && below(at)) {
        // Every slot before `at` was below the address asked before, so
        // below this one too; the answer lies after the last slot below.
        std::size_t low = at;
        std::size_t step = 1;
        while (low + step < slots.size() && below(low + step)) {
          low += step;
          step *= 2;
        }
        at = search(low + 1, std::min(low + step, slots.size()));
      }
      // Otherwise `at` answers this address too: most lines have no comment.
      return at < slots.size() && slots[at].address == address ? &slots[at] : nullptr;
    }
  };

  const CommentTable* table_;
  std::vector<AddressSlot> scattered_sorted_;
  Run ascending_;
  Run scattered_{};
};

// The merge of every pass that adds to what is there: a second comment for
// an address follows the first after " \u00B7 ".
inline void add_address_comment(CommentTable& table, std::uint32_t address, std::string_view text) {
  table.append(address, text, " \u00B7 ");
}

}  // namespace zuviz
