#include "gfa/gfa_annotation.hpp"

namespace zuviz {

std::optional<GfaProgramInfo> annotate_gfa_program(const GfaProgramInputs& inputs) {
  // PENDING: the program reader of the GFA-BASIC annotation replaces this;
  // until it exists no program's run-time data is known.
  (void)inputs;
  return std::nullopt;
}

std::vector<AddressComment> annotate_gfa_string_descriptors(std::span<const std::uint32_t> flow_insn_list,
                                                            const GfaDecodeContext& decode) {
  // PENDING: the string-descriptor recogniser of the GFA-BASIC annotation
  // replaces this; until it exists no descriptor is commented.
  (void)flow_insn_list;
  (void)decode;
  return {};
}

std::vector<AddressComment> annotate_gfa_call_results(const LibraryCallSite& site,
                                                      std::string_view routine,
                                                      const GfaProgramInfo* program) {
  // PENDING: the result-use analysis of the GFA-BASIC annotation replaces
  // this; until it exists no result use is commented.
  (void)site;
  (void)routine;
  (void)program;
  return {};
}

}  // namespace zuviz
