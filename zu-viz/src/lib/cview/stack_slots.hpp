// The stack slots of a path state: values keyed by their offset from the
// routine's entry stack pointer, visited in ascending offset order.
//
// The flow walk keeps one state per instruction, and neighbouring states
// differ in a slot or two: a routine of a few thousand pushes would hold
// millions of slot copies if every state owned its map. The slots therefore
// live in sorted chunks that copies of a map share; a change copies only
// the chunk it touches (and the list of chunk handles). What a reader sees is
// an ordinary ordered map with value semantics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/routine_flow.hpp"

namespace zuviz {

class StackSlots {
 public:
  using Slot = std::pair<std::int64_t, SymbolicValue>;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();

  // The value at exactly `offset`, or null.
  const SymbolicValue* find(std::int64_t offset) const;
  // The value at `offset`; std::out_of_range when there is none.
  const SymbolicValue& at(std::int64_t offset) const;
  // The value at `offset`, made (empty) when there is none; the reference
  // stays good until the map is next changed or copied.
  SymbolicValue& operator[](std::int64_t offset);
  void insert_or_assign(std::int64_t offset, SymbolicValue value);
  bool erase(std::int64_t offset);

  // Calls `visit(offset, value)` for the slots from the first whose offset
  // is at least `from`, in ascending order, while it returns true.
  template <typename Visit>
  void visit_from(std::int64_t from, Visit&& visit) const {
    for (std::size_t c = chunk_for(from); c < chunks_.size(); ++c) {
      for (const Slot& slot : chunks_[c]->slots) {
        if (slot.first < from) continue;
        if (!visit(slot.first, slot.second)) return;
      }
    }
  }
  // Every slot, ascending.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const auto& chunk : chunks_) {
      for (const Slot& slot : chunk->slots) visit(slot.first, slot.second);
    }
  }
  // Every slot's value, ascending, for changing in place.
  template <typename Change>
  void change_each(Change&& change) {
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      for (Slot& slot : own(c).slots) change(slot.first, slot.second);
    }
  }

  friend bool operator==(const StackSlots& a, const StackSlots& b);

 private:
  struct Chunk {
    std::vector<Slot> slots;  // ascending, never empty
  };
  static constexpr std::size_t kChunkSlots = 32;

  // The chunk that holds `offset` or would take it: the last chunk whose
  // first offset is not above it (0 when it lies below every chunk).
  std::size_t chunk_for(std::int64_t offset) const;
  // Chunk `c`, copied first when another map shares it.
  Chunk& own(std::size_t c);

  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace zuviz
