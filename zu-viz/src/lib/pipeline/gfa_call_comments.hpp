// The call comment of a GFA-BASIC run-time routine as the call-site pass
// asks for it: the routine's BASIC keyword with the argument values that
// the loading instructions show.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/comment_table.hpp"
#include "annotate/trap_call_comment.hpp"
#include "crt/call_annotations.hpp"
#include "gfa/gfa_runtime_calls.hpp"

namespace zuviz {

struct AnnotationInputs;
struct GfaAnnotationInputs;
struct GfaCommentServices;
struct RuntimeAnnotationServices;

TrapCallComment gfa_trap_call_comment(const AnnotationInputs& in, const GfaAnnotationInputs& gfa,
                                      const LibraryCallSite& site,
                                      std::string_view name, std::string_view description,
                                      const CommentTable& comments);

// The call at `index` of the walk as the GFA-BASIC argument and result
// annotations read it: the text's bytes and decoder, the run's models, and
// the labelled addresses where their scans end. It borrows from `in`.
GfaCallSite gfa_call_site(const AnnotationInputs& in, std::size_t index);

// The listing's own decoder, register effects, string and label readers and
// spellings, as the GFA-BASIC call comments and A6 slots take them.
const GfaCommentServices& gfa_comment_services();

// The built-in services of the call-site passes, with the call comment bound
// to the run whose records `in` and `gfa` borrow.
RuntimeAnnotationServices runtime_services_for(const AnnotationInputs& in, const GfaAnnotationInputs& gfa);

}  // namespace zuviz
