// The routine starts of the TEXT once the call-site pass is done: the names
// of the automatic labels, one C-library vote and a header line per
// recognised routine start, and the verdict that the listing header prints.
#pragma once

#include <span>

#include "crt/lib_signatures.hpp"

namespace zuviz {

struct PipelineState;

// Every automatic label gets its name, ascending (so that the labels the
// call-site pass added are numbered like those before them); a GFA-BASIC
// run-time routine reached through A6 is called by its routine label.
void name_call_site_labels(PipelineState& st);

// Each labelled instruction start of the TEXT outside the data blobs, in
// ascending order: the C family its bytes show gets a vote when C-library
// annotation is on and the longest signatures there agree on it; a routine
// of GFA-BASIC, or any recognised routine of a GFA-BASIC program, gets a
// header line naming it unless it has one already.
void vote_routine_starts(PipelineState& st, std::span<const LibrarySignature> signatures);

// The verdict from all votes; what the start-up pass gave stays when the
// votes decide nothing.
void settle_library_verdict(PipelineState& st);

// The switch-dispatch comments of the TEXT.
void annotate_switch_dispatches(PipelineState& st);

// The votes and the routines behind them are of no use after the verdict.
void release_library_evidence(PipelineState& st);

}  // namespace zuviz
