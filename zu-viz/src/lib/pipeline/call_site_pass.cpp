#include "pipeline/call_site_pass.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "core/listing_writer.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "pipeline/annotation_label_names.hpp"
#include "pipeline/gfa_program_pass.hpp"
#include "pipeline/label_interning.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/pre_walk.hpp"
#include "pipeline/runtime_services.hpp"
#include "vq/annotate/records.hpp"

namespace zuviz {
namespace {

namespace m68k = vq::m68k;
using CommentMap = std::map<std::uint32_t, std::string>;

std::optional<std::uint32_t> direct_target(const m68k::DecodedInstruction& insn) {
  constexpr std::array<std::string_view, 4> kCalls = {"BSR", "JSR", "BSR.W", "BSR.S"};
  if (std::find(kCalls.begin(), kCalls.end(), insn.mnemonic) == kCalls.end()) return std::nullopt;
  const m68k::Operand& op = insn.operands[0];
  if (const auto* a = op.get<m68k::AbsShort>()) return a->addr;
  if (const auto* a = op.get<m68k::AbsLong>()) return a->addr;
  if (const auto* a = op.get<m68k::PcDisp>()) return a->addr;
  if (const auto* a = op.get<m68k::BranchTarget>()) return a->addr;
  return std::nullopt;
}

// BSR or JSR as the word at `a`: only those can be direct calls, so the
// other instructions need no decoding.
bool may_be_direct_call(const PipelineState& st, std::uint32_t a) {
  const std::span<const std::uint8_t> code = image_bytes_from(st, a);
  if (code.size() < 2) return false;
  const unsigned w = (unsigned{code[0]} << 8) | code[1];
  return (w & 0xFF00u) == 0x6100u || (w & 0xFFC0u) == 0x4E80u;
}

// A system call comment made earlier says what the call does better than a
// library description: a wrapper keeps it alone.
bool names_a_system_call(const CommentMap& comments, std::uint32_t a) {
  const auto it = comments.find(a);
  if (it == comments.end()) return false;
  const std::string_view c = it->second;
  for (const std::string_view head : {"GEMDOS ", "BIOS ", "XBIOS ", "AES ", "VDI ", "Line-A"}) {
    if (c.starts_with(head)) return true;
  }
  return c.find("runtime startup preamble") != std::string_view::npos;
}

// Recogniser texts end up in listing comments; none may end the line.
void add_comment(CommentMap& comments, std::uint32_t a, std::string_view text) {
  vq::annotate::add_address_comment(comments, a, comment_safe(text));
}

AnnotationRecord gfa_record(AnnotationKind kind, std::uint32_t a, std::string text,
                            std::string_view routine) {
  AnnotationRecord r;
  r.address = a;
  r.kind = kind;
  r.call = std::string(routine);
  r.text = std::move(text);
  r.confidence = AnnotationConfidence::Certain;
  r.name_evidence = NameEvidence::None;
  return r;
}

}  // namespace

DirectCall annotate_direct_call(PipelineState& st, const RuntimeAnnotationServices& services,
                                const AnnotationLabelNames& names,
                                const m68k::DecodedInstruction& insn, std::size_t index,
                                CommentMap& comments) {
  const auto target = direct_target(insn);
  if (!target) return DirectCall::NotDirect;
  const auto& flow = st.pre_walk.flow_insn_list;
  // Only a callee the code discovery walked is read: anything else may be
  // data, or lie outside the program.
  if (!std::binary_search(flow.begin(), flow.end(), *target) || st.blobs.blob_starts.contains(*target)) {
    return DirectCall::Unrecognised;
  }
  const DisOptions& o = st.options;
  auto& calls = st.annotation;
  const std::span<const std::uint8_t> code = image_bytes_from(st, *target);

  const std::optional<std::string> label = names.name_at(*target);
  const LibrarySignature* routine =
      match_library_signature(code, o.annotate_stdlib, o.annotate_gfa, services.signatures);
  if (routine != nullptr) {
    if (o.annotate_stdlib) {
      if (const auto family = library_family_at(code, services.signatures)) {
        ++calls.library_votes[*family];
        calls.family_routines[*family].insert(*target);
      }
    }
  } else if (label) {
    routine = find_library_signature_by_name(*label, services.signatures);
  }
  if (routine == nullptr) return DirectCall::Unrecognised;

  const bool gfa_family = signature_library(*routine) == LibraryFamily::GfaBasic;
  const bool gfa_program = is_gfa_program(st);
  if (!gfa_program && !(gfa_family && st.targets.gfa_runtime)) return DirectCall::Silenced;

  const std::uint8_t convention = label && label->starts_with('@') ? 3 : routine->variant;
  const LibraryCallSite site{.call = insn.address,
                             .index = index,
                             .flow_insn_list = flow,
                             .image_base = st.setup.text_start,
                             .image = st.pre_walk.relocated_text_data,
                             .cpu = o.cpu,
                             .fpu = o.fpu};
  std::string description;
  std::string call_comment;
  std::vector<AddressComment> notes;  // argument comments, then result comments
  const auto append = [&notes](std::vector<AddressComment> more) {
    notes.insert(notes.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  const auto c_library_way = [&](std::optional<std::string> helper) {
    call_comment = helper ? std::move(*helper) : description;
    append(services.call_arguments(site, *routine, convention));
    append(services.call_results(site, routine->name));
  };
  if (!gfa_family) {
    description = services.routine_description(routine->description);
    c_library_way(services.helper_call(site));
  } else {
    if (auto own = services.gfa_description(routine->name)) {
      description = std::move(*own);
    } else if (const auto keyword = services.gfa_keyword(routine->name)) {
      description = std::string(keyword->description);
    } else {
      description = routine->description;
    }
    if (gfa_program && o.annotate_gfa) {
      TrapCallComment formatted = services.trap_call_comment(site, routine->name, description, comments);
      call_comment = std::move(formatted.call);
      append(std::move(formatted.arguments));
      if (notes.empty() && services.gfa_parameters(routine->name).empty()) {
        append(services.call_arguments(site, *routine, convention));
      }
      const GfaProgramInfo* info = st.listing.gfa_info ? &*st.listing.gfa_info : nullptr;
      append(services.gfa_call_results(site, routine->name, info));
    } else {
      c_library_way(std::nullopt);
    }
  }

  // The records say what the listing shows.
  call_comment = comment_safe(call_comment);
  for (auto& note : notes) note.second = comment_safe(note.second);
  for (const auto& [a, text] : notes) vq::annotate::add_address_comment(comments, a, text);
  if (!call_comment.empty() && !names_a_system_call(comments, insn.address)) {
    vq::annotate::add_address_comment(comments, insn.address, call_comment);
  }
  if (gfa_family && o.annotate_gfa) {
    auto& records = st.output.annotations;
    records.push_back(gfa_record(AnnotationKind::GfaCall, insn.address, call_comment, routine->name));
    for (const auto& [a, text] : notes) {
      records.push_back(gfa_record(AnnotationKind::GfaArg, a, text, routine->name));
    }
  }
  if (!description.empty()) {
    calls.routine_headers.try_emplace(*target, "; " + comment_safe(description) + "\n");
  }
  return DirectCall::Commented;
}

void run_call_site_pass(PipelineState& st, const RuntimeAnnotationServices& services,
                        CommentMap& comments) {
  const DisOptions& o = st.options;
  if (!o.annotate_stdlib && !o.annotate_gfa) return;
  const bool gfa_annotation = is_gfa_program(st) && o.annotate_gfa;
  const auto& flow = st.pre_walk.flow_insn_list;

  if (gfa_annotation) {
    const GfaDecodeContext decode{st.setup.text_start, st.pre_walk.relocated_text_data, o.cpu, o.fpu};
    for (const auto& [a, text] : services.gfa_string_descriptors(flow, decode)) add_comment(comments, a, text);
  }

  const AnnotationLabelNames names(st);
  for (std::size_t i = 0; i < flow.size(); ++i) {
    if (!may_be_direct_call(st, flow[i])) continue;
    const auto insn = decode_insn_at_address(st, flow[i]);
    if (!insn || insn->is_data()) continue;
    const DirectCall direct = annotate_direct_call(st, services, names, *insn, i, comments);
    if (direct == DirectCall::Silenced) continue;
    // Still to come here, for the instructions that go on: the GFA-BASIC
    // calls through A4 and A6 (only `NotDirect` ones), the A4/A5/A6 operand
    // comments and the indirect call targets, each for GFA annotation only.
  }

  // The routines the run-time calls reach get labels of their own; the new
  // ones are named in ascending order, as the labels fixed before them.
  auto& auto_labels = st.discovery.views.auto_labels;
  std::set<std::uint32_t> added;
  const auto add_label = [&](std::uint32_t a) {
    if (auto_labels.insert(a).second) added.insert(a);
  };
  for (const std::uint32_t a : st.annotation.gfa_slot_targets) add_label(a);
  for (const auto& span : st.gfa_dispatch.gfa_inline_data_spans) add_label(span.second);
  for (const auto& hit : st.pre_walk.gfa_routine_hits) add_label(hit.first);
  if (added.empty()) return;
  RunLabelState labels(st);
  for (const std::uint32_t a : added) intern_label_for_address(a, labels.state());
}

}  // namespace zuviz
