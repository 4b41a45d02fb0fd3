// The short text forms that the DSP export and the embedded-program block
// share: P addresses, bytes and longwords as hexadecimal, and the file
// offsets of 68k addresses in a program's text or data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dsp/dsp_programs.hpp"

namespace zuviz {

// "P:$0040" for each address.
std::vector<std::string> format_p_addresses(std::span<const std::uint32_t> addresses);

// "$1A" for each byte.
std::vector<std::string> dollar_hex_bytes(std::span<const std::uint8_t> bytes);

// "$" and the chunk as one big-endian number, two digits per byte: eight
// digits for the four bytes it is meant for. A shorter chunk (the tail of a
// section whose size is no multiple of four) keeps its own digits rather
// than reading past its end.
std::string format_dsp_longword(std::span<const std::uint8_t> chunk);
// The chunk formatter's other name: one implementation.
inline std::string format_long_chunk(std::span<const std::uint8_t> chunk) { return format_dsp_longword(chunk); }

using DspChunkFormatter = std::string (*)(std::span<const std::uint8_t>);

// The bytes in consecutive chunks of `chunk_size` (at least 1; 0 counts as
// 1), the last one possibly shorter, each through `format`.
std::vector<std::string> format_byte_chunks(std::span<const std::uint8_t> bytes, std::size_t chunk_size,
                                            DspChunkFormatter format);

// The same two lists under the names the embedded-program block uses.
inline std::vector<std::string> dsp_bytes_to_hex(std::span<const std::uint8_t> bytes) {
  return dollar_hex_bytes(bytes);
}
inline std::vector<std::string> dsp_longwords_to_hex(std::span<const std::uint8_t> bytes) {
  return format_byte_chunks(bytes, 4, &format_long_chunk);
}

// The file offset of each address that lies in the text or the data
// segment, in input order; other addresses are left out. The text starts
// the file, behind the 28-byte header of a program.
std::vector<std::uint64_t> segment_file_offsets(std::span<const std::uint32_t> addresses,
                                                const DspImageLayout& layout);

}  // namespace zuviz
