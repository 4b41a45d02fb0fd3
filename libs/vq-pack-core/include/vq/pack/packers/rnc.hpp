// Propack Compression (RNC): the 18-byte header shared by its two methods,
// the packed program that keeps a stream as its data segment, the family's
// identification and depack flow, the two method decoders and the packers.
#pragma once

#include <cstdint>
#include <string_view>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kRncHeaderLen = 18;

// The header of a packed stream; every number is big-endian in the file.
// A stored CRC of 0 means that the CRC is not checked. `leeway` and
// `chunk_count` are written by the packers and never read when depacking.
struct RncHeader {
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  std::uint16_t unpacked_crc = 0;
  std::uint16_t packed_crc = 0;
  std::uint8_t leeway = 0;
  std::uint8_t chunk_count = 0;
  std::uint8_t method = 0;  // 1 or 2
  friend bool operator==(const RncHeader&, const RncHeader&) = default;
};

// `HeaderTooShort` {18, length} below 18 bytes, `MagicMismatch` {0} unless
// the input starts "RNC" and the method byte 1 or 2.
PackResult<RncHeader> parse_rnc_header(ByteSpan bytes);

// The method (1 or 2) that the first four bytes name, or 0 when they are
// not "RNC" and a method byte, or when there are fewer than four.
std::uint8_t rnc_stream_method(ByteSpan bytes);

// A complete GEMDOS program whose data segment, at least 18 bytes long,
// begins "RNC" and the method byte 1 or 2.
bool is_rnc_prg(ByteSpan bytes);
// The same with the method byte 1 (resp. 2) only.
bool probe_rnc_prg_method1(ByteSpan bytes);
bool probe_rnc_prg_method2(ByteSpan bytes);

// The stream's metadata: version text "1.0 (Method 1)" or "2.0 (Method 2)"
// by the header, whichever version was asked for; the input length counts
// the header and the declared payload only.
PackResult<PackMetadata> identify_rnc_data(ByteSpan bytes);
// A packed program's metadata under the version id asked for: "1_0" and
// "2_0" expect their own method (`UnknownFormat` for the other one), any
// other id takes the method the stream has.
PackResult<PackMetadata> identify_rnc_prg(ByteSpan bytes, std::string_view version_id);

// The stream at the start of `bytes`; bytes after its payload are ignored.
// A declared length above `limit` is refused before anything is reserved,
// so a hostile header cannot ask for more than the 64 MiB default.
PackResult<ByteVec> depack_rnc(ByteSpan bytes, std::uint64_t limit = kDefaultDepackLimit);
// `OutputTooLarge` {declared, limit} when the header declares more than
// `limit`, else `depack_rnc`.
PackResult<ByteVec> depack_rnc_with_limit(ByteSpan bytes, std::uint64_t limit);
// The program that a packed program unpacks to; the data segment must hold
// the whole stream it declares.
PackResult<ByteVec> depack_rnc_prg(ByteSpan bytes, std::uint64_t limit = kDefaultDepackLimit);

// The method decoders: `packed_len` payload bytes into `unpacked_len`
// bytes, which the caller has checked against its limit.
PackResult<ByteVec> depack_rnc_m1(ByteSpan payload, std::uint32_t packed_len, std::uint32_t unpacked_len);
PackResult<ByteVec> depack_rnc_m2(ByteSpan payload, std::uint32_t packed_len, std::uint32_t unpacked_len);

// The depack entries of the two versions: a packed program is identified
// under the entry's own version id, anything else as a data stream; the
// declared length is held to the settings' limit before decoding.
PackResult<ByteVec> depack_entry_rnc_v10(ByteSpan input, const UnpackSettings& settings);
PackResult<ByteVec> depack_entry_rnc_v20(ByteSpan input, const UnpackSettings& settings);

// Whether packing asks for the program form: the mode of the family's own
// options, else the mode of another family's options.
bool rnc_options_prg_mode(const PackSettings& settings);

// The packers of the two methods, bare and as a packed program.
PackResult<ByteVec> pack_rnc_m1(ByteSpan input);
PackResult<ByteVec> pack_rnc_m2(ByteSpan input);
PackResult<ByteVec> pack_rnc_prg_m1(ByteSpan input);
PackResult<ByteVec> pack_rnc_prg_m2(ByteSpan input);

// The data packers chosen by a flag (method 2 when it is set, else method 1)
// or by name; each returns its packer's result unchanged.
PackResult<ByteVec> pack_rnc_method(ByteSpan data, bool method2);
PackResult<ByteVec> pack_rnc_m1_data(ByteSpan data);
PackResult<ByteVec> pack_rnc_m2_data(ByteSpan data);

}  // namespace vq::pack
