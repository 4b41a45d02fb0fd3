#include "pipeline/raw_branch.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "labels/label_refs.hpp"

namespace zuviz {

namespace {

// How far below a referenced place its anchor label may stand: one item
// (a string, an instruction) rather than a stretch of the image.
constexpr std::uint32_t kAnchorReach = 256;

// Whether `name` opens as a generated label of the default prefixes does
// ("_L", "_l", "_T", "_t").
bool has_generated_head(std::string_view name) {
  return name.size() > 2 && name[0] == '_' && std::string_view("LlTt").find(name[1]) != std::string_view::npos;
}

// A named label counts in the same numbers as the generated ones: its
// address less the base. One the listing no longer defines (stripped after
// the walk) anchors nothing.
template <typename Wanted>
void add_walk_anchors(std::vector<LabelEntry>& anchors, const NotedNames& defined, const RawEquateInputs& in,
                      Wanted&& wanted) {
  for (const auto& [address, name] : in.walk_labels) {
    if (address >= in.label_base && wanted(address - in.label_base) && defined.contains(name)) {
      anchors.emplace_back(name, address - in.label_base);
    }
  }
}

// Every label of the listing that may anchor a place, by number. Of two
// labels of one number the sort leaves one last, and which depends on the
// order the labels come in: that of a name set filled in the order the
// lines define them.
std::vector<LabelEntry> all_anchors(const NotedNames& defined, const RawEquateInputs& in) {
  NameSet all_defined;
  all_defined.reserve(defined.size());
  defined.for_each_in_order([&](std::string_view name) { all_defined.emplace(name); });
  std::vector<LabelEntry> entries;
  entries.reserve(all_defined.size());
  for (const auto& name : all_defined) entries.emplace_back(name, 0);
  const std::unordered_set<std::string> none;
  auto anchors = filter_auto_label_names(std::move(entries), none, none, in.label_prefix, in.label_start);
  add_walk_anchors(anchors, defined, in, [](std::uint32_t) { return true; });
  std::ranges::sort(anchors, {}, &LabelEntry::second);
  return anchors;
}

// The labels that may anchor one of `references`, by number: those at or
// within reach below one, found among the generated labels of the default
// prefixes the listing defines, in the order its lines define them, and
// the walk's named labels. None when two names of one number are the
// nearest to a reference: only the full list of `all_anchors` answers
// alike for them.
std::optional<std::vector<LabelEntry>> nearby_anchors(const NotedNames& defined,
                                                      std::span<const LabelEntry> references,
                                                      const RawEquateInputs& in) {
  std::vector<std::uint32_t> numbers;
  numbers.reserve(references.size());
  for (const auto& reference : references) numbers.push_back(reference.second);
  std::ranges::sort(numbers);
  const auto in_reach = [&](std::uint32_t anchor) {
    const auto at = std::ranges::lower_bound(numbers, anchor);
    return at != numbers.end() && *at - anchor <= kAnchorReach;
  };
  std::vector<LabelEntry> entries;
  defined.for_each_in_order([&](std::string_view name) {
    if (has_generated_head(name)) entries.emplace_back(name, 0);
  });
  const std::unordered_set<std::string> none;
  auto anchors = filter_auto_label_names(std::move(entries), none, none, std::nullopt, in.label_start);
  std::erase_if(anchors, [&](const LabelEntry& anchor) { return !in_reach(anchor.second); });
  add_walk_anchors(anchors, defined, in, in_reach);
  std::ranges::sort(anchors, {}, &LabelEntry::second);
  for (const std::uint32_t number : numbers) {
    const auto above = std::ranges::upper_bound(anchors, number, {}, &LabelEntry::second);
    if (above == anchors.begin()) continue;
    const auto nearest = std::prev(above);
    if (number - nearest->second > kAnchorReach) continue;
    for (auto same = nearest; same != anchors.begin() && std::prev(same)->second == nearest->second; --same) {
      if (std::prev(same)->first != nearest->first) return std::nullopt;
    }
  }
  return anchors;
}

}  // namespace

std::string raw_image_equates(const NotedNames& defined, const NotedNames& used, const RawEquateInputs& in,
                              NotedNames* written) {
  std::string text;
  NameSet considered;
  if (in.user_equate_names != nullptr) {
    for (const auto& [name, value] : in.symbol_equates) {
      if (!in.user_equate_names->contains(name) || defined.contains(name)) continue;
      if (!considered.insert(name).second) continue;
      text += fmt::format("{} {} ${:08X}\n", name, in.keyword, value);
      note_used_name(written, name);
    }
  }
  // The generated labels the statements use and no line defines.
  std::vector<LabelEntry> candidates;
  used.for_each([&](std::string_view name) {
    if (!defined.contains(name) && !considered.contains(name)) candidates.emplace_back(name, 0);
  });
  const std::unordered_set<std::string> none;
  auto references = filter_auto_label_names(std::move(candidates), none, none, in.label_prefix, in.label_start);
  if (references.empty()) return text;
  std::sort(references.begin(), references.end());
  references.erase(std::unique(references.begin(), references.end()), references.end());
  // A reference to a place the listing has no line for (an odd address
  // inside a string or an instruction) is spelt from the nearest generated
  // label below it, so that the text assembles to the same bytes at any
  // origin and PC-relative operands stay in reach on every CPU. A prefix
  // of the user's may spell a generated label in any way, so then every
  // label is looked at.
  std::optional<std::vector<LabelEntry>> anchors;
  if (!in.label_prefix) anchors = nearby_anchors(defined, references, in);
  if (!anchors) anchors = all_anchors(defined, in);
  for (const auto& [name, number] : references) {
    note_used_name(written, name);
    const auto above = std::ranges::upper_bound(*anchors, number, {}, &LabelEntry::second);
    if (above != anchors->begin() && number - std::prev(above)->second <= kAnchorReach) {
      const auto& anchor = *std::prev(above);
      text += fmt::format("{} {} {}+{}\n", name, in.keyword, anchor.first, number - anchor.second);
      continue;
    }
    // A raw listing places its text with an origin line, so the label is
    // otherwise defined by its absolute address. Each name spells one number.
    text += fmt::format("{} {} ${:08X}\n", name, in.keyword, number + in.label_base);
  }
  return text;
}

}  // namespace zuviz
