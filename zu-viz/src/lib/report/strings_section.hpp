// Two plain-text sections that several reports share: the printable strings
// a scan found, and the classified address ranges of a program with totals
// per kind. Both return their text and cannot fail.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "classify/string_candidates.hpp"
#include "classify/strings_options.hpp"
#include "core/regions.hpp"

namespace zuviz {

// "Ascii", "Printable" or "Atari".
std::string_view string_charset_name(StringCharset charset);

// The heading with the count, the minimum length and the charset, then one
// row per string in the given order: text (its column as wide as the widest
// text, at least 36 characters), address, segment ("TEXT", "DATA",
// "UNKNOWN" or the section name cut to 8 characters), length in bytes,
// "Y" when code refers to it ("-" otherwise), and its label when it has one.
std::string render_strings_section(std::span<const StringCandidate> strings, const StringsOptions& options);

// The heading with the count, then one row per region (kind, start, end,
// size, and its rule, or its reason when no rule decided it), then the
// totals per kind and of the image (every kind but bss). Without regions, a
// line says so in place of the rows and the totals.
std::string render_region_table(std::span<const Region> regions);

}  // namespace zuviz
