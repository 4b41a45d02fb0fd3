// Splitting user-written rows into fields. The table readers and the range
// readers share one idea of white space (the Unicode White_Space set, so a
// no-break space pasted from a document separates fields like a blank), one
// idea of a line, and the UTF-8 decoder's wording for files that are not text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz {

// True for the code points of the Unicode White_Space property.
bool is_white_space(char32_t cp);

// ASCII A-Z lowered when `lower`, everything else (UTF-8 included) unchanged.
std::string ascii_lowered(std::string text, bool lower = true);

// `text` without leading / trailing white space. Bytes that are not valid
// UTF-8 are never white space.
std::string_view trim_white(std::string_view text);
std::string_view trim_white_start(std::string_view text);

// The maximal runs of non-white-space characters, in order.
std::vector<std::string_view> split_words(std::string_view text);

// Where the first white-space character starts and how many bytes it takes.
struct WhiteSpan {
  std::size_t pos = 0;
  std::size_t len = 0;
};
std::optional<WhiteSpan> find_white(std::string_view text);

// True when `text` holds a white-space character.
inline bool has_white(std::string_view text) { return find_white(text).has_value(); }

// The lines of a text: split at each LF, one CR right before the LF dropped;
// a final LF ends the last line without starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text);

// None for well-formed UTF-8; otherwise the decoder's message,
// "invalid utf-8 sequence of {} bytes from index {}" or, when the bytes end
// inside a sequence, "incomplete utf-8 byte sequence from index {}".
std::optional<std::string> utf8_error_text(std::string_view bytes);

}  // namespace zuviz
