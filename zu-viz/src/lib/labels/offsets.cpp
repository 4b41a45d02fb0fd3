#include "labels/offsets.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuviz {
namespace {

struct Placement {
  std::size_t line = 0;
  std::uint32_t address = 0;
  std::size_t order = 0;  // position in the caller's list
  std::string_view text;
};

// The first table entry whose address is at or above each asked address.
// Only an entry that exceeds every address before it can be such a first
// entry, so the running maxima, which ascend, answer by halving.
class FirstAtOrAbove {
 public:
  explicit FirstAtOrAbove(const std::vector<std::optional<std::uint32_t>>& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i] && (maxima_.empty() || *table[i] > maxima_.back().first)) {
        maxima_.emplace_back(*table[i], i);
      }
    }
  }

  // (line index, its address), or none when every address is lower.
  std::optional<std::pair<std::size_t, std::uint32_t>> find(std::uint32_t address) const {
    const auto it = std::lower_bound(
        maxima_.begin(), maxima_.end(), address,
        [](const std::pair<std::uint32_t, std::size_t>& m, std::uint32_t a) { return m.first < a; });
    if (it == maxima_.end()) return std::nullopt;
    return std::pair{it->second, it->first};
  }

 private:
  std::vector<std::pair<std::uint32_t, std::size_t>> maxima_;  // (address, line)
};

void put_text(std::string& text, std::vector<std::optional<std::uint32_t>>& entries,
              std::string_view block) {
  if (block.empty()) return;
  text.append(block);
  if (block.back() != '\n') text.push_back('\n');
  entries.insert(entries.end(), count_listing_lines(block), std::nullopt);
}

}  // namespace

ListingWriter insert_sorted_listing_lines(ListingWriter listing,
                                          std::span<const ListingInsertion> pending) {
  if (pending.empty() || !listing.track_addresses) return listing;
  const auto& table = listing.line_addresses;
  const FirstAtOrAbove first(table);

  std::vector<Placement> placements;
  placements.reserve(pending.size());
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const ListingInsertion& p = pending[i];
    const auto hit = first.find(p.address);
    if (hit && hit->second == p.address) {
      placements.push_back({hit->first, p.address, i, p.text});
    } else if (p.later_text) {
      placements.push_back({hit ? hit->first : table.size(), p.address, i, *p.later_text});
    }
  }
  // One pass that writes every placement in front of its line, instead of
  // one insertion per text from the top of the listing each time.
  std::sort(placements.begin(), placements.end(), [](const Placement& a, const Placement& b) {
    if (a.line != b.line) return a.line < b.line;
    if (a.address != b.address) return a.address < b.address;
    return a.order < b.order;
  });

  const std::string_view old_text = listing.text;
  std::string text;
  text.reserve(old_text.size());
  std::vector<std::optional<std::uint32_t>> entries;
  entries.reserve(table.size() + placements.size());
  auto next = placements.begin();
  std::size_t line = 0;
  std::size_t pos = 0;
  while (pos < old_text.size()) {
    for (; next != placements.end() && next->line == line; ++next) put_text(text, entries, next->text);
    const std::size_t nl = old_text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? old_text.size() : nl + 1;
    text.append(old_text.substr(pos, end - pos));
    if (line < table.size()) entries.push_back(table[line]);
    pos = end;
    ++line;
  }
  // A table longer than the text (a writer fed by hand) keeps its entries.
  for (std::size_t i = line; i < table.size(); ++i) entries.push_back(table[i]);
  if (next != placements.end() && !text.empty() && text.back() != '\n') text.push_back('\n');
  for (; next != placements.end(); ++next) put_text(text, entries, next->text);

  listing.text = std::move(text);
  listing.line_addresses = std::move(entries);
  return listing;
}

}  // namespace zuviz
