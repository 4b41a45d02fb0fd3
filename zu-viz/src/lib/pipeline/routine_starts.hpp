// The routine starts of the TEXT once the call-site pass is done: the names
// of the automatic labels, one C-library vote and a header line per
// recognised routine start, and the verdict that the listing header prints.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "annotate/library_verdict.hpp"
#include "core/address_set.hpp"
#include "crt/lib_signatures.hpp"
#include "labels/label_interning.hpp"
#include "pipeline/annotation_label_names.hpp"

namespace zuviz {

// Every automatic label of `auto_labels` gets its name in `labels`,
// ascending (so that the labels the call-site pass added are numbered like
// those before them); a GFA-BASIC run-time routine reached through A6 (the
// (target, routine label) pairs of `gfa_routine_hits`) is called by its
// routine label.
void name_call_site_labels(const std::set<std::uint32_t>& auto_labels,
                           std::span<const std::pair<std::uint32_t, std::string>> gfa_routine_hits,
                           LabelState& labels);

// What the routine-start vote reads: the labelled addresses, the TEXT
// bounds, the blob starts, the instruction starts found by flow (ascending),
// the relocated TEXT and DATA from the TEXT start, the label names, the
// headers made before it, and which libraries it may look for.
struct RoutineStartInputs {
  const AddressSet& labelled_addresses;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  const AddressSet& blob_starts;
  std::span<const std::uint32_t> flow_insn_list;
  std::span<const std::uint8_t> image;
  const AnnotationLabelNames& names;
  const std::map<std::uint32_t, std::string>& routine_headers;
  bool annotate_stdlib = false;
  bool gfa_runtime = false;  // a GFA-BASIC run-time's routines are looked for
  bool gfa_program = false;
};

// The routine headers the vote adds (never in place of one made before)
// and the C-library votes it counts, with the routines behind each.
struct RoutineStartVotes {
  std::map<std::uint32_t, std::string> routine_headers;
  std::map<LibraryFamily, std::uint32_t> library_votes;
  std::map<LibraryFamily, AddressSet> family_routines;
};

// Each labelled instruction start of the TEXT outside the data blobs, in
// ascending order: the C family its bytes show gets a vote when C-library
// annotation is on and the longest signatures there agree on it; a routine
// of GFA-BASIC, or any recognised routine of a GFA-BASIC program, gets a
// header line naming it unless it has one already.
RoutineStartVotes vote_routine_starts(const RoutineStartInputs& in,
                                      std::span<const LibrarySignature> signatures);

// The verdict from all votes; what the start-up pass gave (`earlier`) stays
// when the votes decide nothing.
std::optional<LibraryVote> settle_library_verdict(const std::map<LibraryFamily, std::uint32_t>& votes,
                                                  const std::map<LibraryFamily, AddressSet>& family_routines,
                                                  std::optional<std::uint8_t> startup_family,
                                                  std::optional<LibraryVote> earlier);



}  // namespace zuviz
