// The bytes, words, pointers and texts at an address that the stages hand
// each other as small functions, so that every stage answers them the same
// way.
//
// Two image layouts reach these functions. A plain view (`CodeImage`) has
// bytes[0] at `base`. A header view is a program file whose bytes begin with
// the 28-byte GEMDOS header, so the text start lies at byte 28 (a program,
// or a raw image behind its zeroed header).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/decode_front.hpp"

namespace zuviz {

struct TosProgram;

// The bytes from `a` to the end of the view; none outside it.
std::optional<std::span<const std::uint8_t>> slice_at(const CodeImage& view, std::uint32_t a);

// The value GEMDOS relocation would leave in the long at `a` of a header
// view: the stored long plus the text start. None below the text start or
// when the long does not lie wholly inside the file.
std::optional<std::uint32_t> pointer_at(std::span<const std::uint8_t> file,
                                        const TosProgram& program, std::uint32_t a);

// The big-endian word at `a`; none unless two bytes remain there.
std::optional<std::uint16_t> word_at(const CodeImage& view, std::uint32_t a);

// The NUL-terminated 7-bit text at `address`: none below the base, when no
// NUL lies within 513 bytes (the text holds at most 512) or before the end,
// or when a byte of the text is $80 or above. The empty text is a result.
std::optional<std::string> read_ascii_cstring_at(std::span<const std::uint8_t> image,
                                                 std::uint32_t base, std::uint32_t address);

std::optional<std::string> cstring_at_address(const CodeImage& image, std::uint32_t a);

// The big-endian words from `start` (clamped to the base) to `end` (clamped
// to the view), at most 32.
std::vector<std::uint16_t> words_in_range(const CodeImage& view, std::uint32_t start,
                                          std::uint32_t end);

}  // namespace zuviz
