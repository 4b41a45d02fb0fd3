// PFX: one LArc-style member ("-afx-" or "-lz5-") whose LZSS stream codes
// against a 4096-byte ring, standing alone (2.1) or behind a release's
// self-extracting loader in a GEMDOS program (1.1, 1.2, 1.6d, 1.8e).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint32_t kPfxRingStart = 4078;

struct PfxHeader {
  std::uint32_t packed_len = 0;
  std::uint32_t unpacked_len = 0;
  std::uint64_t data_offset = 0;  // header length byte + 2
  std::array<std::uint8_t, 5> method{};
  friend bool operator==(const PfxHeader&, const PfxHeader&) = default;
};

// The member header at offset 0, its checksum and the stream it declares.
PackResult<PfxHeader> parse_pfx_header(ByteSpan input);
// The input is exactly one member: its header parses and its stream ends
// the input.
bool probe_pfx_member(ByteSpan input);
// Exactly `unpacked_len` bytes from the stream (its first `packed_len` bytes).
PackResult<ByteVec> depack_pfx(ByteSpan stream, std::uint64_t packed_len, std::uint64_t unpacked_len,
                               std::uint32_t ring_start = kPfxRingStart);

// Where the member of a release's packed program starts (the loader length
// `historical_len`, or the 32 bytes longer corrected loader when the
// program carries the store's corrected loader), when the input is one.
std::optional<std::uint64_t> pfx_prg_find_payload(ByteSpan input, std::uint64_t historical_len);
std::optional<std::uint64_t> pfx_prg_find_payload_v12(ByteSpan input);

struct PfxPayload {
  std::uint32_t packed_len = 0;
  std::uint32_t unpacked_len = 0;
  std::uint64_t data_offset = 0;
  friend bool operator==(const PfxPayload&, const PfxPayload&) = default;
};
// The member of a packed program; `UnknownFormat` for no program of the
// release, CorruptInput for a member method other than "-lz5-".
PackResult<PfxPayload> pfx_prg_extract_payload(ByteSpan input, std::uint64_t historical_len);

// The LZSS stream of the input.
ByteVec pack_pfx_lz5(ByteSpan input);
// The 2.1 data member: a 33-byte "-afx-" header named PLAIN.DAT and the
// stream; an input of 4 GiB or more does not fit its length fields.
PackResult<ByteVec> pack_pfx_data(ByteSpan input);
// A packed program of the release ("1_1", "1_2", "1_6d", "1_8e").
PackResult<ByteVec> pack_pfx(ByteSpan program, const PfxOptions& options, std::string_view release);

// The member header of a packed program: "-lz5-", the two lengths, the
// fixed timestamp and attribute byte, and the name cut to 12 bytes behind
// its length byte; 35 bytes for "AUTORUN.PRG".
ByteVec pfx_member_header(std::string_view name, std::uint32_t packed_len, std::uint32_t unpacked_len);

// The input program packed whole as the member behind `loader` (a GEMDOS
// program image whose text and data lengths are set for it), then a pad
// byte to an even data segment and an empty relocation table.
PackResult<ByteVec> pack_pfx_prg(ByteSpan input, ByteSpan loader);

// The loader program of a release ("1_1", "1_2", "1_6d", "1_8e"), the
// historical one or the corrected one: a GEMDOS program image whose data
// and bss sizes the packer sets.
PackResult<ByteVec> pfx_prg_stub(std::string_view release, bool historical);

// The whole input file as the one "-lz5-" member of a self-extracting
// program laid out as releases 1.1, 1.6d and 1.8e laid it out: their loader,
// the member, an empty relocation table. The options must ask for the
// program container with the historical loader; the member's name,
// timestamp and attribute byte come from them, each release with its own
// defaults (1.6d stores none of them). The input's text, data and bss sizes
// carry over into the program's memory needs (not for 1.1).
PackResult<ByteVec> pack_pfx_original(ByteSpan input, const PfxOptions& options, std::string_view release);

// A 64-bit FNV-1a fingerprint of a text and one framing configuration, for
// naming fixtures made with it.
std::uint64_t pfx_original_fingerprint(std::string_view text, const PfxOptions& options);

}  // namespace vq::pack
