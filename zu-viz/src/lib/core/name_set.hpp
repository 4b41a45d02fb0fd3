// The name sets of a listing: which names it defines and which it uses, as
// the listing read-back finds them and as the stages that write equates and
// strip labels take them.
#pragma once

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

}  // namespace zuviz
