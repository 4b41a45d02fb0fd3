// The families whose data container (a 4-byte magic and big-endian lengths)
// is also the whole data segment of their packed programs: aPLib ("AP01",
// "AP32"), Branch Always Packer ("BRAS"), BriefLZ ("BLZ1"), Delta Force
// Packer ("DF40"), F-Packer 2 ("FTL2", with the program services) and
// MarlPack ("VIRU").
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

class DecoderOutput;

std::vector<DetectHit> detect_aplib(ByteSpan input);
std::vector<DetectHit> detect_bapack(ByteSpan input);
std::vector<DetectHit> detect_brieflz(ByteSpan input);
std::vector<DetectHit> detect_delta(ByteSpan input);
std::vector<DetectHit> detect_ftlp(ByteSpan input);
std::vector<DetectHit> detect_godpack(ByteSpan input);

// The metadata of each family's packed program; what each answers for any
// other input differs: `PackFailed` "not an aPLib PRG executable", "not a
// BriefLZ PRG executable", "not a MarlPack PRG executable", `UnknownFormat`
// for bapack and delta.
PackResult<PackMetadata> identify_aplib_prg(ByteSpan input);
PackResult<PackMetadata> identify_bapack_prg(ByteSpan input, std::string_view version);
PackResult<PackMetadata> identify_brieflz_prg(ByteSpan input);
PackResult<PackMetadata> identify_delta_prg(ByteSpan input, std::string_view version);
PackResult<PackMetadata> identify_marlpack_prg(ByteSpan input);

// The header fields of a "BRAS" container, as stored.
struct BapackHeader {
  std::uint32_t container_len = 0;
  std::uint32_t unpacked_len = 0;
  std::uint16_t group0_field = 0;  // S: short codes carry S - 1 index bits
  std::uint16_t group1_field = 0;  // L: long codes carry L - 2 index bits
  std::uint16_t literal_count = 0;
  std::uint16_t dictionary_count = 0;
};
// Reads the header of a container of which `available` bytes are there:
// `HeaderTooShort` below 24 bytes or for a container length outside 24 to
// `available`, `MagicMismatch`, or `CorruptInput` at 16 when the tables do
// not fit the container.
PackResult<BapackHeader> read_bapack_header(ByteSpan input, std::uint64_t available);
// The same checks with the whole input available.
PackResult<BapackHeader> parse_bapack_header(ByteSpan input);

// Unpacks a Delta packed program after checking that its data segment holds
// the stream its container declares.
PackResult<ByteVec> depack_delta_prg(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);

// The codecs.
//
// aPLib: an "AP01" or "AP32" header's declared length is the bound and must
// be reached ("aPLib stream ended before the declared length" otherwise);
// any other input is a bare stream, decoded to its end token under the
// limit. An empty input gives an empty output.
PackResult<ByteVec> depack_aplib(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);
// The stream alone, to its end token; with an expected length E the output
// may not pass E (above the limit it fails before decoding), but may end
// short of it.
PackResult<ByteVec> depack_aplib_stream(ByteSpan stream, std::optional<std::uint64_t> expected,
                                        std::uint64_t limit = kDefaultDepackLimit);
// Appends `length` bytes copied from `offset` bytes back, one by one; an
// offset of 0 or beyond the output is `CorruptInput` at stream position `at`.
PackResult<void> aplib_copy_match(DecoderOutput& out, std::uint64_t offset, std::uint64_t length, std::uint64_t at);
PackResult<ByteVec> pack_aplib(ByteSpan input, const AplibOptions& options);
PackResult<ByteVec> pack_aplib_prg(ByteSpan program, const AplibOptions& options);
// Decodes the container at the start of the input (bytes past its declared
// length are not read): the header's faults first, then a declared length
// above the limit (the default depack limit for the first form) as
// `CorruptInput` at 8, then group fields whose indexes would pass 16 bits
// as `CorruptInput` at 12 or 14, then the stream's faults as `CorruptInput`
// at the stream offset of the next word the reader would fetch.
PackResult<ByteVec> depack_bapack(ByteSpan input);
PackResult<ByteVec> depack_bapack_limited(ByteSpan input, std::uint64_t limit);
PackResult<ByteVec> depack_bapack_prg(ByteSpan input);
PackResult<ByteVec> depack_bapack_prg_limited(ByteSpan input, std::uint64_t limit);
PackResult<ByteVec> pack_bapack(ByteSpan input);
PackResult<ByteVec> pack_bapack_prg(ByteSpan program);
// The loader stub that packed programs start with, decoded.
PackResult<ByteVec> bapack_prg_stub();
// Delta: exactly `unpacked_len` bytes, held to `limit` before anything is
// reserved (delta.hpp has the rest of the family).
PackResult<ByteVec> depack_delta(ByteSpan stream, std::uint64_t packed_len, std::uint64_t unpacked_len,
                                 std::uint64_t limit = kDefaultDepackLimit);
PackResult<ByteVec> pack_delta(ByteSpan input, const DeltaOptions& options);
PackResult<ByteVec> pack_delta_prg(ByteSpan program, const DeltaOptions& options);
// F-Packer 2: exactly `unpacked_len` bytes from the first `packed_len` of
// the stream, held to `limit` before anything is reserved; the container
// form checks its 12-byte header first.
PackResult<ByteVec> depack_ftlp(ByteSpan stream, std::uint64_t packed_len, std::uint64_t unpacked_len,
                                std::uint64_t limit = kDefaultDepackLimit);
PackResult<ByteVec> depack_ftlp_container(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);
// The "FTL2" container: level 1 greedy, 2 to 9 the bit-cost optimal parse.
PackResult<ByteVec> pack_ftlp(ByteSpan input, const FtlpOptions& options);
// "FTL2", the unpacked length and the payload length, big-endian.
void write_ftlp_header(ByteVec& out, std::uint32_t unpacked_len, std::uint32_t payload_len);
PackResult<ByteVec> depack_marlpack(ByteSpan input, std::optional<std::uint64_t> limit);
PackResult<ByteVec> depack_marlpack_prg(ByteSpan input);
PackResult<ByteVec> pack_godpack(ByteSpan input);
PackResult<ByteVec> pack_marlpack_prg(ByteSpan program);

}  // namespace vq::pack
