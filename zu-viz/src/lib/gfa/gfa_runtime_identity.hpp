// Which GFA-BASIC run-time library a program carries, as the program
// report shows it.
#pragma once

#include <cstdint>
#include <string>

namespace zuviz {

struct GfaRuntimeIdentity {
  std::string abi;  // "v2 dispatch ABI", "v3 frame ABI" or "no v2 dispatch base"
  std::string library;
  std::uint32_t signature_matches = 0;  // run-time signatures that matched
  friend bool operator==(const GfaRuntimeIdentity&, const GfaRuntimeIdentity&) = default;
};

}  // namespace zuviz
