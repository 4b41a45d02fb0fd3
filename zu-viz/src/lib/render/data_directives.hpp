// Data directives: how bytes that are not code are written so that the
// listing re-assembles to the same bytes. "dc.b"/"dc.w"/"dc.l" lines of
// hexadecimal values, "ds." and "dcb." lines for runs of equal units, and
// "dc.b" lines with quoted text where the bytes read as text.
//
// Every directive is lower case in every dialect and every letter case;
// values are "$" and upper-case, zero-padded hexadecimal. The operand starts
// in column 8 after the indent (a tab when the indent begins with a tab).
// Quoting never escapes anything: a quoted run never holds a double quote,
// and apostrophes and backslashes inside it are literal.
//
// The break addresses that no data line and no fill may cross are the
// ascending list `DisOptions::extra_words`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/option_codes.hpp"
#include "render/dialects.hpp"

namespace zuviz {

struct DisOptions;
struct ListingWriter;

// "$" and the low `digits` hexadecimal digits of `value`, upper case and
// zero-padded (digits 1 to 8), appended to `out`.
void append_hex_number(std::string& out, std::uint32_t value, int digits);

// "${:02X}" per byte joined by ","; the empty text for no bytes.
std::string join_hex_bytes(std::span<const std::uint8_t> bytes);

// The fill line of `count` units (with its "\n"): "dcb.{size}" with the
// count and `value_text` where the dialect has "dcb" (zero values too);
// otherwise "ds.{size}" with the count for a zero value and none for any
// other value, which the caller then writes as ordinary data.
std::optional<std::string> emit_fill_directive(std::string_view indent, char size_letter,
                                               std::uint32_t count, bool value_is_zero,
                                               std::string_view value_text, ListingDialect dialect);

// Lists bytes[start, min(end, size)) at `address` (the address of
// bytes[start]) in the unit width that the options' data width chooses,
// packing values and folding runs of equal units when data packing is on.
// Nothing when `start` is not below both `end` and the size.
void emit_data_region(ListingWriter& w, std::span<const std::uint8_t> bytes, std::size_t start,
                      std::size_t end, std::uint32_t address, const DisOptions& options);

// Lists a whole buffer as byte data: runs of 16 or more equal bytes always
// become one fill line ("ds.b" or "dcb.b", whatever the dialect and packing
// switch), the rest quoted text (strings on) or "dc.b" lines.
void emit_byte_data(ListingWriter& w, std::span<const std::uint8_t> bytes, std::uint32_t address,
                    const DisOptions& options);

// One "dc.w" line per whole big-endian word of bytes[start, end), then one
// "dc.b" line per byte left; each line carries its own address.
void emit_words_one_per_line(ListingWriter& w, std::span<const std::uint8_t> bytes,
                             std::size_t start, std::size_t end, std::uint32_t address,
                             std::string_view indent);

// Lists bytes as "dc.b" lines of quoted text runs and "${:02X}" values, at
// most 72 - indent length (40 to 64) operand characters a line; a text run
// longer than a line is split across lines. `first_line_suffix`, when given,
// replaces the "\n" of the first line and must end with "\n" itself (the
// " ; VT52: ...\n" comment). `quoting` is the dialect's (`dialect_text_quoting`);
// bytes its runs may not hold are written as values.
void emit_text_data(ListingWriter& w, std::span<const std::uint8_t> bytes, std::uint32_t address,
                    std::string_view indent, std::optional<std::string_view> first_line_suffix,
                    TextQuoting quoting);
// The same with `single_quotes` for `TextQuoting::Single` and the plain
// double-quoted form otherwise.
void emit_text_data(ListingWriter& w, std::span<const std::uint8_t> bytes, std::uint32_t address,
                    std::string_view indent,
                    std::optional<std::string_view> first_line_suffix = std::nullopt,
                    bool single_quotes = false);

// The operands of one packed "dc.b" line: text runs quoted ("'X'" for one
// character, "\"ABC\"" for more) when at least 3 bytes and a third of them
// read as text without `"`, `'` and `\`; the plain hexadecimal list otherwise.
std::string format_string_operands(std::span<const std::uint8_t> bytes);

// The operands with every run of printable bytes other than `"` (even a
// single one) in double quotes, other bytes "${:02X}".
std::string format_string_operands_dquote(std::span<const std::uint8_t> bytes);

// The same in the quoting a dialect's assembler reads back as the same
// bytes: apostrophes (apostrophes and backslashes stay numeric), or double
// quotes with the backslash numeric where the assembler reads escapes.
std::string format_string_operands_quoted(std::span<const std::uint8_t> bytes, TextQuoting quoting);

// The "org" line of `origin`, an empty line, then `emit_byte_data` of all
// bytes at the origin.
void emit_raw_data_listing(ListingWriter& w, std::span<const std::uint8_t> bytes,
                           std::uint32_t origin, const DisOptions& options);

// Words written as data, one "dc.w" per word: the first without the line
// prefix (the caller has written it), every further one after "\n" and the
// prefix; no final newline. `bytes` holds an even count.
std::string format_raw_words(std::span<const std::uint8_t> bytes, std::string_view line_prefix,
                             std::string_view separator);

}  // namespace zuviz
