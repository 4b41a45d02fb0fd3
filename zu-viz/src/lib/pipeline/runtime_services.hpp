// The recognisers the GFA-BASIC program annotations and the run-time
// call-site pass consult: the library signature table and the services of
// the C run-time recognition, the GFA-BASIC annotation, the system call
// comments and the C view. A run takes the built-in ones; a test replaces
// any of them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/comment_table.hpp"
#include "annotate/trap_call_comment.hpp"
#include "crt/call_annotations.hpp"
#include "crt/lib_signatures.hpp"
#include "cview/call_result_flow.hpp"
#include "gfa/gfa_annotation.hpp"
#include "gfa/gfa_catalogue.hpp"
#include "gfa/gfa_finding.hpp"
#include "gfa/gfa_program_labels.hpp"
#include "gfa/gfa_runtime_calls.hpp"

namespace zuviz {

struct RuntimeAnnotationServices {
  std::span<const LibrarySignature> signatures = library_signatures();

  std::function<GfaProgramLabels(const GfaProgramPassInputs&)> gfa_program = annotate_gfa_program;
  std::function<std::vector<AddressComment>(std::span<const std::uint32_t>, const GfaDecodeContext&)>
      gfa_string_descriptors = annotate_gfa_string_descriptors;
  std::function<std::optional<std::string>(std::string_view)> gfa_description =
      gfa_routine_description;
  std::function<const GfaKeyword*(std::string_view)> gfa_keyword = find_gfa_keyword;
  std::function<std::span<const GfaParameter>(std::string_view)> gfa_parameters =
      gfa_routine_parameters;
  std::function<std::vector<AddressComment>(const GfaCallSite&, std::string_view,
                                            const GfaProgramLabels*)>
      gfa_call_results = annotate_gfa_call_results;
  std::function<std::optional<GfaRoutineInfo>(std::int16_t)> gfa_a4_routine = gfa_routine_at_a4_offset;

  // The run binds this to its own GFA-BASIC call comment, which reads the
  // run's label tables (`runtime_services_for`).
  std::function<TrapCallComment(const LibraryCallSite&, std::string_view, std::string_view,
                                const CommentTable&)>
      trap_call_comment;

  std::function<std::optional<std::string>(const LibraryCallSite&)> helper_call =
      annotate_runtime_helper_calls;
  std::function<std::string(std::string_view)> routine_description = specific_routine_description;
  std::function<std::vector<AddressComment>(const LibraryCallSite&, const LibrarySignature&,
                                            std::uint8_t)>
      call_arguments = annotate_library_call_arguments;
  // The C view asks the same annotator in another form, hence the cast.
  std::function<std::vector<AddressComment>(const LibraryCallSite&, std::string_view)> call_results =
      static_cast<std::vector<AddressComment> (*)(const LibraryCallSite&, std::string_view)>(
          annotate_call_result_flow);
};

}  // namespace zuviz
