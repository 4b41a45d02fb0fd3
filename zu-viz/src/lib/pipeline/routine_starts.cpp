/*
 * Turns labelled addresses into routine names, header lines and a library verdict. Automatic
 * labels are named first; the vote then matches the code at each eligible start against the
 * signatures, counting a family and adding a header as two separate outcomes. A label's name
 * serves as a second way to a header when the bytes gave none, but it never adds a vote. The
 * counts and the routines behind them are finally repacked as evidence for the verdict.
 */
#include "pipeline/routine_starts.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "core/listing_writer.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "pipeline/annotation_label_names.hpp"
#include "pipeline/gfa_program_pass.hpp"
#include "annotate/library_verdict.hpp"
#include "pipeline/pre_walk.hpp"

namespace zuviz {
namespace {

bool of_gfa_basic(const LibrarySignature& s) { return signature_library(s) == LibraryFamily::GfaBasic; }

// A header for `a` unless one was made before the vote or by it: the
// call-site pass knew the routine from its callers and said more.
void add_routine_header(RoutineStartVotes& made, const RoutineStartInputs& in, std::uint32_t a,
                        const LibrarySignature& s) {
  // The first header wins, so a signature matched by its bytes keeps its line and a later match by
  // name cannot replace it.
  if (in.routine_headers.contains(a) || made.routine_headers.contains(a)) return;
  made.routine_headers.emplace(a, "; " + comment_safe(strip_toolchain_suffix(s.description)) + "\n");
}

// Only an unambiguous family counts: longest matches from two libraries say
// nothing about which one the program was linked with.
void count_routine_vote(RoutineStartVotes& made, std::uint32_t a,
                        const std::vector<const LibrarySignature*>& longest) {
  // Must come first, because `front()` on an empty list is undefined.
  if (longest.empty()) return;
  const LibraryFamily family = signature_library(*longest.front());
  // Two longest matches of the same family still give one vote; a single match of another family
  // cancels it.
  const bool agree = std::ranges::all_of(
      longest, [family](const LibrarySignature* s) { return signature_library(*s) == family; });
  if (!agree) return;
  // The count and the set grow together, one step per start, so the set holds the routines that
  // account for the count.
  ++made.library_votes[family];
  made.family_routines[family].insert(a);
}

}  // namespace

void name_call_site_labels(const std::set<std::uint32_t>& auto_labels,
                           std::span<const std::pair<std::uint32_t, std::string>> gfa_routine_hits,
                           LabelState& labels) {
  for (const std::uint32_t a : auto_labels) name_label_for_address(a, labels);
  // Runs after the automatic naming so that the routine label replaces the name given there; of
  // two hits on one address, the later one stays in `label_names`.
  for (const auto& [a, routine] : gfa_routine_hits) {
    labels.label_names.insert_or_assign(a, routine);
    name_map_insert_ci(labels.used_names, routine, a);
  }
}

RoutineStartVotes vote_routine_starts(const RoutineStartInputs& in,
                                      std::span<const LibrarySignature> signatures) {
  RoutineStartVotes made;
  std::vector<std::uint32_t> starts(in.labelled_addresses.begin(), in.labelled_addresses.end());
  std::ranges::sort(starts);
  for (const std::uint32_t a : starts) {
    // The binary search relies on `flow_insn_list` being ascending; an unsorted list would
    // silently lose starts.
    if (a < in.text_start || a >= in.text_end || in.blob_starts.contains(a) ||
        !std::ranges::binary_search(in.flow_insn_list, a)) {
      continue;
    }
    std::span<const std::uint8_t> code;
    // The range test above keeps the subtraction from wrapping. With the TEXT at $10000, a start
    // at $10020 reads from offset $20 up to the end of the image; a start past a shorter image
    // leaves `code` empty and can still be found by name.
    if (a - in.text_start < in.image.size()) code = in.image.subspan(a - in.text_start);
    if (!code.empty()) {
      if (const LibrarySignature* s =
              match_library_signature(code, in.annotate_stdlib, in.gfa_runtime, signatures)) {
        // The vote looks at the C libraries alone: GFA-BASIC's own
        // routines say nothing about a C compiler.
        if (in.annotate_stdlib) {
          count_routine_vote(made, a, collect_longest_signature_matches(code, true, false, signatures));
        }
        if (in.gfa_program || of_gfa_basic(*s)) add_routine_header(made, in, a, *s);
      }
    }
    // Checked only after the vote, so a routine that already has a header is still counted for its
    // library.
    if (in.routine_headers.contains(a) || made.routine_headers.contains(a)) continue;
    if (const auto name = in.names.name_at(a)) {
      const LibrarySignature* n = find_library_signature_by_name(*name, signatures);
      if (n != nullptr && (in.gfa_program || of_gfa_basic(*n))) add_routine_header(made, in, a, *n);
    }
  }
  return made;
}

std::optional<LibraryVote> settle_library_verdict(const std::map<LibraryFamily, std::uint32_t>& votes,
                                                  const std::map<LibraryFamily, AddressSet>& family_routines,
                                                  std::optional<std::uint8_t> startup_family,
                                                  std::optional<LibraryVote> earlier) {
  LibraryEvidence evidence;
  for (const auto& [family, count] : votes) evidence.votes.emplace(static_cast<std::uint8_t>(family), count);
  // The evidence is keyed by the family's numeric value and holds ordered sets, so both maps are
  // converted with the same cast to keep votes and routines under matching keys.
  for (const auto& [family, routines] : family_routines) {
    evidence.routines.emplace(static_cast<std::uint8_t>(family),
                              std::set<std::uint32_t>(routines.begin(), routines.end()));
  }
  evidence.startup_family = startup_family;
  return decide_library_vote(evidence, earlier);
}

}  // namespace zuviz
