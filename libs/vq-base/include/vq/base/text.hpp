// Text helpers shared by every library: the quoted form of a text inside a
// message, and the lossy conversion of outside bytes to valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vq {

// The "{:?}" form of a text in messages: double quotes around it, with `"`,
// `\`, tab, carriage return, line feed and NUL escaped as `\"`, `\\`, `\t`,
// `\r`, `\n`, `\0`, and every other control character, invisible format
// character (such as U+200B or U+202E) and line separator as `\u{hex}`.
// Invalid UTF-8 is shown as U+FFFD.
std::string debug_quote(std::string_view text);

// A text from an input as it may be written to a terminal: C0 controls, DEL,
// C1 controls and the line and paragraph separators become "\u{hex}", bytes
// that are not UTF-8 "\x{hex}", so that no byte of it can act as a terminal
// command or break a line. The one shown form of outside names (members,
// symbols, files) in messages, reports and listing comments.
std::string escape_terminal_controls(std::string_view text);

// The text whose shown form `escape_terminal_controls` gave: every
// "\u{hex}" of a control character and every "\x{hex}" of a byte from 0x80
// back to what it stands for; any other backslash stays. None when `text`
// holds no such escape, so that callers try the text as typed first.
std::optional<std::string> unescape_terminal_controls(std::string_view text);

// `bytes` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// Appends `cp` in UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// `text` with every character replaced by its full Unicode upper case (one
// character may become several, as "ß" becomes "SS"); bytes that are not
// UTF-8 are kept as they are.
std::string utf8_to_upper(std::string_view text);

// How many characters `text` holds as a terminal counts them: one per
// Unicode scalar value, whatever its length in bytes.
std::size_t utf8_char_count(std::string_view text);

// The whole UTF-8 sequence whose lead byte is at `pos` (one byte for a stray
// continuation byte), cut short at the end of `text`.
std::string_view utf8_char_at(std::string_view text, std::size_t pos);

// True for the code points of the Unicode White_Space property.
bool is_white_space(char32_t cp);

// `text` without the White_Space characters at its start, at its end, or at
// both ends. Bytes that are not valid UTF-8 are no white space.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// Upper-case hexadecimal of `value` with at least `min_digits` digits, no prefix.
std::string hex_upper(std::uint64_t value, int min_digits = 1);

}  // namespace vq
