#include "pipeline/raw_branch.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pipeline/equate_block.hpp"
#include "pipeline/pipeline_state.hpp"
#include "report/verify.hpp"

namespace zuviz {

std::string raw_image_equates(std::string_view listing, const RawEquateInputs& in) {
  std::string text;
  // The references come back without the names the listing defines, so its
  // labels are only gathered for the user's equates.
  NameSet defined;
  std::unordered_set<std::string> considered;
  if (in.user_equate_names != nullptr && !in.user_equate_names->empty()) {
    defined = collect_listing_labels(listing);
    for (const auto& [name, value] : in.symbol_equates) {
      if (!in.user_equate_names->contains(name) || defined.contains(name)) continue;
      if (!considered.insert(name).second) continue;
      text += fmt::format("{} {} ${:08X}\n", name, in.keyword, value);
    }
  }
  const auto used = collect_listing_symbols(listing);
  auto references =
      undefined_generated_labels(used, defined, considered, in.label_prefix, in.label_start);
  std::sort(references.begin(), references.end());
  references.erase(std::unique(references.begin(), references.end()), references.end());
  for (const auto& [name, number] : references) {
    // A raw listing places its text with an origin line, so the label is
    // defined by its absolute address. Each name spells one number.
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
                     .label_start = o.label_start};
  if (o.label_prefix) in.label_prefix = *o.label_prefix;
  st.listing.equate_text = raw_image_equates(st.listing.writer.text, in);
  auto gfa = gfa_description_texts(st.listing.gfa_program);
  st.output.gfa_abi = std::move(gfa.abi);
  st.output.gfa_library = std::move(gfa.library);
}

}  // namespace zuviz
