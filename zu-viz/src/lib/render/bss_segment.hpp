// The BSS segment of a program listing. BSS holds no bytes: the segment is
// its section line, the labels of the BSS symbols and "ds.b" reservations
// for the gaps between them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/name_set.hpp"
#include "core/option_codes.hpp"
#include "input/program_symbols.hpp"

namespace zuviz {

struct ListingWriter;
struct TosProgram;

// The directive that opens the DATA (`bss` false) or BSS segment in a
// dialect: ".data", "SECTION DATA", "CSECT data,data", "SECTION DATA,data",
// "DSEG" and their BSS forms; lower case on request.
std::string_view segment_directive(bool bss, ListingDialect dialect, bool lower);

// Whether the BSS segment labels `s` at its own address: a BSS symbol with a
// usable name from BSS start to BSS end (both included).
bool is_bss_label_symbol(const ProgramSymbol& s, const TosProgram& program);

// Appends an empty line, the section line and the segment. `symbols` is the
// run's symbol list; its BSS entries with usable names at or above BSS start
// are labelled in value order (entries of one value in list order). A
// symbol past the end of BSS gets a comment line instead of a label. The
// names of the label lines go to `defined_names` when it is given.
void emit_bss_segment(ListingWriter& w, const TosProgram& program,
                      std::span<const ProgramSymbol> symbols, std::string_view indent,
                      ListingDialect dialect, bool lower, NotedNames* defined_names = nullptr);

}  // namespace zuviz
