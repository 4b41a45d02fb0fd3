#include "pipeline/routine_starts.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "core/listing_writer.hpp"
#include "crt/switch_dispatch.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "pipeline/annotation_label_names.hpp"
#include "pipeline/gfa_program_pass.hpp"
#include "annotate/library_verdict.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/pre_walk.hpp"

namespace zuviz {
namespace {

bool of_gfa_basic(const LibrarySignature& s) { return signature_library(s) == LibraryFamily::GfaBasic; }

// Never replaces a header already made: the call-site pass knew the
// routine from its callers and said more.
void add_routine_header(std::map<std::uint32_t, std::string>& headers, std::uint32_t a,
                        const LibrarySignature& s) {
  if (headers.contains(a)) return;
  headers.emplace(a, "; " + comment_safe(strip_toolchain_suffix(s.description)) + "\n");
}

// Only an unambiguous family counts: longest matches from two libraries say
// nothing about which one the program was linked with.
void count_routine_vote(AnnotationState& evidence, std::uint32_t a,
                        const std::vector<const LibrarySignature*>& longest) {
  if (longest.empty()) return;
  const LibraryFamily family = signature_library(*longest.front());
  const bool agree = std::ranges::all_of(
      longest, [family](const LibrarySignature* s) { return signature_library(*s) == family; });
  if (!agree) return;
  ++evidence.library_votes[family];
  evidence.family_routines[family].insert(a);
}

}  // namespace

void name_call_site_labels(PipelineState& st) {
  RunLabelState labels(st);
  for (const std::uint32_t a : st.pre_walk.auto_labels) name_label_for_address(a, labels.state());
  auto& pw = st.pre_walk;
  for (const auto& [a, routine] : pw.gfa_routine_hits) {
    pw.label_names.insert_or_assign(a, routine);
    name_map_insert_ci(pw.label_names_ci, routine, a);
  }
}

void vote_routine_starts(PipelineState& st, std::span<const LibrarySignature> signatures) {
  const DisOptions& o = st.options;
  const bool gfa_program = is_gfa_program(st);
  const auto& flow = st.pre_walk.flow_insn_list;
  AnnotationState& ann = st.annotation;
  const AnnotationLabelNames names(st);

  std::vector<std::uint32_t> starts(st.pre_walk.labelled_addresses.begin(),
                                    st.pre_walk.labelled_addresses.end());
  std::ranges::sort(starts);
  for (const std::uint32_t a : starts) {
    if (a < st.setup.text_start || a >= st.setup.text_end || st.blobs.blob_starts.contains(a) ||
        !std::ranges::binary_search(flow, a)) {
      continue;
    }
    if (const auto code = image_bytes_from(st, a); !code.empty()) {
      if (const LibrarySignature* s =
              match_library_signature(code, o.annotate_stdlib, st.targets.gfa_runtime, signatures)) {
        // The vote looks at the C libraries alone: GFA-BASIC's own
        // routines say nothing about a C compiler.
        if (o.annotate_stdlib) {
          count_routine_vote(ann, a, collect_longest_signature_matches(code, true, false, signatures));
        }
        if (gfa_program || of_gfa_basic(*s)) add_routine_header(ann.routine_headers, a, *s);
      }
    }
    if (ann.routine_headers.contains(a)) continue;
    if (const auto name = names.name_at(a)) {
      const LibrarySignature* n = find_library_signature_by_name(*name, signatures);
      if (n != nullptr && (gfa_program || of_gfa_basic(*n))) add_routine_header(ann.routine_headers, a, *n);
    }
  }
}

void settle_library_verdict(PipelineState& st) {
  AnnotationState& ann = st.annotation;
  LibraryEvidence evidence;
  for (const auto& [family, votes] : ann.library_votes) {
    evidence.votes.emplace(static_cast<std::uint8_t>(family), votes);
  }
  for (const auto& [family, routines] : ann.family_routines) {
    evidence.routines.emplace(static_cast<std::uint8_t>(family),
                              std::set<std::uint32_t>(routines.begin(), routines.end()));
  }
  evidence.startup_family = ann.startup_family;
  ann.library_vote = decide_library_vote(evidence, ann.library_vote);
}

void annotate_switch_dispatches(PipelineState& st) {
  const SwitchDispatchInputs inputs{.flow_insn_list = st.pre_walk.flow_insn_list,
                                    .image_base = st.setup.text_start,
                                    .image = st.pre_walk.relocated_text_data,
                                    .text_start = st.setup.text_start,
                                    .text_end = st.setup.text_end,
                                    .cpu = st.options.cpu,
                                    .fpu = st.options.fpu};
  annotate_switch_dispatch(inputs, st.annotation.comments);
}

void release_library_evidence(PipelineState& st) {
  st.annotation.library_votes.clear();
  st.annotation.family_routines.clear();
}

}  // namespace zuviz
