// MCA, Multi-Pak, ST-Cruncher and POV, whose packed programs carry a
// fixed-length loader before the family's data container, and the
// depack-only Terminators and Pro-Pack (E.S.D.) formats: detect rules,
// identifies and the codec services their versions route to.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/pack/options.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

std::vector<DetectHit> detect_mcapack(ByteSpan input);
std::vector<DetectHit> detect_multipak(ByteSpan input);
std::vector<DetectHit> detect_stcrunch(ByteSpan input);
std::vector<DetectHit> detect_pov(ByteSpan input);
// Weak: a program whose trial depack gives a GEMDOS program.
std::vector<DetectHit> detect_terminators(ByteSpan input);
// Tentative: a negated length, a non-zero packed length and nothing more.
std::vector<DetectHit> detect_propack_esd(ByteSpan input);

// The Pro-Pack (E.S.D.) header test that detect and identify share.
PackResult<PackMetadata> identify_propack_esd(ByteSpan input);
// The same test as a library form: the bitstream length P and the unpacked
// length N of a container that passes it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> probe_propack_esd(ByteSpan input);
// The Terminators program test: its trial depack included.
PackResult<PackMetadata> identify_terminators(ByteSpan input);

// The bit stream that MCA and Multi-Pak share: bits from each byte's bottom
// up, literals and four classes of matches, exactly `target` bytes; a stream
// that ends first is "<family_name> stream ended before the declared length".
// Error offsets count from the container's start, whose header is
// `header_len` bytes.
PackResult<ByteVec> decode_lsb_tagged_lz(ByteSpan stream, std::uint64_t target, std::uint64_t header_len,
                                         std::string_view family_name);
// The same stream written: at each position the longest match its class's
// distance allows, the farthest of equally long ones, else a literal;
// appended to `out`, the last byte's unused high bits zero.
void encode_lsb_tagged_lz(ByteSpan input, ByteVec& out);

// The "Cru_" container's header.
struct McapackHeader {
  std::uint32_t total_len = 0;  // 12 + the stream's length; 0 for an empty input
  std::uint32_t unpacked_len = 0;
  std::uint32_t magic = 0;
  friend bool operator==(const McapackHeader&, const McapackHeader&) = default;
};

// MCA probes: a bare container, and a program behind the 386-byte loader
// (any other input is UnknownFormat).
bool is_mcapack(ByteSpan input);
// More than 397 bytes, 0x601A, and "Cru_" where the loader ends at 386.
bool is_mcapack_prg(ByteSpan input);
PackResult<McapackHeader> parse_mcapack_header(ByteSpan input);
PackResult<PackMetadata> identify_mcapack(ByteSpan input);
PackResult<PackMetadata> identify_mcapack_prg(ByteSpan input, std::string_view version_id);
PackResult<ByteVec> depack_mcapack_prg(ByteSpan input);

// Codecs. The program forms pass the container from the loader's end. A
// limit below the declared length is OutputTooLarge.
PackResult<ByteVec> depack_mcapack(ByteSpan container, std::optional<std::uint64_t> limit);
PackResult<ByteVec> pack_mcapack(ByteSpan input);
PackResult<ByteVec> pack_mcapack_prg(ByteSpan program, PackMode mode);
// The 386-byte MCA loader program, its footprint longword (file offset 382)
// zero.
PackResult<ByteVec> mcapack_loader_stub();
// Multi-Pak probes, as MCA's: a bare 01 "ZEK" container, and a program
// behind the 386-byte loader (any other input is UnknownFormat).
PackResult<PackMetadata> identify_multipak(ByteSpan input);
PackResult<PackMetadata> identify_multipak_prg(ByteSpan input, std::string_view version_id);
PackResult<ByteVec> depack_multipak(ByteSpan container, std::optional<std::uint64_t> limit);
// A program's container from the loader's end, without a limit;
// UnknownFormat for any other input.
PackResult<ByteVec> depack_multipak_prg(ByteSpan input);
PackResult<ByteVec> pack_multipak(ByteSpan input, PackMode mode);
PackResult<ByteVec> pack_multipak_prg(ByteSpan program, PackMode mode);
// The packed program around the loader of `row` (the store's own row, or
// one a caller fills with a loader of its own).
PackResult<ByteVec> pack_multipak_prg_with(const PrgStubRow& row, ByteSpan program);
// The 386-byte Multi-Pak loader program, its footprint longword (file
// offset 382) zero.
PackResult<ByteVec> multipak_prg_stub();
PackResult<ByteVec> depack_stcrunch(ByteSpan container);
PackResult<ByteVec> pack_stcrunch(ByteSpan input);
PackResult<ByteVec> pack_stcrunch_prg(ByteSpan program, std::uint32_t depth);
PackResult<ByteVec> depack_pov(ByteSpan container);
PackResult<ByteVec> pack_pov(ByteSpan input);
PackResult<ByteVec> pack_pov_prg(ByteSpan program, std::uint32_t depth);
// The 352-byte loader of the packed program, its header included.
PackResult<ByteVec> pov_prg_stub();
// The unpacked program; a damaged one fails without a detail of its own.
PackResult<ByteVec> depack_terminators(ByteSpan program);
PackResult<ByteVec> depack_propack_esd(ByteSpan container);

}  // namespace vq::pack
