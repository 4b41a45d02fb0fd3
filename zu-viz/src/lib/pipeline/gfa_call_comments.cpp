/*
 * Fills a context with the run's TEXT, processor models, name tables and flow list, and has the
 * comment builder turn one GFA-BASIC run-time call into its text and argument notes. The decoder
 * and register readers that this takes are also handed out as a shared service table and as the
 * description of a single call site. The call-site passes reach the comment through a callback
 * bound to the run's annotation records.
 */
#include "pipeline/gfa_call_comments.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "classify/reg_effects.hpp"
#include "classify/strings.hpp"
#include "core/dis_options.hpp"
#include "gfa/gfa_comments.hpp"
#include "input/decode_front.hpp"
#include "labels/label_refs.hpp"
#include "labels/label_selection.hpp"
#include "pipeline/gfa_program_pass.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "pipeline/runtime_services.hpp"
#include "pipeline/walk_preparation.hpp"
#include "render/ea_syntax.hpp"

namespace zuviz {

// The context made here holds pointers to local tables and callbacks that capture locals by
// reference, so it serves this one call only and must not be kept.
TrapCallComment gfa_trap_call_comment(const AnnotationInputs& in, const GfaAnnotationInputs& gfa,
                                      const LibraryCallSite& site,
                                      std::string_view name, std::string_view description,
                                      const CommentTable& comments) {
  const std::span<const std::uint8_t> image = in.image.bytes;
  const std::uint32_t text_size = in.image.text_end - in.image.text_start;
  const LabelTables tables = walk_name_tables(in);
  GfaCommentContext context;
  context.services = &gfa_comment_services();
  // Only TEXT is offered as code: the image is cut at the text size, and the minimum keeps `first`
  // in bounds when fewer bytes are there than the text claims.
  context.code = CodeImage{in.image.text_start, image.first(std::min<std::size_t>(image.size(), text_size))};
  context.cpu = in.image.cpu;
  context.fpu = in.image.fpu;
  context.first_names = &tables.first;
  context.symbols = &tables.symbols;
  context.second_names = &tables.second;
  context.addresses = site.flow_insn_list;
  context.position = site.index;
  context.stops = in.labelled_addresses;
  // The program's named slots: a string's length word, a float's exponent
  // word and a named variable show as their names in the call's arguments.
  std::optional<GfaVariableTables> variables;
  // `gfa.labels` must point at an optional, which may itself be empty. Then no slot callback is
  // set and arguments show without variable names.
  const std::optional<GfaProgramLabels>& labels = *gfa.labels;
  if (labels) {
    variables = gfa_variable_tables(*labels);
    context.has_variables = true;
    context.variable_len_name = [&](std::int16_t d) { return gfa_string_length_name(*variables, d); };
    context.variable_exp_name = [&](std::int16_t d) { return gfa_float_exponent_name(*variables, d); };
    context.variable_name = [&](std::uint8_t an, std::int16_t d) -> std::optional<std::string> {
      // Slots are keyed by register and displacement together, so the same displacement from
      // another address register is a different variable.
      const auto it = labels->slot_labels.find(GfaSlotKey{an, d});
      if (it == labels->slot_labels.end()) return std::nullopt;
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

GfaCallSite gfa_call_site(const AnnotationInputs& in, std::size_t index) {
  const std::span<const std::uint8_t> image = in.image.bytes;
  const std::size_t text_size = in.image.text_end - in.image.text_start;
  // The scan gets the whole flow list and its own position in it, so it can step back to the
  // loading instructions; the labelled addresses are where it has to stop.
  return GfaCallSite{.base = in.image.text_start,
                     .bytes = image.first(std::min(image.size(), text_size)),
                     .cpu = in.image.cpu,
                     .fpu = in.image.fpu,
                     .addresses = flow_of(in),
                     .position = index,
                     .stops = in.labelled_addresses,
                     .decode = decode_insn_at,
                     .written_address_registers = written_address_mask,
                     .written_data_registers = written_data_mask};
}

const GfaCommentServices& gfa_comment_services() {
  // Built once, on first use, and shared from then on, which is why a context can hold its address
  // without owning it.
  static const GfaCommentServices services{.decode = decode_insn_at,
                                           .written_address_registers = written_address_mask,
                                           .written_data_registers = written_data_mask,
                                           .string_comment = string_comment_at_address,
                                           .label_name = label_name_at,
                                           .write_number = write_asm_int,
                                           .write_label = write_label_ref};
  return services;
}

RuntimeAnnotationServices runtime_services_for(const AnnotationInputs& in, const GfaAnnotationInputs& gfa) {
  RuntimeAnnotationServices services;
  // The tables are read through the pointers of `in` and `gfa`, copied
  // here: the services outlive the records the caller made them from.
  services.trap_call_comment = [in, gfa](const LibraryCallSite& site, std::string_view name,
                                         std::string_view description, const CommentTable& comments) {
    // The captured copies still point at the run's tables, so those must live as long as the
    // returned services.
    return gfa_trap_call_comment(in, gfa, site, name, description, comments);
  };
  return services;
}

}  // namespace zuviz
