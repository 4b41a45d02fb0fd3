// How annotations reach listing text: the comment column (kept with the
// listing line rules), the length limit of note texts and the cycle-count
// comment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/comment_column.hpp"

namespace zuviz {

// Notes of this many characters or more are cut to kNoteKeptChars and "…".
inline constexpr std::size_t kNoteLimitChars = 57;
inline constexpr std::size_t kNoteKeptChars = 55;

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
