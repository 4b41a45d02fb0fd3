// Reading a finished listing back as an assembler would see its labels:
// what the listing driver and the raw-image branch learn from a first
// listing before deciding on a second run.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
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

// The lines of a listing: split at "\n", a "\r" right before it dropped, a
// last line without "\n" counted, no line for an empty text.
std::vector<std::string_view> listing_lines(std::string_view text);

// The label names the listing defines: every non-empty line that starts
// with neither a blank, a tab nor ";" and ends with ":", without the colon.
NameSet collect_listing_labels(std::string_view text);

// The operand names of the listing's statements that are in `names`.
std::vector<std::string> find_referenced_label_names(
    std::string_view text, const NameSet& names);

}  // namespace zuviz
