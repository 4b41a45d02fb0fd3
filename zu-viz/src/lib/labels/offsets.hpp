// Late work on a finished listing whose writer knows the input address of
// every line: texts that belong to an address are placed in front of the
// line that renders it, and every addressed line can carry its address as a
// fixed-width field at the start of its comment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pipeline_records.hpp"
#include "core/listing_writer.hpp"
#include "core/name_set.hpp"

namespace zuviz {

// A listing with its address fields written in, and the per-line data that
// travels with it.
struct OffsetAnnotatedListing {
  std::string text;  // every line ends with "\n"
  // One entry per entry of the line-address table: the address less the
  // base (wrapping), or none.
  std::vector<std::optional<std::uint32_t>> offsets;
  // DSP listings only: one entry per line, 'P', 'X' or 'Y' for an addressed
  // line inside a DSP block, none for any other.
  std::optional<std::vector<std::optional<char>>> spaces;
  unsigned width = 0;  // digits of the field
  friend bool operator==(const OffsetAnnotatedListing&, const OffsetAnnotatedListing&) = default;
};

// "$" and `value` in upper-case hexadecimal, zero-padded to `width` digits; a
// value with more digits is written in full.
std::string format_offset_field(unsigned width, std::uint32_t value);

// Rewrites `text` so that the comment of every line whose table entry holds
// an address begins with "$" and the address less `base` in `width` digits,
// then " |". A line without a comment gets the field as its comment: at the
// comment column in 68k code, at column 60 inside a DSP block. A line without
// an address is kept, except that a continuation comment ("; " and four
// blanks and "| ") is moved right to stay under the field above it. CR LF
// endings become LF, and a last line without one gains it.
OffsetAnnotatedListing annotate_listing_offsets(
    std::string_view text, std::span<const std::optional<std::uint32_t>> line_addresses,
    unsigned width, std::uint32_t base);

// The per-line data of annotate_listing_offsets without touching any text
// (no `spaces`, an empty `text`).
OffsetAnnotatedListing line_offsets_from_addresses(
    std::span<const std::optional<std::uint32_t>> line_addresses, unsigned width,
    std::uint32_t base);

// A "pushcpu" line that switches to the DSP56001 (dsp56001, dsp56k or 56001
// among its later words; the first two in any letter case).
bool is_pushcpu_dsp_line(std::string_view line);

// The upper-case memory space of an "org p:", "org x:" or "org y:" line.
std::optional<char> org_space_of_line(std::string_view line);

// (code part, text after the ";") of a line with a comment; a ";" inside a
// quoted string starts none.
std::optional<std::pair<std::string_view, std::string_view>> split_line_comment(
    std::string_view line);

// Places each pending text at the first line (in line order, lines without
// an address skipped) whose input address is at or above the text's address:
// `text` when that line renders the address itself, the later text when it
// renders a higher one (dropped when there is none); with no such line the
// later text goes after the last line of the address table. Texts placed
// before one line keep ascending address order, and list order among equal
// addresses. A text that does not end its last line gets a "\n", so that it
// can never run into the line it is placed before. The inserted lines carry
// no input address. Nothing changes when the list is empty or the writer
// does not track addresses. With `defined`, the name of each placed text
// is noted there: among the labels for a `text`, among the equates for a
// later text.
ListingWriter insert_sorted_listing_lines(ListingWriter listing,
                                          std::span<const ListingInsertion> pending,
                                          ListingDefinitions* defined = nullptr);

}  // namespace zuviz
