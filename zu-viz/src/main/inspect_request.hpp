// How a run turns `--inspect` into the one record an inspect run hands to
// the reports (report/inspect_selection.hpp): which views were asked
// for, with the strings settings and the CPU of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "classify/strings_options.hpp"
#include "core/dis_options.hpp"
#include "main/cli.hpp"
#include "main/display_style.hpp"
#include "main/terminal.hpp"
#include "report/inspect_selection.hpp"
#include "report/view_rows.hpp"

namespace zuviz::cli {

// No list: no inspect request. "all" stops the walk with its fixed set; a
// list that names only "summary" (or nothing) is the short summary of the
// header and the sections.
InspectSelection build_inspect_selection(const std::optional<std::vector<InspectView>>& views,
                                         const StringsOptions& settings, std::uint8_t cpu_model,
                                         std::uint8_t fpu_model);

// True when an inspect report is drawn as tables for a terminal: no `-o`,
// no `--json` and no `--quiet`, and `--color always`, or `--color auto` with
// the status line on and standard output a terminal.
bool use_table_views(const Cli& cli, const DisplayStyle& style, const Terminal& terminal);

// The two flags of the display style that the drawn views read.
ViewStyle view_style_of(const DisplayStyle& style);

// The selection of an inspect run: its views, the run's strings settings,
// and the processor only when the user named one (255 otherwise, so that
// each analysis takes its own default).
InspectSelection run_inspect_selection(const Cli& cli, const DisOptions& options);

}  // namespace zuviz::cli
