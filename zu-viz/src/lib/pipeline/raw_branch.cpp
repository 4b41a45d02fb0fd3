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
#include "render/equate_block.hpp"
#include "report/listing_marks.hpp"
#include "report/verify.hpp"

namespace zuviz {

namespace {

// How far below a referenced place its anchor label may stand: one item
// (a string, an instruction) rather than a stretch of the image.
constexpr std::uint32_t kAnchorReach = 256;

// The heads of the generated labels of the default prefixes ("_L", "_l",
// "_T", "_t"): the only names the equates are written for.
constexpr std::string_view kGeneratedHeads = "LlTt";

// A named label counts in the same numbers as the generated ones: its
// address less the base. One the listing no longer defines (stripped after
// the walk) anchors nothing.
template <typename Wanted>
void add_walk_anchors(std::vector<LabelEntry>& anchors, const NameSet& all_defined,
                      const RawEquateInputs& in, Wanted&& wanted) {
  for (const auto& [address, name] : in.walk_labels) {
    if (address >= in.label_base && wanted(address - in.label_base) && all_defined.contains(name)) {
      anchors.emplace_back(name, address - in.label_base);
    }
  }
}

// Every label of the listing that may anchor a place, by number.
std::vector<LabelEntry> all_anchors(std::string_view listing, const NameSet& defined,
                                    const RawEquateInputs& in) {
  const NameSet all_defined = defined.empty() ? listing_label_names(listing) : defined;
  std::vector<LabelEntry> entries;
  entries.reserve(all_defined.size());
  for (const auto& name : all_defined) entries.emplace_back(name, 0);
  const std::unordered_set<std::string> none;
  auto anchors = filter_auto_label_names(std::move(entries), none, none, in.label_prefix, in.label_start);
  add_walk_anchors(anchors, all_defined, in, [](std::uint32_t) { return true; });
  std::ranges::sort(anchors, {}, &LabelEntry::second);
  return anchors;
}

// The labels that may anchor one of `references`, by number: those at or
// within reach below one, found among the generated labels the listing
// defines (`labels`, default prefixes) and the walk's named labels. None
// when two names of one number are the nearest to a reference: which of
// them `all_anchors` puts last depends on the order the listing's names
// are held in, and only the full list answers alike.
std::optional<std::vector<LabelEntry>> nearby_anchors(std::string_view listing,
                                                      std::span<const std::string_view> labels,
                                                      const NameSet& defined,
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
  entries.reserve(labels.size());
  for (const std::string_view name : labels) entries.emplace_back(name, 0);
  const std::unordered_set<std::string> none;
  auto anchors = filter_auto_label_names(std::move(entries), none, none, std::nullopt, in.label_start);
  std::erase_if(anchors, [&](const LabelEntry& anchor) { return !in_reach(anchor.second); });
  // The walk's names are looked up among all labels only when one of them
  // stands near a reference, which is seldom.
  const bool walk_near = std::ranges::any_of(in.walk_labels, [&](const auto& walked) {
    return walked.first >= in.label_base && in_reach(walked.first - in.label_base);
  });
  if (walk_near) {
    const NameSet all_defined = defined.empty() ? listing_label_names(listing) : defined;
    add_walk_anchors(anchors, all_defined, in, in_reach);
  }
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

std::string raw_image_equates(std::string_view listing, const RawEquateInputs& in) {
  std::string text;
  // The references come back without the names the listing defines, so its
  // labels are only gathered for the user's equates.
  NameSet defined;
  std::unordered_set<std::string> considered;
  if (in.user_equate_names != nullptr && !in.user_equate_names->empty()) {
    defined = listing_label_names(listing);
    for (const auto& [name, value] : in.symbol_equates) {
      if (!in.user_equate_names->contains(name) || defined.contains(name)) continue;
      if (!considered.insert(name).second) continue;
      text += fmt::format("{} {} ${:08X}\n", name, in.keyword, value);
    }
  }
  std::vector<LabelEntry> references;
  std::optional<std::vector<LabelEntry>> anchors;
  if (in.label_prefix) {
    // A prefix of the user's may spell a generated label in any way, so
    // every name the listing refers to is read.
    const auto used = collect_listing_symbols(listing);
    references = undefined_generated_labels(used, defined, considered, in.label_prefix, in.label_start);
  } else {
    // Without one, a generated label begins with "_" and a head letter:
    // only the lines that hold such a pair are read.
    const auto read = read_back_underscore_names(listing, kGeneratedHeads);
    std::vector<LabelEntry> candidates;
    for (const std::string_view name : read.undefined) {
      if (!defined.contains(name) && !considered.contains(std::string(name))) candidates.emplace_back(name, 0);
    }
    const std::unordered_set<std::string> none;
    references = filter_auto_label_names(std::move(candidates), none, none, std::nullopt, in.label_start);
    if (!references.empty()) anchors = nearby_anchors(listing, read.labels, defined, references, in);
  }
  std::sort(references.begin(), references.end());
  references.erase(std::unique(references.begin(), references.end()), references.end());
  // A reference to a place the listing has no line for (an odd address
  // inside a string or an instruction) is spelt from the nearest generated
  // label below it, so that the text assembles to the same bytes at any
  // origin and PC-relative operands stay in reach on every CPU.
  if (!references.empty() && !anchors) anchors = all_anchors(listing, defined, in);
  for (const auto& [name, number] : references) {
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
