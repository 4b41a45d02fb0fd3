// How the bytes of a data run become strings or plain data: the text tests
// that decide where a string starts and how long it is. The directive
// writers that put the pieces into a listing (`emit_data_region`,
// `emit_text_data`, `emit_fill_directive`, `format_string_operands`) come
// with this header, so that every writer of data, inside the text or in the
// data segment, reaches them in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "classify/strings.hpp"
#include "render/data_directives.hpp"

namespace zuviz {

// The number of ASCII letters in the text tokens of a VT-52 string.
std::size_t count_text_letters(std::span<const Vt52Token> tokens);

// The first offset from 1 to length - 1 at which a string begins: a GEM
// alert, a VT-52 text with at least four letters ended by NUL, or a
// printable run of at least four bytes that holds four letters (or is a
// NUL-terminated number of at least two different digits, not preceded by
// a digit) and that ends at the end of the bytes or at NUL, LF or CR, or a
// printable run of at least eight bytes ended by NUL that scores as text
// (`score_string` of 70 or more).
// `length` when none begins; 1 for a length below 2. Reads no further than
// min(length, bytes.size()).
std::size_t find_string_start(std::span<const std::uint8_t> bytes, std::size_t length);

// The length of the plain string at the start of a chunk, 0 when the chunk
// starts with raw data. Printable bytes are counted (TAB, LF and CR pass
// uncounted); a NUL after at least four printable bytes ends a string of
// three letters, or of three digits and no letter, or any when `labelled`,
// or of eight printable bytes (no TAB, LF or CR) that score as text;
// any other stop leaves a string of four printable bytes that holds four
// letters (any letters when `labelled`).
std::size_t plain_string_length(std::span<const std::uint8_t> chunk, bool labelled);

}  // namespace zuviz
