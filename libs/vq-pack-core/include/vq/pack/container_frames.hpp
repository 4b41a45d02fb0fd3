// The short headers and trailers that frame several packers' streams: the
// UPX data container, the Delta "DF40" header, the backward LZ77 trailer with
// its longword checksum, and the probes of the Superpacker, Zuul,
// DC-Squish, Speed-Packer and compress frames. Numbers are big-endian.
#pragma once

#include <cstdint>
#include <string_view>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::size_t kUpxHeaderLen = 32;

// The 32-byte UPX data header: "UPX!", format byte, 14, method, level, the
// unpacked length U, the packed length P, U again, twelve zero bytes.
struct UpxHeader {
  std::uint8_t format = 0;
  std::uint32_t unpacked = 0;
  std::uint32_t packed = 0;
  std::uint32_t unpacked_again = 0;  // the word at 16
  std::uint8_t byte20 = 0;
  friend bool operator==(const UpxHeader&, const UpxHeader&) = default;
};

bool is_upx_container(ByteSpan input);
PackResult<UpxHeader> parse_upx_header(ByteSpan input);
void write_upx_header(std::uint32_t unpacked, std::uint32_t packed, std::uint8_t method, std::uint8_t level,
                      ByteVec& out);
// Decodes the P bytes behind the header and checks that U bytes came out.
PackResult<ByteVec> depack_upx(ByteSpan input);

// The 12-byte Delta header: "DF40" and two words (the Delta packer writes the
// unpacked length and 0).
struct Df40Header {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  friend bool operator==(const Df40Header&, const Df40Header&) = default;
};
bool is_df40_container(ByteSpan input);
PackResult<Df40Header> parse_df40_header(ByteSpan input);
void write_df40_header(std::uint32_t first, std::uint32_t second, ByteVec& out);

// The 16-byte trailer that ends a backward LZ77 stream of length L: the seed
// word A at L-16, the check word B at L-12, the unpacked length at L-8 and
// the family's magic at L-4. The payload is the first L-16 bytes.
struct BackwardLz77Trailer {
  std::uint32_t unpacked_len = 0;
  std::uint64_t payload_len = 0;
  std::uint32_t seed = 0;   // A
  std::uint32_t check = 0;  // B
  friend bool operator==(const BackwardLz77Trailer&, const BackwardLz77Trailer&) = default;
};

// The trailer's words after the length and magic tests alone: the trailers
// of the Superpacker, DC-Squish, Zuul (zero magic) and LSD ("END!") streams.
PackResult<BackwardLz77Trailer> read_trailer_words(ByteSpan input, std::uint32_t magic);
// The same for a whole number of longwords, without the checksum.
PackResult<BackwardLz77Trailer> read_backward_lz77_trailer(ByteSpan input, std::uint32_t magic);
// The same with the checksum: A exclusive-or every payload longword is B.
PackResult<BackwardLz77Trailer> parse_backward_lz77_trailer(ByteSpan input, std::uint32_t magic);
// A stream ending in four zero bytes whose checksum holds.
bool is_zero_magic_lz77_stream(ByteSpan input);

// "SP10", a word, then the unpacked length.
struct Sp10Header {
  std::uint32_t word4 = 0;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const Sp10Header&, const Sp10Header&) = default;
};
PackResult<Sp10Header> read_sp10_header(ByteSpan input);

// The magic as a 32-bit word, in file order: "JEK!" -> 0x4A454B21.
constexpr std::uint32_t magic_word(std::string_view m) {
  return (std::uint32_t{static_cast<std::uint8_t>(m[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(m[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(m[2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(m[3])};
}
// Whether the input's first or last four bytes are the magic.
bool starts_with_magic(ByteSpan input, std::string_view magic);
bool ends_with_magic(ByteSpan input, std::string_view magic);

// Probes of the framed data forms.
PackResult<PackMetadata> identify_superpacker(ByteSpan input);
PackResult<PackMetadata> identify_zuul(ByteSpan input);
PackResult<PackMetadata> identify_dcsquish(ByteSpan input);
PackResult<PackMetadata> identify_speedpak(ByteSpan input);
PackResult<PackMetadata> identify_compress(ByteSpan input);

}  // namespace vq::pack
