// The region and comment rows of the user's definitions as the run's options
// carry them, one per table row or option value. Their readers are
// input/user_regions and labels/user_tables.
#pragma once

#include <cstdint>
#include <string>

namespace zuviz {

enum class UserRegionKind : std::uint8_t { Code = 0, Data = 1 };

// One user range [start, end); start is always below end.
struct UserRegion {
  std::string source;      // the table's path as displayed, or "--region-code" / "--region-data"
  std::uint64_t line = 0;  // from 1 in a table, 0 for an option value
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  UserRegionKind kind = UserRegionKind::Code;

  friend bool operator==(const UserRegion&, const UserRegion&) = default;
};

// One accepted comment, attached to an address.
struct CommentEntry {
  std::string text;           // trimmed
  std::string source;         // the table's path as displayed, or "--comment"
  std::uint64_t line = 0;     // from 1 in a table, 0 for an option value
  std::uint32_t address = 0;

  friend bool operator==(const CommentEntry&, const CommentEntry&) = default;
};
// The command line's name for the same record.
using UserComment = CommentEntry;

}  // namespace zuviz
