// The run-time call-site pass: one walk over the decoded TEXT that comments
// the calls of recognised C library and GFA-BASIC run-time routines with
// their arguments and the use of their results, counts the library family
// of every recognised callee, and gives those routines a header line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/comment_table.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct PipelineState;
struct RuntimeAnnotationServices;
class AnnotationLabelNames;

// What became of one instruction as a direct call (BSR/JSR to an address).
enum class DirectCall : std::uint8_t {
  NotDirect,     // not such a call: the GFA register-call comments may take it
  Unrecognised,  // a direct call to no known routine: the operand comments may take it
  Silenced,      // a known routine outside a GFA-BASIC program: nothing more is said
  Commented,     // the call and its routine are commented
};

// The comments of one direct call at `flow_insn_list[index]`, added to
// `comments` with `add_address_comment`; records, votes and routine headers
// go to the run's state.
DirectCall annotate_direct_call(PipelineState& st, const RuntimeAnnotationServices& services,
                                const AnnotationLabelNames& names,
                                const vq::m68k::DecodedInstruction& insn, std::size_t index,
                                CommentTable& comments);

// What the pass hands back: the routines the run-time calls reach that have
// no automatic label yet, ascending, which get one (`add_automatic_labels`),
// and the comments it adds over those made before it.
struct CallSiteProduct {
  std::vector<std::uint32_t> new_labels;
  CommentTable comments;
};

// The whole pass; nothing unless C library or GFA-BASIC annotation is on.
// `prior` is the comments made before it.
CallSiteProduct run_call_site_pass(PipelineState& st, const RuntimeAnnotationServices& services,
                                   const CommentTable& prior);

}  // namespace zuviz
