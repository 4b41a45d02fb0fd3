/*
 * Keeps an ordered map from offset to value in sorted chunks held through shared pointers, so that
 * copying a map copies only the handles. A lookup picks a chunk by its first offset, then searches
 * inside it by halves. Each write into an existing chunk goes through own(), which clones a chunk
 * that another map still holds. No chunk is left empty, since the chunk search reads the first
 * slot of those it looks at.
 */
#include "cview/stack_slots.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace zuviz {

namespace {

bool slot_before(const StackSlots::Slot& slot, std::int64_t offset) { return slot.first < offset; }

}  // namespace

void StackSlots::clear() {
  chunks_.clear();
  size_ = 0;
}

// With chunks starting at -64, -20 and 0, offset -12 gives 1 and offset -100 gives 0. An empty map
// gives 0 too, though it has no chunk 0, so callers rule that case out first.
std::size_t StackSlots::chunk_for(std::int64_t offset) const {
  const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), offset,
                                      [](std::int64_t o, const std::shared_ptr<Chunk>& c) {
                                        return o < c->slots.front().first;
                                      });
  return after == chunks_.begin() ? 0 : static_cast<std::size_t>(std::distance(chunks_.begin(), after) - 1);
}

StackSlots::Chunk& StackSlots::own(std::size_t c) {
  if (chunks_[c].use_count() > 1) chunks_[c] = std::make_shared<Chunk>(*chunks_[c]);
  return *chunks_[c];
}

const SymbolicValue* StackSlots::find(std::int64_t offset) const {
  if (chunks_.empty()) return nullptr;
  const auto& slots = chunks_[chunk_for(offset)]->slots;
  const auto it = std::lower_bound(slots.begin(), slots.end(), offset, slot_before);
  return it != slots.end() && it->first == offset ? &it->second : nullptr;
}

const SymbolicValue& StackSlots::at(std::int64_t offset) const {
  const SymbolicValue* value = find(offset);
  if (value == nullptr) throw std::out_of_range("no stack slot at this offset");
  return *value;
}

SymbolicValue& StackSlots::operator[](std::int64_t offset) {
  if (find(offset) == nullptr) insert_or_assign(offset, SymbolicValue{});
  // The chunk is looked up again here, as the insertion may have split it and moved the slot to
  // the upper half.
  auto& slots = own(chunk_for(offset)).slots;
  return std::lower_bound(slots.begin(), slots.end(), offset, slot_before)->second;
}

void StackSlots::insert_or_assign(std::int64_t offset, SymbolicValue value) {
  if (chunks_.empty()) {
    chunks_.push_back(std::make_shared<Chunk>(Chunk{{Slot{offset, std::move(value)}}}));
    size_ = 1;
    return;
  }
  const std::size_t c = chunk_for(offset);
  auto& slots = own(c).slots;
  const auto it = std::lower_bound(slots.begin(), slots.end(), offset, slot_before);
  if (it != slots.end() && it->first == offset) {
    it->second = std::move(value);
    return;
  }
  slots.insert(it, Slot{offset, std::move(value)});
  ++size_;
  // The 33rd slot splits the chunk: 16 stay and 17 move to a new chunk right after it, which keeps
  // the chunks ascending.
  if (slots.size() > kChunkSlots) {
    auto upper = std::make_shared<Chunk>();
    const auto half = slots.begin() + static_cast<std::ptrdiff_t>(slots.size() / 2);
    upper->slots.assign(std::make_move_iterator(half), std::make_move_iterator(slots.end()));
    slots.erase(half, slots.end());
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(upper));
  }
}

bool StackSlots::erase(std::int64_t offset) {
  // Tested first, so that a miss clones no shared chunk.
  if (find(offset) == nullptr) return false;
  const std::size_t c = chunk_for(offset);
  auto& slots = own(c).slots;
  slots.erase(std::lower_bound(slots.begin(), slots.end(), offset, slot_before));
  --size_;
  if (slots.empty()) chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
  return true;
}

bool operator==(const StackSlots& a, const StackSlots& b) {
  if (a.size_ != b.size_) return false;
  if (a.chunks_ == b.chunks_) return true;  // the same chunks, shared
  auto ca = a.chunks_.begin();
  auto cb = b.chunks_.begin();
  std::size_t ia = 0;
  std::size_t ib = 0;
  // Equal maps may be cut into chunks at different places, so each side steps through its own. The
  // equal sizes keep both from running past their last slot.
  for (std::size_t n = 0; n < a.size_; ++n) {
    const StackSlots::Slot& sa = (*ca)->slots[ia];
    const StackSlots::Slot& sb = (*cb)->slots[ib];
    if (&sa != &sb && (sa.first != sb.first || !(sa.second == sb.second))) return false;
    if (++ia == (*ca)->slots.size()) ++ca, ia = 0;
    if (++ib == (*cb)->slots.size()) ++cb, ib = 0;
  }
  return true;
}

}  // namespace zuviz
