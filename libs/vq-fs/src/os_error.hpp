// The text of a host error code, shared by the host file system and the host
// environment so that both show host failures the same way.
#pragma once

#include <string>

namespace vq::fs::detail {

// The host's description of `code` followed by " (os error N)".
std::string os_error_text(int code);

// Only the host's description of `code`.
std::string os_error_description(int code);

}  // namespace vq::fs::detail
