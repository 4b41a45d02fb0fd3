/*
 * Turns addresses and byte spans into the hexadecimal text that listings print, and 68k addresses
 * into file offsets. The formatters keep no state and give one string per item; the chunked form
 * cuts the span and leaves the text of each piece to the function passed in.
 */
#include "dsp/dsp_text_forms.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zuviz {

namespace {

constexpr std::uint64_t kProgramHeaderBytes = 28;

}  // namespace

std::vector<std::string> format_p_addresses(std::span<const std::uint32_t> addresses) {
  std::vector<std::string> out;
  out.reserve(addresses.size());
  for (const std::uint32_t a : addresses) out.push_back(fmt::format("P:${:04X}", a));
  return out;
}

std::vector<std::string> dollar_hex_bytes(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) out.push_back(fmt::format("${:02X}", b));
  return out;
}

std::string format_dsp_longword(std::span<const std::uint8_t> chunk) {
  std::string out = "$";
  for (const std::uint8_t b : chunk.first(std::min<std::size_t>(chunk.size(), 4))) out += fmt::format("{:02X}", b);
  return out;
}

std::vector<std::string> format_byte_chunks(std::span<const std::uint8_t> bytes, std::size_t chunk_size,
                                            DspChunkFormatter format) {
  const std::size_t size = std::max<std::size_t>(chunk_size, 1);
  std::vector<std::string> out;
  // Rounded up so that a short tail has its slot: 10 bytes in chunks of 4 give (10 + 3) / 4 = 3.
  out.reserve((bytes.size() + size - 1) / size);
  for (std::size_t at = 0; at < bytes.size(); at += size) {
    out.push_back(format(bytes.subspan(at, std::min(size, bytes.size() - at))));
  }
  return out;
}

std::vector<std::uint64_t> segment_file_offsets(std::span<const std::uint32_t> addresses,
                                                const DspImageLayout& layout) {
  const std::uint64_t header = layout.is_program ? kProgramHeaderBytes : 0;
  const std::uint64_t text_start = layout.load_base;
  const std::uint64_t text_end = text_start + layout.text_length;
  const std::uint64_t data_start = layout.data_start;
  const std::uint64_t data_end = data_start + layout.data_size;
  std::vector<std::uint64_t> out;
  for (const std::uint32_t a : addresses) {
    if (a >= text_start && a < text_end) {
      out.push_back(header + (a - text_start));
    } else if (a >= data_start && a < data_end) {
      // Data follows text directly in the file, whatever gap lies between them in memory. With a
      // header, text at $1000 of $200 bytes and data at $2000, address $2010 gives 28 + 512 + 16 =
      // 556.
      out.push_back(header + layout.text_length + (a - data_start));
    }
  }
  return out;
}

}  // namespace zuviz
