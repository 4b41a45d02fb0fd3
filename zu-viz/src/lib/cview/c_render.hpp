// How the findings of the C-like view reach a listing, and the small text
// operations the view shares with the C run-time recognition, the STOS
// annotation and the error display: register and location texts, routine
// names made identifiers, the main-routine test and the names of incoming
// stack arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classify/function_discovery.hpp"
#include "core/c_annotation.hpp"
#include "core/dis_error.hpp"
#include "core/function_contract.hpp"
#include "core/listing_writer.hpp"
#include "core/routine_flow.hpp"

namespace zuviz {

// Routine-level findings are cut into comment lines of at most this many
// bytes; a line takes line-level findings only while it stays within
// kCLineWidth bytes.
inline constexpr std::size_t kCPieceBytes = 76;
inline constexpr std::size_t kCLineWidth = 80;

// Appends the finding made safe for a listing line (control characters
// escaped, non-ASCII characters "?"): one record for a line-level kind, even
// with an empty text; for "context" and "function" none for an empty text,
// else one record per piece of at most 76 bytes, cut at a blank where one
// lies inside the piece.
void push_c_annotation(std::vector<CAnnotation>& list, std::uint32_t address, std::uint32_t function,
                       CAnnotationKind kind, Certainty certainty, std::string text,
                       std::vector<std::uint32_t> evidence);

// Places the findings into a finished listing: routine-level ones as comment
// lines above the labels of the line that renders their address, line-level
// ones in the end-of-line comment of the first line that renders theirs,
// while the line stays within 80 bytes. Every line of the result ends "\n".
// Returns the new listing and the findings it placed (shown, or already said
// by the line's comment), ordered by address, then routine entry. The lines
// and the routine heads (label and source-note lines) are the writer's line
// records (`line_starts`, `line_kinds`), so `listing` is a tracking writer;
// the result keeps the line addresses and drops the other line records.
std::pair<ListingWriter, std::vector<CAnnotation>> annotate_listing_with_c_view(
    ListingWriter listing, std::span<const CAnnotation> findings);

// The same placement, for a caller that keeps only the rewritten listing.
ListingWriter annotate_listing_text(ListingWriter listing, std::span<const CAnnotation> findings);

// One UTF-8 sequence of `text` at `at` (< text.size()), read leniently: a
// byte that does not start a complete, shortest-form sequence of a scalar
// value is a unit of one byte with no value.
struct Utf8Unit {
  std::optional<char32_t> value;
  std::size_t length = 1;
};
Utf8Unit decode_utf8_unit(std::string_view text, std::size_t at);

// "D0".."D7", "A0".."A6", "SP" for A7, "FP0".."FP7".
std::string format_register(const Register& reg);

// "D0", "D0/D1", "SP+4 (32-bit)", "8 bytes through A0", "unknown location".
std::string render_value_location(const ValueLocation& location);

// The ASCII letter and digit runs of `text`, upper-cased and joined with "_":
// "Fopen (stream)" gives FOPEN_STREAM.
std::string words_to_identifier(std::string_view text);

// A routine with global-symbol evidence named, or aliased, "main" or "_main".
bool is_main_routine(const RoutineRecord& routine);

// "Unknown", "String", "Buffer", "Stream", "Function", "ResultStorage".
std::string_view pointer_role_display_name(PointerRole role);

// The text of a CPX reader error, as the error display shows it after "CPX: ".
std::string cpx_error_text(const CpxError& error);

// The name of the incoming stack slot of `width` bytes at `offset` above the
// entry stack pointer: the contract parameter's name when one covers the
// slot, else "arg_N" by the slot's place among the slots the routine is seen
// to use, else "input".
std::string incoming_argument_name(const RoutineFlow& flow, std::int64_t offset, std::uint8_t width);

}  // namespace zuviz
