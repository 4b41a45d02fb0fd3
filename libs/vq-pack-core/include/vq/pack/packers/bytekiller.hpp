// Bytekiller 2.0 and 3.0: the 12-byte container (packed length, unpacked
// length, XOR checksum) around a stream of longwords read from the last one
// backwards, its decoder and packer, and the packed programs that keep such a
// container behind a loader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

struct BytekillerHeader {
  std::uint32_t packed_len = 0;
  std::uint32_t unpacked_len = 0;
  std::uint32_t checksum = 0;
  friend bool operator==(const BytekillerHeader&, const BytekillerHeader&) = default;
};

// The header words; `HeaderTooShort` under 12 bytes and `CorruptInput` {4}
// for an unpacked length of 0. The packed length is not checked here.
PackResult<BytekillerHeader> read_bytekiller_header(ByteSpan input);
// A data container's metadata: packed length = input length - 12.
PackResult<PackMetadata> parse_bytekiller_header(ByteSpan input, std::string_view version_id = "2_0");

// The stream alone: `checksum_offset` is where a checksum mismatch is
// reported (the file offset of the checksum word).
PackResult<ByteVec> depack_bytekiller_stream(ByteSpan stream, std::uint32_t checksum, std::uint64_t unpacked_len,
                                             std::uint64_t checksum_offset = 0);

// Data containers of 2.0 (with an optional limit) and 3.0. The forms
// without a caller's limit (the depack a version offers without one) still
// refuse a declared length above `limit`, 64 MiB unless given, before
// decoding: a header alone never decides how much is produced.
PackResult<ByteVec> depack_bytekiller_v20(ByteSpan input, std::optional<std::uint64_t> max_output);
PackResult<ByteVec> depack_bytekiller_v20_unlimited(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);
PackResult<ByteVec> depack_bytekiller_v30(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);

// The data container of the whole input ("Input must not be empty").
PackResult<ByteVec> pack_bytekiller(ByteSpan input);
// The same, and `margin`: the least, over the bytes the decoder writes, of
// the byte's index in the output minus the stream offset of the longword
// the decoder loaded last. A loader that decodes in place, its stream
// starting d bytes below its output, overwrites no longword it has still to
// load when the margin is at least -d.
PackResult<ByteVec> pack_bytekiller_measured(ByteSpan input, std::int64_t& margin);

// A container inside a packed program: file offsets of its first byte and
// of the byte after it.
struct BytekillerSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const BytekillerSpan&, const BytekillerSpan&) = default;
};

// A loader of a version and the offset, inside the loader, of its container
// length field (10 for 2.0, 22 for 3.0), which is zero as stored.
struct BytekillerLoader {
  ByteVec bytes;
  std::uint64_t length_field = 0;
};
// The corrected loader that corrected programs are written with (436 bytes
// for 2.0, 426 for 3.0); another version fails with `PackFailed`
// "unsupported Bytekiller executable loader version".
PackResult<BytekillerLoader> bytekiller_corrected_loader(std::string_view version_id);
PackResult<ByteVec> bytekiller_corrected_loader_bytes(std::string_view version_id);
// Its earlier revision (424 and 414 bytes), recognised but never written.
PackResult<BytekillerLoader> bytekiller_earlier_corrected_loader(std::string_view version_id);

// The container behind a corrected loader of the version ("2_0" or "3_0").
std::optional<BytekillerSpan> match_bytekiller_corrected_loader(ByteSpan input, std::string_view version_id);
// The container of a 2.0 or 3.0 packed program: corrected loaders first,
// then the historical layout.
std::optional<BytekillerSpan> bytekiller_prg_find_payload_v20(ByteSpan input);
std::optional<BytekillerSpan> bytekiller_prg_find_payload_v30(ByteSpan input);
bool is_bytekiller_prg_v20(ByteSpan input);
bool is_bytekiller_prg_v30(ByteSpan input);

// `UnknownFormat` when the input is no packed program of the version.
PackResult<PackMetadata> identify_bytekiller_prg_v20(ByteSpan input, std::string_view version_id);
PackResult<PackMetadata> identify_bytekiller_prg_v30(ByteSpan input, std::string_view version_id);
// The whole program file that was packed; no limit: the callers compare the
// identified length with theirs first.
PackResult<ByteVec> depack_bytekiller_prg_v20(ByteSpan input);
PackResult<ByteVec> depack_bytekiller_prg_v30(ByteSpan input);

// The historical programs: the input's own header lengths, the stub
// store's historical loader with the container length filled in, the
// container of the whole input and one 0 byte. Any input of 28 bytes or more
// is taken (`UnknownFormat` below that); 2.0's loader moves at most 65,535
// container bytes. `build_bytekiller_prg_v20` lays out a container made
// elsewhere.
PackResult<ByteVec> pack_bytekiller_prg_v20_historical(ByteSpan input);
PackResult<ByteVec> build_bytekiller_prg_v20(ByteSpan input, ByteSpan container);
PackResult<ByteVec> pack_bytekiller_prg_v30(ByteSpan input);

// The program-mode pack of 2.0 and 3.0 with the chosen loader. The
// corrected form takes GEMDOS programs only, whose relocation stream (when
// they have one) is explicit and valid, and sizes its BSS so that both the
// unpacked file and the program it becomes fit.
PackResult<ByteVec> bytekiller_prg_repair(ByteSpan input, LoaderFlavour loader, std::string_view version_id);

// The 2.0r (JPM) packed program's payload, when the input is one: the
// stored 392-byte template (header and loader) at its start, bytes 14 on
// compared, the container as DATA and the relocation longword 6 after it.
std::optional<BytekillerSpan> bytekiller_v20r_prg_find_payload(ByteSpan input);
// That template, with its DATA and BSS fields still 0.
PackResult<ByteVec> bytekiller_v20r_prg_template();

// Byte Killer 2.0r: a stream of 16-bit words read from the end down, under
// a 12-byte trailer (the whole length, the unpacked length, "JPM!").
struct JpmTrailer {
  bool valid = false;  // at least 14 bytes, "JPM!", the whole length, 1..=16 MiB unpacked
  std::uint32_t total_len = 0;
  std::uint32_t unpacked_len = 0;
};
JpmTrailer parse_bytekiller_v20r_trailer(ByteSpan input);
std::optional<std::uint32_t> bytekiller_v20r_trailer_unpacked_len(ByteSpan input);
// `UnknownFormat` for an input whose trailer is not valid.
PackResult<ByteVec> depack_bytekiller_v20r(ByteSpan input, std::optional<std::uint64_t> limit);
PackResult<PackMetadata> identify_bytekiller_v20r_as(ByteSpan input, std::string_view version_id);
// The container of 1 to 16 MiB of input; the compression setting chooses
// how far ahead the search looks (8192, 2048 or 1024 bytes).
PackResult<ByteVec> pack_bytekiller_v20r(ByteSpan input, BytekillerCompression compression);
PackResult<ByteVec> pack_bytekiller_v20r_default(ByteSpan input);
// The same container from the scan as its format describes it, position by
// position: the reference that the indexed search is compared with (tests).
PackResult<ByteVec> pack_bytekiller_v20r_reference(ByteSpan input, BytekillerCompression compression);
// The 2.0r packed program: identify, depack under the limit, and the
// program pack at the compression setting.
PackResult<PackMetadata> identify_bytekiller_prg_v20r(ByteSpan input);
PackResult<ByteVec> depack_bytekiller_prg_v20r(ByteSpan input, std::optional<std::uint64_t> limit);
PackResult<ByteVec> pack_bytekiller_prg_v20r(ByteSpan input, BytekillerCompression compression);

}  // namespace vq::pack
