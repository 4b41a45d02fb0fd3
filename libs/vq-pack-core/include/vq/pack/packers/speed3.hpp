// Speed Packer (Firehawks): the SP20 data format of version 2_0, the SPv3
// data format and the program stream of version 3_0, the family's detection
// and identification, the depackers and the packers.
#pragma once

#include <cstdint>
#include <span>

#include "vq/pack/families/speed3.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// ---- SP20 (version 2_0) ----

// The 16-byte SP20 header; every field is big-endian in the file.
struct Sp20Header {
  std::uint32_t payload_len = 0;  // bytes after the header
  std::uint32_t unpacked_len = 0;
  std::uint16_t flash = 0;  // the colour word at 6, which the depacker never reads
  friend bool operator==(const Sp20Header&, const Sp20Header&) = default;
};

// The header's checks, in the order the fields lie: the magic, the reserved
// zero word, then both lengths, and a payload that fits the input.
PackResult<Sp20Header> parse_sp20_header(ByteSpan input);

// The unpacked bytes of an SP20 container, decoded in one work buffer as
// the 68000 depacker does it in place; a declared length above `limit` is
// refused before that buffer exists.
PackResult<ByteVec> depack_speed3_v20(ByteSpan input, std::uint64_t limit);

// The 2_0 metadata: the packed length without the header.
PackResult<PackMetadata> identify_speed3_v20(ByteSpan input);

// The 2_0 depack entry: the header, the limit, the decoder.
PackResult<ByteVec> depack_entry_speed3_v20(ByteSpan input, const UnpackSettings& settings);

// The SP20 packer: a greedy parse written backward, proven by decoding it.
PackResult<ByteVec> pack_speed3_v20(ByteSpan input, std::uint16_t flash);

// ---- SPv3 (version 3_0) ----

struct Spv3Header {
  std::uint16_t header_word = 0;  // the word at 6, which the decoder never reads
  std::uint32_t packed_len = 0;   // the whole container, header and seed included
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const Spv3Header&, const Spv3Header&) = default;
};

PackResult<Spv3Header> parse_spv3_header(ByteSpan input);

// At least four bytes, the first four "SPv3".
bool is_spv3(ByteSpan input);

// The unpacked bytes of an SPv3 container; a declared length above `limit`
// is refused before anything is reserved.
PackResult<ByteVec> depack_speed3_v30_data(ByteSpan input, std::uint64_t limit);

// Sixteen 4-bit pixels of each complete 8-byte group back into four
// bitplane words, in place; a trailing 1 to 7 bytes stay as they are.
void speed3_low_res_inverse(std::span<std::uint8_t> bytes);

// The writer of an SPv3 stream, which is written in the reverse of its
// reading order: bytes are appended, bits enter an accumulator byte at the
// top under a marker, and a full accumulator is appended as a byte.
struct Speed3StreamWriter {
  ByteVec bytes;
  std::uint8_t acc = 0x80;
  std::uint8_t escape = 0;  // the escape nibble E of the stream; 0: none

  void put_bit(unsigned bit);
  // The value's `count` low bits, least significant first, so that the
  // decoder reads them most significant first.
  void put_bits(std::uint32_t value, unsigned count);
  void put_byte(std::uint8_t b);
  // The bit appended last, taken out again.
  unsigned take_back_bit();
};

// The low nibble of a distance value rewritten for a stream that escapes
// nibbles, before the value is written; it may append the three bits that
// the decoder reads after the value, or take back the last bit appended.
std::uint32_t speed3_encode_offset_nibble(Speed3StreamWriter& writer, std::uint32_t value);

// A GEMDOS program whose text segment is an SPv3 container marked "NAv3".
struct Speed3PrgStream {
  std::uint32_t stream_len = 0;    // S, the container's length
  std::uint32_t unpacked_len = 0;  // U, the flattened image's length
  friend bool operator==(const Speed3PrgStream&, const Speed3PrgStream&) = default;
};

// `UnknownFormat` for anything that is not a program stream; a stream whose
// fields do not hold gives `CorruptInput`.
PackResult<Speed3PrgStream> parse_speed3_prg_stream(ByteSpan input);

// The GEMDOS program that a program stream unpacks to, within `limit`,
// rebuilt from the image's footer: no symbols, no program flags, and the
// relocation table up to its terminator.
PackResult<ByteVec> speed3_parse_flattened_prg(ByteSpan input, std::uint64_t limit);

// Whether the input is a program stream whose header holds; a stream that
// fails its checks is no program stream either.
bool speed3_stream_prg_present(ByteSpan input);
// The rebuilt program within the default depack limit: `UnknownFormat` for
// anything else, the header's own error for a stream that fails its checks.
PackResult<ByteVec> speed3_stream_prg_depack_default(ByteSpan input);

// The image that the program stream packs: text and data, every byte from
// the relocation table to the end of the file, a zero pad to even, then
// FF FF and the bss (or, without bss, the image's length after data), data
// and text lengths, big-endian.
PackResult<ByteVec> speed3_flatten_prg(ByteSpan input);

// The program stream around an SPv3 container of the image of `program`:
// the container marked "NAv3" as text, and as bss what unpacking in place
// needs beyond it.
PackResult<ByteVec> speed3_prg_stream(ByteSpan container, ByteSpan program);

// The 3_0 metadata: a program stream first, else the SPv3 header.
PackResult<PackMetadata> identify_speed3_v30(ByteSpan input);

// The 3_0 depack path of every entry: a program stream rebuilds its program,
// anything else is read as an SPv3 container; with `discard_output` a
// successful result is dropped.
PackResult<ByteVec> depack_speed3_v30_auto(ByteSpan input, std::uint64_t limit, bool discard_output = false);

// The three 3_0 packers: the program stream, the greedy data packer and the
// optimal data packer.
PackResult<ByteVec> pack_speed3_prg(ByteSpan input, const Speed3Options& options);
PackResult<ByteVec> pack_speed3_v30_options(ByteSpan input, const Speed3Options& options);
PackResult<ByteVec> pack_speed3_v30_optimal_options(ByteSpan input, const Speed3Options& options);

// ---- the family ----

// At most one firm hit: an SP20 header that parses (2_0), else an SPv3
// header that parses (3_0, detail 0), else a program stream (3_0, detail 28).
std::vector<DetectHit> detect_speed3(ByteSpan input);

}  // namespace vq::pack
