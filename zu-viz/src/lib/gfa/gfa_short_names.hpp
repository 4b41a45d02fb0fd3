// One-line descriptions of GFA-BASIC run-time routines by their short
// library names ("addrin", "gfa_alert"), with made-up texts for the typed
// array, channel, parameter and local-variable routines whose names end in
// a type letter. A static table and a pure lookup. No pass of the tool
// calls it: the GFA-BASIC annotation describes routines through its
// catalogues, which are keyed by the longer "gfa_" symbol names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zuviz {

struct GfaShortNameRow {
  std::string_view name;
  std::string_view description;
};

// The 1022 rows, sorted by name.
std::span<const GfaShortNameRow> gfa_short_name_table();

// The description of a routine: "gfa_" dropped, the table looked up (also
// without one leading "_"), else the typed-stem rule ("dimi": "dimension a
// int array"). None for anything else.
std::optional<std::string> describe_gfa_routine_by_short_name(std::string_view name);

}  // namespace zuviz
