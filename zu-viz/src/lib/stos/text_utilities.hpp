// Small text and routine-list helpers that live with the STOS code and
// serve its neighbours: the calling-contract comments cut their texts with
// `truncate_with_ellipsis`, and the C-like view filters routines by name and
// by address with the two membership tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pipeline_records.hpp"

namespace zuviz {

// The caller's record of one routine, as far as the membership tests read it.
struct RoutineEntry {
  std::optional<std::string> name;
  std::uint32_t start = 0;
  bool excluded = false;
};

// One routine of a list: the addresses it covers.
struct ListedRoutine {
  std::vector<std::uint32_t> addresses;
};

// At most `max_chars` characters (Unicode scalar values; a byte that does
// not begin a well-formed UTF-8 sequence counts as one): the text itself when
// it fits, its first `max_chars` characters when the limit is below 4, else
// its first `max_chars` - 3 characters and "...". Never cuts inside a
// character.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars);

// Whether the entry's name, without all its leading '_' and '@', is one of
// `names` exactly. An entry without a name is never listed.
bool routine_name_is_listed(std::span<const std::string> names, const RoutineEntry& entry);

// Whether the entry's start is one of the addresses of a routine of the
// list; an excluded entry never is.
bool routine_address_is_listed(std::span<const ListedRoutine> routines, const RoutineEntry& entry);

// The form the C view asks: whether the annotation record of an operating
// system call lies on one of the instructions of the routines (records of
// any other kind are excluded). Each routine's `instructions` are ascending,
// as function discovery lists them.
template <typename Routines>
bool routine_address_is_listed(const Routines& routines, const AnnotationRecord& record) {
  if (record.kind != AnnotationKind::TrapCall) return false;
  return std::ranges::any_of(routines, [&](const auto& routine) {
    return std::ranges::binary_search(routine.instructions, record.address);
  });
}

}  // namespace zuviz
