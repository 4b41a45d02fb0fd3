// The comment of a call of a named routine, written the way system calls
// are commented, with comments on the instructions that pass its arguments.
// The pipeline makes them for GFA-BASIC run-time routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crt/call_annotations.hpp"

namespace zuviz {

struct TrapCallComment {
  std::string call;  // for the call instruction; empty when there is none
  std::vector<AddressComment> arguments;
};

}  // namespace zuviz
