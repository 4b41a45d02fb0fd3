// The plain-text inspect report of a relocatable object or of one archive
// member: the header, the section table, a block of counts and the tables
// of symbols, routines, cycles, strings, relocations and CPU requirements,
// each only when the selection asks for it.
#pragma once

#include <string>
#include <string_view>

#include "report/inspect_selection.hpp"
#include "vq/link/object.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {

// `format_name` heads the report ("ELF32-BE m68k", or a member's kind
// name). An object of an unknown e_type gets one line, whatever is asked.
std::string render_object_inspect(const vq::link::ObjectFile& object, const vq::link::ObjectRows& rows,
                                  const InspectSelection& selection, std::string_view format_name);

}  // namespace zuviz
