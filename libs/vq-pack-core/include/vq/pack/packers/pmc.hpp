// PowerPlayer Music Compressor: the 12-byte "SFHD" / "SFCD" block around a
// JAM LZH stream ("SFCD" codes byte-wise differences), and the 1.0
// self-extracting program whose data segment is such a block.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kPmcHeaderLen = 12;
inline constexpr std::uint64_t kPmcLoaderLen = 1150;
inline constexpr std::uint64_t kPmcBssAt = 1142;
inline constexpr std::uint64_t kPmcLengthAt = 1146;

struct PmcHeaderFields {
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  std::string_view magic;  // "SFHD" or "SFCD"
  bool is_sfcd = false;
  friend bool operator==(const PmcHeaderFields&, const PmcHeaderFields&) = default;
};

// The block's header, checked against the block's length.
PackResult<PmcHeaderFields> parse_pmc_header_fields(ByteSpan block);
PackResult<PackMetadata> parse_pmc_header(ByteSpan block);
// A GEMDOS program whose data segment (at least 12 bytes, inside the file)
// starts with either magic.
bool is_pmc_program_form(ByteSpan input);
// UnknownFormat for anything that is not the program form.
PackResult<PackMetadata> parse_pmc_prg_header(ByteSpan input, std::string_view version_text);
std::vector<DetectHit> detect_pmc(ByteSpan input);

// Unbounded still means the default limit: a 12-byte block can declare 4 GiB.
PackResult<ByteVec> depack_pmc(ByteSpan block, bool bounded, std::uint64_t limit);
PackResult<ByteVec> pack_pmc(ByteSpan input, bool sfcd);

// A GEMDOS program of 28 bytes or more whose header's TEXT and DATA fit the
// file and whose DATA segment, 12 bytes or more, starts with either magic.
bool is_pmc_prg(ByteSpan input);
// That DATA segment decoded as one block under the default limit;
// UnknownFormat for any other input.
PackResult<ByteVec> depack_pmc_prg(ByteSpan input);
// A bare block under the default limit: a 12-byte block can declare 4 GiB.
PackResult<ByteVec> depack_pmc_unlimited(ByteSpan block);

// The loader template, and the program built around a given loader (what
// `pack_pmc_prg` does with the stored one).
PackResult<ByteVec> pmc_prg_stub();
PackResult<ByteVec> build_pmc_prg(ByteSpan loader, ByteSpan input);
PackResult<ByteVec> pack_pmc_prg(ByteSpan input);

PackResult<ByteVec> depack_entry_pmc_v10(ByteSpan input, const UnpackSettings& settings);
PackResult<ByteVec> depack_entry_pmc_v20(ByteSpan input, const UnpackSettings& settings);

}  // namespace vq::pack
