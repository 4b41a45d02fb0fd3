#include "pipeline/gfa_call_comments.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "classify/reg_effects.hpp"
#include "core/dis_options.hpp"
#include "input/decode_front.hpp"
#include "labels/label_selection.hpp"
#include "pipeline/gfa_program_pass.hpp"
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
  const LabelTables tables = walk_name_tables(st.walk_prep, st.pre_walk.named_labels);
  GfaCommentContext context;
  context.code = CodeImage{st.setup.text_start, image.first(std::min<std::size_t>(image.size(), text_size))};
  context.cpu = st.options.cpu;
  context.fpu = st.options.fpu;
  context.first_names = &tables.first;
  context.symbols = &tables.symbols;
  context.second_names = &tables.second;
  context.addresses = site.flow_insn_list;
  context.position = site.index;
  context.stops = &st.pre_walk.labelled_addresses;
  // The program's named slots: a string's length word, a float's exponent
  // word and a named variable show as their names in the call's arguments.
  std::optional<GfaVariableTables> variables;
  if (st.listing.gfa_labels) {
    variables = gfa_variable_tables(*st.listing.gfa_labels);
    context.has_variables = true;
    context.variable_len_name = [&](std::int16_t d) { return gfa_string_length_name(*variables, d); };
    context.variable_exp_name = [&](std::int16_t d) { return gfa_float_exponent_name(*variables, d); };
    context.variable_name = [&](std::uint8_t an, std::int16_t d) -> std::optional<std::string> {
      const auto it = st.listing.gfa_labels->slot_labels.find(GfaSlotKey{an, d});
      if (it == st.listing.gfa_labels->slot_labels.end()) return std::nullopt;
      return it->second;
    };
  }
  GfaCallComment made = gfa_call_comment(context, name, description, &comments);
  TrapCallComment out;
  out.call = std::move(made.text);
  // Each argument note stays at the instruction that loads the argument.
  out.arguments = std::move(made.notes);
  return out;
}

GfaCallSite gfa_call_site(const PipelineState& st, std::size_t index) {
  const std::span<const std::uint8_t> image = st.pre_walk.relocated_text_data;
  const std::size_t text_size = st.setup.text_end - st.setup.text_start;
  return GfaCallSite{.base = st.setup.text_start,
                     .bytes = image.first(std::min(image.size(), text_size)),
                     .cpu = st.options.cpu,
                     .fpu = st.options.fpu,
                     .addresses = st.pre_walk.flow_insn_list,
                     .position = index,
                     .stops = &st.pre_walk.labelled_addresses,
                     .decode = decode_insn_at,
                     .written_address_registers = written_address_mask,
                     .written_data_registers = written_data_mask};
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
