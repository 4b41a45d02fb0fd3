#include "pipeline/gfa_call_comments.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "core/dis_options.hpp"
#include "labels/label_selection.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/runtime_services.hpp"
#include "pipeline/walk_preparation.hpp"
#include "render/gfa_comments.hpp"

namespace zuviz {

TrapCallComment gfa_trap_call_comment(const PipelineState& st, const LibraryCallSite& site,
                                      std::string_view name, std::string_view description,
                                      const CommentTable& comments) {
  const std::span<const std::uint8_t> image = st.pre_walk.relocated_text_data;
  const std::uint32_t text_size = st.setup.text_end - st.setup.text_start;
  const LabelTables tables = walk_name_tables(st);
  GfaCommentContext context;
  context.code = CodeImage{st.setup.text_start, image.first(std::min<std::size_t>(image.size(), text_size))};
  context.cpu = st.options.cpu;
  context.fpu = st.options.fpu;
  context.first_names = &tables.first;
  context.symbols = &tables.symbols;
  context.second_names = &tables.second;
  context.addresses = site.flow_insn_list;
  context.position = site.index;
  GfaCallComment made = gfa_call_comment(context, name, description, &comments);
  TrapCallComment out;
  out.call = std::move(made.text);
  // The argument analysis's notes name no instruction of their own: they
  // read beside the call.
  for (std::string& note : made.notes) out.arguments.emplace_back(site.call, std::move(note));
  return out;
}

RuntimeAnnotationServices runtime_services_for(const PipelineState& st) {
  RuntimeAnnotationServices services;
  services.trap_call_comment = [&st](const LibraryCallSite& site, std::string_view name, std::string_view description,
                                     const CommentTable& comments) {
    return gfa_trap_call_comment(st, site, name, description, comments);
  };
  return services;
}

}  // namespace zuviz
