// The styled member table of an ar archive, read back from the plain member
// listing that the archive layer writes.
#pragma once

#include <string>
#include <string_view>

#include "report/view_rows.hpp"

namespace zuviz {

// The "=== GNU ar archive (N members) ===" line becomes the heading and each
// "name kind... size bytes" line a row of the member, kind and bytes table;
// warning lines are left out. A text without member lines comes back
// unchanged. A member name holding a blank splits at it: the listing does
// not quote names.
std::string inspect_archive_view(std::string_view listing, ViewStyle style);

}  // namespace zuviz
