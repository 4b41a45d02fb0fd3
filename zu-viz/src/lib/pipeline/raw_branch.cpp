#include "pipeline/raw_branch.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "labels/label_refs.hpp"
#include "pipeline/equate_block.hpp"
#include "pipeline/listing_marks.hpp"
#include "pipeline/pipeline_state.hpp"
#include "report/verify.hpp"

namespace zuviz {

namespace {

// How far below a referenced place its anchor label may stand: one item
// (a string, an instruction) rather than a stretch of the image.
constexpr std::uint32_t kAnchorReach = 256;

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
  // Most listings define every generated label they mention: then none of
  // their references can be an undefined one, and the full read-back of
  // every line, a twentieth of a large image's run, is not needed. A prefix of
  // the user's may spell a generated label in any way, so it is read then.
  const bool read_back = in.label_prefix.has_value() || mentions_undefined_generated_label(listing);
  const auto used = read_back ? collect_listing_symbols(listing)
                              : std::vector<std::pair<std::string, ReferenceCount>>{};
  auto references =
      undefined_generated_labels(used, defined, considered, in.label_prefix, in.label_start);
  std::sort(references.begin(), references.end());
  references.erase(std::unique(references.begin(), references.end()), references.end());
  // A reference to a place the listing has no line for (an odd address
  // inside a string or an instruction) is spelt from the nearest generated
  // label below it, so that the text assembles to the same bytes at any
  // origin and PC-relative operands stay in reach on every CPU.
  std::vector<LabelEntry> anchors;
  if (!references.empty()) {
    const NameSet all_defined = defined.empty() ? listing_label_names(listing) : defined;
    std::vector<LabelEntry> entries;
    entries.reserve(all_defined.size());
    for (const auto& name : all_defined) entries.emplace_back(name, 0);
    const std::unordered_set<std::string> none;
    anchors = filter_auto_label_names(std::move(entries), none, none, in.label_prefix, in.label_start);
    // A named label counts in the same numbers as the generated ones: its
    // address less the base. One the listing no longer defines (stripped
    // after the walk) anchors nothing.
    for (const auto& [address, name] : in.walk_labels) {
      if (address >= in.label_base && all_defined.contains(name)) anchors.emplace_back(name, address - in.label_base);
    }
    std::ranges::sort(anchors, {}, &LabelEntry::second);
  }
  for (const auto& [name, number] : references) {
    const auto above = std::ranges::upper_bound(anchors, number, {}, &LabelEntry::second);
    if (above != anchors.begin() && number - std::prev(above)->second <= kAnchorReach) {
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

void run_raw_image_branch(PipelineState& st) {
  const DisOptions& o = st.options;
  RawEquateInputs in{.symbol_equates = st.listing.symbol_equates,
                     .user_equate_names = &st.pre_walk.user_equate_names,
                     .keyword = st.pre_walk.equate_keyword,
                     .label_base = st.inputs.program->load_base,
                     .label_prefix = std::nullopt,
                     .label_start = o.label_start,
                     .walk_labels = st.functions.walk_labels};
  if (o.label_prefix) in.label_prefix = *o.label_prefix;
  st.listing.equate_text = raw_image_equates(st.listing.writer.text, in);
  auto gfa = gfa_description_texts(st.listing.gfa_program);
  st.output.gfa_abi = std::move(gfa.abi);
  st.output.gfa_library = std::move(gfa.library);
}

}  // namespace zuviz
