// Ivory Dragon: the 1.0 "ID1!" container around a forward LZ77 stream with
// Elias-gamma lengths (also the data segment of 1.0 packed programs), and
// the unrelated 3.0 "PAWN" format, a backward longword stream decoded from
// its end that fills the output from its last byte.
#pragma once

#include <array>
#include <cstdint>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// The 1.0 stream, to exactly `unpacked_len` bytes; the callers have
// compared that length with their limit.
PackResult<ByteVec> depack_idragon_codec(ByteSpan stream, std::uint64_t unpacked_len);
// The 1.0 stream of the input, least bits first; `level` 1..9 chooses how
// many earlier positions are tried (16 below 7, else 64).
ByteVec pack_idragon_stream(ByteSpan input, std::uint8_t level);

struct IdragonId1Header {
  std::uint32_t unpacked_len = 0;
  std::uint32_t stream_len = 0;
  std::uint32_t reserved = 0;
  friend bool operator==(const IdragonId1Header&, const IdragonId1Header&) = default;
};
bool is_idragon_id1(ByteSpan data);
PackResult<IdragonId1Header> parse_idragon_id1_header(ByteSpan input);
PackResult<ByteVec> depack_idragon_id1(ByteSpan input);
// The whole "ID1!" container of the input.
ByteVec pack_idragon(ByteSpan input, std::uint8_t level);

// A 1.0 packed program: a GEMDOS program whose data segment, inside the
// file and at least 16 bytes long, starts with "ID1!".
bool is_idragon_v10_prg(ByteSpan input);
// `UnknownFormat` for any other input.
PackResult<PackMetadata> identify_idragon_v10_prg(ByteSpan input, std::string_view version_id);
PackResult<ByteVec> depack_idragon_v10_prg(ByteSpan input);
// The self-extracting 1.0 program of a GEMDOS program.
PackResult<ByteVec> pack_idragon_prg(ByteSpan program, std::uint8_t level);
// The 426-byte loader program, its two parameter longwords (file offsets
// 418 and 422) zero.
PackResult<ByteVec> idragon_v10_loader_stub();

// The 3.0 stream before the trailer, to exactly `unpacked_len` bytes.
PackResult<ByteVec> depack_idragon_stream(ByteSpan stream, std::uint64_t unpacked_len);
bool is_idragon_pawn(ByteSpan data);
// The unpacked length of the trailer and the stream length before it.
struct IdragonPawnTrailer {
  std::uint32_t unpacked_len = 0;
  std::uint64_t stream_len = 0;
  friend bool operator==(const IdragonPawnTrailer&, const IdragonPawnTrailer&) = default;
};
PackResult<IdragonPawnTrailer> parse_idragon_pawn_trailer(ByteSpan input);
PackResult<ByteVec> depack_idragon(ByteSpan input);
// The "PAWN" file of 1..65536 input bytes with the greedy parse of the
// original packer at the given speed.
PackResult<ByteVec> pack_idragon_original(ByteSpan input, IdragonSpeed speed = IdragonSpeed::slow);

// The presentation of a 3.0 packed program: the palette flash while it
// unpacks and four centred message lines printed before, written into the
// areas the two loaders (794 bytes, and 1158 with multipart) keep for them.
inline constexpr std::size_t kIdragonLoaderLen = 794;
inline constexpr std::size_t kIdragonMultipartLoaderLen = 1158;
// Escape codes and the four 40-byte line fields; the multipart loader takes
// the first 179 bytes.
std::array<std::uint8_t, 184> build_idragon_message_block(const IdragonV3Options& options);
// Writes the options' presentation into a copy of the loader that
// `options.multipart` chooses; `InvalidOptions` before anything is written.
PackResult<void> apply_idragon_presentation(ByteVec& loader, const IdragonV3Options& options);
// Whether an executable holds the loader with any presentation the options
// could have written.
bool match_idragon_presentation(ByteSpan exe, ByteSpan loader, bool multipart);

// The 3.0 executables. The loader templates: plain (794 bytes, header with
// `text_len` 1046) or multipart (1158 bytes, `text_len` 1410, and a handler
// left resident that unpacks the program's "PAWN" files as it reads them);
// both with absflag $FFFF, code from 20 3C 00 00, presentation areas of
// NOPs and a message block of spaces.
PackResult<ByteVec> idragon_v30_loader_template(bool multipart);
// The template `options.multipart` chooses, with the presentation applied.
PackResult<ByteVec> build_idragon_loader(const IdragonV3Options& options);
// `pack_idragon_prg_v30` with no message and no flash.
PackResult<ByteVec> pack_idragon_prg_plain(ByteSpan program, IdragonSpeed speed, bool multipart);

}  // namespace vq::pack
