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

#include "core/address_set.hpp"
#include "core/comment_table.hpp"
#include "core/pipeline_records.hpp"
#include "crt/lib_signatures.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct AnnotationInputs;
struct GfaAnnotationInputs;
struct RuntimeAnnotationServices;
class AnnotationLabelNames;

// What became of one instruction as a direct call (BSR/JSR to an address).
enum class DirectCall : std::uint8_t {
  NotDirect,     // not such a call: the GFA register-call comments may take it
  Unrecognised,  // a direct call to no known routine: the operand comments may take it
  Silenced,      // a known routine outside a GFA-BASIC program: nothing more is said
  Commented,     // the call and its routine are commented
};

// What the pass hands back: the routines the run-time calls reach that have
// no automatic label yet, ascending, which get one (`add_automatic_labels`);
// the comments it adds over those made before it; its records in the order
// made; the library family votes of the routines called and the routines
// behind them; the header lines of the routines called (the first made for
// a routine stays); and the routines reached through GFA-BASIC run-time
// slots.
struct CallSiteProduct {
  std::vector<std::uint32_t> new_labels;
  CommentTable comments;
  std::vector<AnnotationRecord> records;
  std::map<LibraryFamily, std::uint32_t> library_votes;
  std::map<LibraryFamily, AddressSet> family_routines;
  std::map<std::uint32_t, std::string> routine_headers;
  AddressSet gfa_slot_targets;
};

// The comments of one direct call at the `index`th instruction of the
// walk, added to `made.comments` with `add_address_comment`; its records,
// votes and routine header go to `made` as well.
DirectCall annotate_direct_call(const AnnotationInputs& in, const GfaAnnotationInputs& gfa,
                                const RuntimeAnnotationServices& services, const AnnotationLabelNames& names,
                                const vq::m68k::DecodedInstruction& insn, std::size_t index,
                                CallSiteProduct& made);

// The whole pass; nothing unless C library or GFA-BASIC annotation is on.
// `gfa` is what its GFA-BASIC comments read; `prior` is the comments made
// before it.
CallSiteProduct run_call_site_pass(const AnnotationInputs& in, const GfaAnnotationInputs& gfa,
                                   const RuntimeAnnotationServices& services, const CommentTable& prior);

}  // namespace zuviz
