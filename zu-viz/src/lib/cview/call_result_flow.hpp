// Where the result of a library call goes: comments on the instructions
// after the call that read the result registers.
#pragma once

#include <string_view>
#include <vector>

#include "crt/call_annotations.hpp"

namespace zuviz {

std::vector<AddressComment> annotate_call_result_flow(const LibraryCallSite& site,
                                                      std::string_view routine);

}  // namespace zuviz
