// How the annotation passes put their findings into the one comment an
// instruction gets. Besides the " · " join of the system-call annotation
// (`add_address_comment`) there are three rules, and each
// kind of finding uses exactly one of them: the short prefixing form of
// the run-time recognisers, keep-first, and the form of the STOS line
// starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/comment_table.hpp"
#include "vq/annotate/records.hpp"

namespace zuviz {

// The length, in characters, past which `add_comment_at` cuts a comment to
// 33 characters and "...".
inline constexpr std::size_t kShortCommentLimit = 36;

// The text trimmed of Unicode white space; nothing when that leaves it
// empty or the comment already holds it. Otherwise it goes in front of the
// existing comment, "{new}; {existing}", and the value is cut to the limit.
void add_comment_at(CommentTable& map, std::uint32_t address, std::string_view text);

// The text only where the address has no comment yet.
void add_comment_keep_first(CommentTable& map, std::uint32_t address, std::string text);

// A line start's text: a GOTO or GOSUB comment already there keeps its
// whole length behind "{line}: "; any other goes through `add_comment_at`.
void add_stos_line_comment(CommentTable& map, std::uint32_t address, std::string_view line);

}  // namespace zuviz
