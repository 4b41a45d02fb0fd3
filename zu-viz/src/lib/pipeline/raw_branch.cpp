#include "pipeline/raw_branch.hpp"

#include <fmt/format.h>

#include "pipeline/equate_block.hpp"
#include "pipeline/pipeline_state.hpp"
#include "report/verify.hpp"

namespace zuviz {

std::string raw_image_equates(std::span<const std::pair<std::string, std::uint32_t>> symbol_equates,
                              const std::unordered_set<std::string>& user_equate_names,
                              std::string_view listing, std::string_view keyword) {
  std::string text;
  if (symbol_equates.empty() || user_equate_names.empty()) return text;
  const auto defined = collect_listing_labels(listing);
  std::unordered_set<std::string_view> considered;
  for (const auto& [name, value] : symbol_equates) {
    if (!user_equate_names.contains(name) || defined.contains(name)) continue;
    if (!considered.insert(name).second) continue;
    text += fmt::format("{} {} ${:08X}\n", name, keyword, value);
  }
  return text;
}

void run_raw_image_branch(PipelineState& st) {
  st.listing.equate_text =
      raw_image_equates(st.listing.symbol_equates, st.pre_walk.user_equate_names,
                        st.listing.writer.text, st.pre_walk.equate_keyword);
  auto gfa = gfa_description_texts(st.listing.gfa_program);
  st.output.gfa_abi = std::move(gfa.abi);
  st.output.gfa_library = std::move(gfa.library);
}

}  // namespace zuviz
