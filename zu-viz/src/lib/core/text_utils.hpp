// Text helpers of the naming rules: label words made from text, and
// printable text runs read from the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zuviz {

// An upper-case label word of at most `max_length` characters: leading and
// trailing double quotes dropped, ASCII letters (upper-cased) and digits
// kept, every run of other characters one "_" (none at the start), trailing
// "_" removed. None when nothing is left. "Hello, world!" gives HELLO_WORLD.
std::optional<std::string> to_label_word(std::string_view text, std::size_t max_length);

// Answers true at an address where a text run must stop (another item
// begins there). An empty function checks nothing.
using TextBoundary = std::function<bool(std::uint32_t)>;

// The run of printable bytes ($20-$7E) at `address` of the section that
// starts at `base`, without its terminator, when it holds at least two
// characters and ends at a NUL, LF or CR. With a boundary check the run also
// stops at the first boundary after its first byte, and when
// `require_terminator` is false a run that ends at a boundary is accepted
// without a terminator.
std::optional<std::string> read_text_at(std::uint32_t base, std::span<const std::uint8_t> bytes,
                                        std::uint32_t address, bool require_terminator,
                                        const TextBoundary& boundary = {});

// `read_text_at` with a terminator required and no boundary check.
std::optional<std::string> read_terminated_text_at(std::uint32_t base,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::uint32_t address);

// Whether some character is not 0-9 or A-F (upper case only).
bool has_non_hex_char(std::string_view text);

// The part from the first to the last ASCII letter, digit or "_".
std::string_view trim_non_word_chars(std::string_view text);

}  // namespace zuviz
