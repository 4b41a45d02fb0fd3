#include "vq/link/string_merge.hpp"

#include <algorithm>
#include <iterator>

namespace vq::link {

void MergedStringState::add_span(MergedStringSpan span) {
  const std::size_t index = spans_.size();
  const std::uint64_t start = span.start;
  const std::uint64_t end = start + span.len;  // 64-bit: a string may end at 2^32
  const std::pair key{span.object, span.section};
  spans_.push_back(std::move(span));
  if (start == end) return;

  // The new string owns the gaps that earlier strings left in its range;
  // the earlier strings keep the rest. Every joined interval met here is
  // folded into one, so each is walked over only once.
  SectionCover& cover = covers_[key];
  const auto own = [&](std::uint64_t from, std::uint64_t to) {
    if (from < to) cover.pieces.emplace(from, Piece{to, index});
  };
  auto it = cover.joined.upper_bound(start);
  if (it != cover.joined.begin() && std::prev(it)->second >= start) --it;
  std::uint64_t cursor = start;
  std::uint64_t joined_start = start;
  std::uint64_t joined_end = end;
  while (it != cover.joined.end() && it->first <= end) {
    own(cursor, it->first);
    cursor = std::max(cursor, it->second);
    joined_start = std::min(joined_start, it->first);
    joined_end = std::max(joined_end, it->second);
    it = cover.joined.erase(it);
  }
  own(cursor, end);
  cover.joined.emplace(joined_start, joined_end);
}

void MergedStringState::set_position(std::string text, std::uint32_t position) {
  positions_.insert_or_assign(std::move(text), position);
}

const MergedStringSpan* MergedStringState::span_at(std::uint32_t object, std::uint32_t section,
                                                   std::uint32_t offset) const {
  const auto cover = covers_.find({object, section});
  if (cover == covers_.end()) return nullptr;
  auto it = cover->second.pieces.upper_bound(offset);
  if (it == cover->second.pieces.begin()) return nullptr;
  --it;
  if (offset >= it->second.end) return nullptr;
  return &spans_[it->second.span];
}

std::uint32_t remap_merged_string_offset(const MergedStringRemapContext& context, std::uint32_t offset) {
  const MergedStringSpan* span = context.state.span_at(context.object, context.section, offset);
  if (span == nullptr) return offset;
  const auto& positions = context.state.positions();
  const auto placed = positions.find(std::string_view(span->text));
  const std::uint32_t position = placed == positions.end() ? 0 : placed->second;
  return offset - span->start + position;
}

}  // namespace vq::link
