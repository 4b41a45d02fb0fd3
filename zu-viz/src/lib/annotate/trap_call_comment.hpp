// The comment of a call of a named routine, written the way system calls
// are commented, with comments on the instructions that pass its arguments.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "crt/call_annotations.hpp"

namespace zuviz {

struct TrapCallComment {
  std::string call;  // for the call instruction; empty when there is none
  std::vector<AddressComment> arguments;
};

// `comments` is what the listing already says, by address.
TrapCallComment format_trap_call_comment(const LibraryCallSite& site, std::string_view name,
                                         std::string_view description,
                                         const std::map<std::uint32_t, std::string>& comments);

}  // namespace zuviz
