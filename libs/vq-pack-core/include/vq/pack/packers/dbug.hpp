// D-Bug Cruncher: the 12-byte container ("DBUG" for 1.0, "DC2" and a zero
// byte for 2.0) around a forward bit stream read most significant bit
// first, its two token codes, and the packed programs that keep the
// container behind the version's loader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// "DBUG" or "DC2\0" at the start of the data.
bool is_dbug_v10_magic(ByteSpan data);
bool is_dbug_v20_magic(ByteSpan data);

// "2_0" for "DC2\0", "1_0" for "DBUG", nothing for anything else.
std::optional<std::string_view> dbug_version_from_magic(ByteSpan data);

struct DbugHeader {
  std::uint32_t magic = 0;  // the first four bytes, big-endian
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  friend bool operator==(const DbugHeader&, const DbugHeader&) = default;
};
// `HeaderTooShort` {12} under 12 bytes, `MagicMismatch` {0} without either magic.
PackResult<DbugHeader> parse_dbug_header(ByteSpan input);
// A bare container's metadata: version text "1.0 (DBUG)" or "2.0 (DC2)" by
// its magic, input length cut to the declared stream.
PackResult<PackMetadata> identify_dbug_data(ByteSpan input);

// The container; the magic chooses the decoder. A declared length above
// the default limit is `OutputTooLarge` before any decoding.
PackResult<ByteVec> depack_dbug(ByteSpan input);
// The same after the declared length is held to `limit`.
PackResult<ByteVec> depack_dbug_limited(ByteSpan input, std::uint64_t limit);
// The two stream codes, to exactly `unpacked_len` bytes; missing bits read as 0.
PackResult<ByteVec> depack_dbug_v1_stream(ByteSpan stream, std::uint64_t unpacked_len);
PackResult<ByteVec> depack_dbug_stream(ByteSpan stream, std::uint64_t unpacked_len);

// Where the container of a packed program starts (430 for 1.0, 526 for
// 2.0), when the input is one.
std::optional<std::uint64_t> dbug_prg_container_offset(ByteSpan input);
// `UnknownFormat` when the input is no packed program.
PackResult<ByteVec> depack_dbug_prg(ByteSpan input);
// The program's metadata as the version `hint` ("1_0" or "2_0") reads it;
// any other hint lets the program test choose. `UnknownFormat` for an input
// too short for the hinted layout.
PackResult<PackMetadata> identify_dbug_prg(ByteSpan input, std::string_view hint);

// One token of a parse: a literal byte, or a match of `length` bytes from
// `offset` bytes back.
struct DbugToken {
  bool literal = true;
  std::uint8_t byte = 0;
  std::uint32_t length = 0;
  std::uint32_t offset = 0;
  friend bool operator==(const DbugToken&, const DbugToken&) = default;
};
// The container of a parse of `unpacked_len` bytes in the version's code
// (`v20`: the DC2 code, literals joined into runs); a match the code cannot
// hold fails with `PackFailed`.
PackResult<ByteVec> write_dbug_container(const std::vector<DbugToken>& tokens, std::uint32_t unpacked_len, bool v20);

// The data packers of 1.0 and 2.0, and the packed programs.
PackResult<ByteVec> pack_dbug_v10(ByteSpan input);
PackResult<ByteVec> pack_dbug_v20(ByteSpan input);
// `v20` chooses pack_dbug_v20, else pack_dbug_v10.
PackResult<ByteVec> pack_dbug(ByteSpan input, bool v20);
// A packed program: the version's loader, the container of the whole input
// as DATA, the input's load footprint at 426 (1.0) or 522 (2.0).
// `InvalidOptions` for an input that is no GEMDOS program.
PackResult<ByteVec> pack_dbug_prg_v10(ByteSpan input);
PackResult<ByteVec> pack_dbug_prg_v20(ByteSpan input);
// The loaders as the builders use them: whole programs of 430 and 526
// bytes, decoded once from the stub store.
PackResult<ByteVec> dbug_prg_loader_v10();
PackResult<ByteVec> dbug_prg_loader_v20();

// Program mode: the flag of the D-Bug options, or for another family's
// options what they select.
bool dbug_options_prg_mode(const PackSettings& settings);

}  // namespace vq::pack
