#include "cview/call_result_flow.hpp"

namespace zuviz {

std::vector<AddressComment> annotate_call_result_flow(const LibraryCallSite& site,
                                                      std::string_view routine) {
  // PENDING: the result-flow analysis of the C-like rendering replaces this;
  // until it exists no result use is commented.
  (void)site;
  (void)routine;
  return {};
}

}  // namespace zuviz
