// Crunch-Mania: a 14-byte header (magic, a word, the unpacked length, the
// stream length P) before a backward bit stream, and packed programs that
// keep such a container behind a 606-byte loader. Its one version is held
// apart from the registry: neither detection nor a format text reaches it,
// so a caller must hold the version itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vq/pack/families/crm.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kCrmHeaderLen = 14;
// A packed program: the loader image (header and TEXT of 578 bytes, whose
// last longword holds the file's length), then the container as DATA.
inline constexpr std::uint64_t kCrmLoaderLen = 606;
inline constexpr std::uint64_t kCrmLoaderText = 578;
inline constexpr std::uint64_t kCrmLengthAt = 602;

// Crunch-Mania 1_0.
const PackerVersion& crm_version();

// What the header says. `delta` is set by a third magic byte "m" ("Crm!",
// "Crm2"): the output is then kept as differences of successive bytes.
struct CrmHeader {
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  std::string magic;
  std::uint16_t word4 = 0;
  bool delta = false;
  bool lzh = false;
  friend bool operator==(const CrmHeader&, const CrmHeader&) = default;
};

// The header's checks: `HeaderTooShort` {14, length}, `MagicMismatch` {0},
// and the stream inside the input ("Crunch-Mania payload truncated").
PackResult<CrmHeader> parse_crm_header(ByteSpan input);

// The stream's reader: bits are taken from the low end of `buffer`; when it
// runs dry, the byte below `pos` is loaded, down to offset 14 of the
// container and no further.
struct CrmBitReader {
  ByteSpan container;
  std::uint64_t buffer = 0;
  unsigned count = 0;
  std::uint64_t pos = 0;
};

// The reader of the stream of `packed_len` bytes behind the header: it must
// lie inside the container ("Crunch-Mania payload truncated"), hold its
// 6-byte tail ("Crunch-Mania invalid stream bounds") and a shift count of
// at most 16 ("Crunch-Mania shift count exceeds 16").
PackResult<CrmBitReader> crm_bit_reader(ByteSpan container, std::uint32_t packed_len);

// `n` (at most 32) bits, the first taken as bit 0 of the value.
// "Crunch-Mania bitstream underflow" at offset 14 when the stream is used up.
PackResult<std::uint32_t> crm_read_bits(CrmBitReader& reader, unsigned n);

// 620 bytes or more, 0x60 0x1A and a Crunch-Mania magic at 606.
bool is_crm_prg(ByteSpan input);
PackResult<PackMetadata> identify_crm(ByteSpan input);
PackResult<PackMetadata> identify_crm_prg(ByteSpan input, std::string_view version);

// A declared length above the limit (the default one when none is given)
// is `OutputTooLarge` before anything is reserved.
PackResult<ByteVec> depack_crm(ByteSpan input, std::optional<std::uint64_t> limit);
// The decoder with no limit of the caller's: still bounded by the default
// one, which no Atari program or data file comes near.
PackResult<ByteVec> depack_crm_unlimited(ByteSpan input);
// The whole file of a packed program, or `UnknownFormat` when the input
// fails the packed-program test.
PackResult<ByteVec> depack_crm_prg(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);

// A "CrM!" container of the whole input. Inputs of 4 GiB or more are
// refused ("Crunch-Mania input exceeds its 32-bit length field").
PackResult<ByteVec> pack_crm(ByteSpan input);
// The stream bytes (packed length P) of the token bits, one entry per bit in
// the order the decoder reads them.
ByteVec pack_crm_stream(const std::vector<std::uint8_t>& bits);
// A GEMDOS program whose TEXT is the loader and whose DATA is the container
// of the whole program file.
PackResult<ByteVec> pack_crm_prg(ByteSpan program);

// The loader image, decoded: 606 bytes, TEXT 578, the length slot at 602
// zero.
PackResult<ByteVec> crm_prg_loader();

// The key "mode": "data", or "prg" / "exe" for program mode; the last pair
// wins, the first bad one fails.
PackResult<CrmOptions> parse_crm_options(OptionEntries entries);

}  // namespace vq::pack
