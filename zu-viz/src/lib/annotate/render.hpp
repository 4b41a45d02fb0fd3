// How annotations reach listing text: the comment column, the length limit of
// note texts and the cycle-count comment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuviz {

inline constexpr std::size_t kCommentColumn = 42;
inline constexpr std::size_t kCommentTabWidth = 8;
// Notes of this many characters or more are cut to kNoteKeptChars and "…".
inline constexpr std::size_t kNoteLimitChars = 57;
inline constexpr std::size_t kNoteKeptChars = 55;

// Display width of `line`: a tab advances to the next multiple of 8, every
// other Unicode scalar value advances 1.
std::size_t listing_column_width(std::string_view line);

// Appends "; " and `comment` to the last line of `text` at the comment
// column: a line holding a tab is padded with tabs to column 42 or beyond
// (so to 48), or gets one tab when already there; any other line is padded
// with spaces to column 42, or gets two spaces. A final "\n" stays last.
// The comment is written as given, except that a line feed or carriage
// return in it becomes a blank: a comment never splits its line.
void append_aligned_comment(std::string& text, std::string_view comment);

// `note` unchanged when it has fewer than 57 characters, else its first 55
// characters and "…".
std::string limit_note_text(std::string_view note);

// Appends the cycle comment: the count right-aligned in 3 columns, " (pair)"
// when paired, then " | " and the detail, or " |" without a detail.
void format_cycle_comment(std::string& out, std::uint32_t cycles, bool paired,
                          std::optional<std::string_view> detail);
void format_cycle_comment(std::string& out, std::uint32_t cycles,
                          std::optional<std::string_view> detail);

}  // namespace zuviz
