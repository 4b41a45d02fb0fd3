// aPLib: the "AP01" container and its header, the bit writer and gamma code
// of the stream, the encoder's stream, and the self-extracting program (a
// 510-byte 68000 loader, then the container of the whole program file as
// its DATA segment). The container packer, the program packer and the
// decoder are declared with the other data-segment families
// (segment_packers.hpp).
#pragma once

#include <cstdint>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// The lengths of an "AP01" or "AP32" header, as stored.
struct AplibHeader {
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  friend bool operator==(const AplibHeader&, const AplibHeader&) = default;
};

// At least 4 bytes starting with "AP01" or "AP32".
bool is_aplib_magic(ByteSpan input);
// `HeaderTooShort` {12, length} below 12 bytes, `MagicMismatch` at 0 for
// another magic, else the two lengths.
PackResult<AplibHeader> parse_aplib_header(ByteSpan input);
// Appends "AP01" and the two lengths, big-endian.
void write_aplib_header(ByteVec& out, std::uint32_t unpacked_len, std::uint32_t packed_len);

// Control bits go into tag bytes from bit 7 down; a tag byte is appended
// at the current end of the output when a bit finds none with room, so
// bytes written after it follow it.
class AplibBitWriter {
 public:
  explicit AplibBitWriter(ByteVec& out) : out_(out) {}
  void bit(unsigned b);
  void byte(std::uint8_t b) { out_.push_back(b); }

 private:
  ByteVec& out_;
  std::size_t tag_at_ = 0;
  unsigned left_ = 0;
};

// The bits of `value` below its leading 1, most significant first, each
// followed by 1 when more follow and 0 after the last: 2 x (bit length - 1)
// bits. A value below 2 writes nothing.
void write_aplib_gamma(AplibBitWriter& writer, std::uint64_t value);

// The stream alone: the first byte, the tokens of the options' parse (fast
// or optimal), the end token; an empty input gives an empty stream. Inputs
// above 16 MiB are refused (`PackFailed`) rather than asking for the index
// and parse tables of gigabytes.
PackResult<ByteVec> pack_aplib_stream(ByteSpan input, const AplibOptions& options);

// The 538-byte stub: a header that is zero but for 0x601A, then the loader.
PackResult<ByteVec> build_aplib_stub_prg();
// A GEMDOS program whose DATA segment (at least 12 bytes, inside the file)
// starts with "AP01" or "AP32".
bool is_aplib_prg(ByteSpan input);
// The DATA container decoded under 64 MiB; another input is `PackFailed`
// "not an aPLib PRG executable".
PackResult<ByteVec> depack_aplib_prg(ByteSpan input);
// The same under `limit`; another input is `UnknownFormat`.
PackResult<ByteVec> depack_aplib_prg_limited(ByteSpan input, std::uint64_t limit);

}  // namespace vq::pack
