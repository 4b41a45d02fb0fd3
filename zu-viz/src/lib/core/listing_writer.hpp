// The text buffer every listing is written into, with the input address of
// each line kept in step with the text while address tracking is on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuviz {

// A label line "name:\n" as its writer pushed it: where the line starts in
// the text and how many bytes its name has.
struct ListingLabelLine {
  std::size_t begin = 0;
  std::size_t name_size = 0;
  friend bool operator==(const ListingLabelLine&, const ListingLabelLine&) = default;
};

// What a line of a tracked listing is, for the steps that place text next to
// a routine's head or next to an instruction: a label line, a note naming the
// source line the code below comes from, a data statement (dc, ds or dcb:
// the line shows bytes, not the instruction decoded at its address), or any
// other line.
enum class ListingLineKind : std::uint8_t { Other, Label, SourceNote, Data };

// Lines of a listing end with "\n". While `track_addresses` is on,
// `line_addresses` holds one entry per line: the input address that the line
// renders, or none for labels, comments and blank lines. Writers of an
// addressed line set `pending_address` and then push the whole line; the push
// consumes it. With tracking off, `line_addresses` and `pending_address` are
// never touched.
//
// The writer also keeps, in step with the text, what later steps ask of the
// lines written so far, so that none of them reads the text back: the label
// lines pushed through `push_listing_label_line` (in text order), and where
// the section line starts in front of which the header's late lines go
// (none when no section line was written). Both follow every push, join,
// insertion and strip of the functions below; a step that rebuilds the text
// by other means keeps them itself or drops them.
//
// While tracking, the writer also keeps where each line starts in the text
// (`line_starts`, one per line of the text, exact even where a push
// continues an unfinished line) and what each line is (`line_kinds`, in
// step with `line_starts`).
struct ListingWriter {
  std::string text{};
  std::vector<std::optional<std::uint32_t>> line_addresses{};
  std::optional<std::uint32_t> pending_address{};
  bool track_addresses = false;
  std::vector<ListingLabelLine> label_lines{};
  std::optional<std::size_t> section_line{};
  std::vector<std::size_t> line_starts{};
  std::vector<ListingLineKind> line_kinds{};
};

// Number of pieces of `text` split at "\n", without an empty piece after a
// final "\n": "" has 0, "a" and "a\n" have 1, "\n" has 1, "a\nb" has 2.
std::size_t count_listing_lines(std::string_view text);

// Appends `text`. When tracking and `text` has n >= 1 lines: one entry with
// the pending address (which is then reset), then n - 1 none entries.
void push_listing_str(ListingWriter& w, std::string_view text);

// For a block of lines that render consecutive 16-bit words: the pending
// address A (taken and reset) gives the entries A, A + 2, A + 4, ... one per
// line; no pending address gives none entries.
void push_listing_str_stepped(ListingWriter& w, std::string_view text);

// Appends the label line `line` ("name:\n", as `format_label_line` makes
// it) like `push_listing_str`, and records it among the label lines.
void push_listing_label_line(ListingWriter& w, std::string_view line);

// Append the data statements `text` (whole lines) like `push_listing_str`
// and `push_listing_str_stepped`, and record each line it begins as data.
void push_listing_data(ListingWriter& w, std::string_view text);
void push_listing_data_stepped(ListingWriter& w, std::string_view text);

// Appends `text` like `push_listing_str`; its first line is the section line.
void push_listing_section_lines(ListingWriter& w, std::string_view text);

// Appends the note line `line` (whole lines ending in "\n") that names the
// source line of the code below, like `push_listing_str`, and records its
// kind.
void push_listing_source_note(ListingWriter& w, std::string_view line);

// Inserts `text` (no line feed in it) at byte `at`, inside the line holding
// it; the records of the lines after it move with their lines.
void insert_in_listing_line(ListingWriter& w, std::size_t at, std::string_view text);

// The text of line `index` (from 0) of a tracking writer, without its line
// feed; empty for a line the writer has not recorded.
std::string_view listing_line(const ListingWriter& w, std::size_t index);

// A new text for one line of a tracking writer, without a line feed.
struct ListingLineText {
  std::size_t line = 0;
  std::string text;
};

// Puts each text in place of its line's text, the lines given ascending and
// each once; a line that ended in a line feed still does. Every line keeps
// its address and kind, and the records of the later lines move with them.
// A line the writer has not recorded is left alone.
void replace_listing_lines(ListingWriter& w, std::span<const ListingLineText> lines);

// The name of a recorded label line.
std::string_view listing_label_name(const ListingWriter& w, const ListingLabelLine& line);

// Appends one character, UTF-8 encoded (a value that is no Unicode scalar is
// written as U+FFFD). Only a "\n" that makes an empty line records an entry.
void push_listing_char(ListingWriter& w, char32_t c);

// Moves `other` onto the end of `w`. When `w` ends inside a line, the first
// line of `other` continues it and brings no entry of its own; the entry list
// of a tracking `w` is then fitted to the line count of the joined text.
void append_listing(ListingWriter& w, ListingWriter&& other);

// Inserts whole lines in front of line `line_index` (from 0), or at the end
// when the text has fewer lines; a tracking writer gets one none entry per
// inserted line at min(line_index, number of entries).
void insert_listing_text_at(ListingWriter& w, std::size_t line_index, std::string_view text);

// Inserts `line` (whole lines) and one empty line in front of the section
// line, or at the top when there is none; the section line keeps its place
// below them. Nothing when `line` is empty. The inserted lines carry no
// input address.
void insert_lines_before_section(ListingWriter& w, std::string_view line);

// Removes the lines whose bytes `[begin, end]` (the end at the line's "\n",
// or at the text's end for a last line without one) are given, in text
// order. The kept lines each end in "\n" and keep their addresses, label
// records and the section line.
void remove_listing_lines(ListingWriter& w, std::span<const std::pair<std::size_t, std::size_t>> lines);

// The label line "name:\n"; with `lower` the ASCII capitals A-Z of the name
// are lowered first (no locale: a listing must not depend on the host).
std::string format_label_line(bool lower, std::string_view name);

// A text from outside the program (a file name, a text read from the input)
// made fit for one comment line: valid UTF-8, with every control character
// and Unicode line break replaced by U+FFFD, so that it can neither end the
// comment nor slip a statement into the listing.
std::string comment_safe(std::string_view text);

}  // namespace zuviz
