// The prgflags long of a GEMDOS program header in the four forms the tool
// shows it: the rows of the header views, the lines of the text header
// report, a one-line description for the listing's flag line, and symbolic
// equates with the expression that names the word for assemblers that take
// a "COMMENT HEAD=" directive.
//
// The views and the description read bit 12 as shared text and count bit 11
// among the reserved bits; the equate block names bit 11 `Shared_Text` and
// leaves bit 12 to its remainder equate, as the assemblers' own include files
// spell it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zuviz {

// (key, value) rows: "flags", then "  fastload", "  ttramload", "  ttrammem",
// "  shlib", "  protect", "  sharedtext", "  tpa" and, when a reserved bit is
// set, "  reserved".
std::vector<std::pair<std::string, std::string>> render_prgflags_report(std::uint32_t flags);

// Appends the report rows as lines: "flags:        0x..." and "  key: value".
void append_prgflags_report(std::string& out, std::uint32_t flags);

// The set flags as words joined by ", "; empty for a word of 0.
std::string describe_prgflags(std::uint32_t flags);

struct PrgflagsEquates {
  std::string equates;     // one "NAME EQU $XXXXXXXX" line per set field
  std::string expression;  // the names joined by "+", or "$00000000"
  std::vector<std::string> names;  // those the equate lines define, in order
  friend bool operator==(const PrgflagsEquates&, const PrgflagsEquates&) = default;
};

PrgflagsEquates emit_prgflags_equates(std::uint32_t flags);

}  // namespace zuviz
