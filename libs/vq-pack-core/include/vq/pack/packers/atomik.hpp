// Atomik: the "ATOM" container of 3.1 and 3.3 (two backward streams that
// differ in their bit windows and short codes), the "ATM5" container of 3.5
// and 3.6 (a chunked stream), the picture trailers of both, and the packers
// of every release: greedy, and for 3.3 data and 3.5 also the least-bit parse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint32_t kAtomMagic = 0x41544F4D;  // "ATOM"
inline constexpr std::uint32_t kAtm5Magic = 0x41544D35;  // "ATM5"
inline constexpr std::uint64_t kAtomikDefaultLimit = 0x4000000;
// Every decoder works in the image plus this much zeroed room.
inline constexpr std::uint64_t kAtomikSlack = 16384;

struct AtomikHeader {
  std::uint32_t unpacked_len = 0;  // U
  std::uint32_t packed_len = 0;    // P, the stream bytes after the 12-byte header
  friend bool operator==(const AtomikHeader&, const AtomikHeader&) = default;
};
// U and P, with P checked against the input; the magic is not looked at.
PackResult<AtomikHeader> parse_atomik_v31_header(ByteSpan blob);
// The same after "ATOM" (resp. "ATM5") at offset 0.
PackResult<AtomikHeader> parse_atomik_header(ByteSpan blob);
PackResult<AtomikHeader> parse_atomik_v35_header(ByteSpan blob);
bool is_atomik_magic(ByteSpan blob);
PackResult<std::uint64_t> atomik_length_before_count(std::uint64_t unpacked);
// U - 4N - 2: the data before a trailer of N picture entries and the count word.
PackResult<std::uint64_t> atomik_v33_data_length(std::uint64_t unpacked, std::uint64_t count);

PackResult<ByteVec> depack_atomik_v31(ByteSpan blob, std::uint64_t limit = kAtomikDefaultLimit);
PackResult<ByteVec> depack_atomik_v33(ByteSpan blob, std::uint64_t limit = kAtomikDefaultLimit);
// The whole working buffer (U + 16384 bytes) of a 3.3 stream; no limit.
// `unfilled`, when given, receives how many bytes at the image's front the
// stream left unwritten.
PackResult<ByteVec> depack_atomik_v33_stream(ByteSpan blob, std::uint64_t unpacked, std::uint64_t packed,
                                            std::uint64_t* unfilled = nullptr);
// An "ATOM" container read as 3.3 data only when its stream writes the whole
// image: the reading that detection trusts, since 3.1 data under the same
// header would otherwise pass as 3.3 data with a zero front.
PackResult<ByteVec> depack_atomik_v33_whole(ByteSpan blob, std::uint64_t limit);
PackResult<ByteVec> depack_atomik_v35(ByteSpan blob, std::uint64_t limit = kAtomikDefaultLimit);

// Turn the listed 32,000-byte bodies back into bitplanes, in place.
PackResult<void> atomik_v31_restore_picture(std::span<std::uint8_t> buffer, std::uint64_t unpacked,
                                            std::uint64_t count);
PackResult<void> atomik_v33_restore_picture(std::span<std::uint8_t> buffer, std::uint64_t unpacked,
                                            std::uint64_t count);
PackResult<void> atomik_v35_restore_picture(std::span<std::uint8_t> buffer, std::uint64_t unpacked,
                                            std::uint64_t count);

PackResult<ByteVec> pack_atomik_v31(ByteSpan image);
PackResult<ByteVec> pack_atomik_v31_data(ByteSpan input);
PackResult<ByteVec> pack_atomik_v31_picture(ByteSpan input, std::span<const std::uint32_t> offsets);
// The bare 3.3 stream of a ready image.
PackResult<ByteVec> pack_atomik_v33(ByteSpan image);
PackResult<ByteVec> pack_atomik_v33_container(ByteSpan image);
PackResult<ByteVec> pack_atomik_v33_data(ByteSpan input);
PackResult<ByteVec> pack_atomik_v33_picture(ByteSpan input, std::span<const std::uint32_t> offsets);
// The data image with its tokens chosen by the optimal parse; no near copies
// and no constant bytes.
PackResult<ByteVec> pack_atomik_v33_optimal(ByteSpan input);
// The input (a zero byte appended when odd) as a bare 3.3 stream, and the
// padded length U.
struct AtomikPaddedStream {
  ByteVec stream;
  std::uint64_t unpacked = 0;
};
PackResult<AtomikPaddedStream> pack_atomik_v33_padded(ByteSpan input);
// The chunked "ATM5" container of an input of at most 65,535 bytes (a zero
// byte makes it even); `count` pictures are listed at its end already. The
// optimal parse takes stretches of 16,224 positions, one chunk each.
PackResult<ByteVec> pack_atomik_v35(ByteSpan input, std::uint8_t count, bool optimal);
PackResult<ByteVec> pack_atomik_v35_picture(ByteSpan input, std::span<const std::uint32_t> offsets);

// The member of a packed program: U and P at `header_offset`, the payload
// behind them.
struct AtomikPrgPayload {
  std::uint64_t header_offset = 0;
  std::uint64_t packed_len = 0;  // P
  std::uint64_t unpacked_len = 0;  // U
  friend bool operator==(const AtomikPrgPayload&, const AtomikPrgPayload&) = default;
};
// The member behind a stored startup loader ("3_3", "3_5" or "3_6"), or
// none when no stored loader is there.
PackResult<std::optional<AtomikPrgPayload>> atomik_prg_find_payload(ByteSpan input, std::string_view release);
// The member of a 3.3 (resp. 3.5 and 3.6) packed program: a stored loader,
// else the historical layouts; `UnknownFormat` when the input is none.
PackResult<AtomikPrgPayload> atomik_v33_prg_find_payload(ByteSpan input);
// Whether the 3.3 search finds a member; why it does not is dropped.
bool is_atomik_prg_v33(ByteSpan input);
PackResult<AtomikPrgPayload> atomik_picture_prg_find_payload(ByteSpan input);
// Whether that search succeeds; why it fails is dropped.
bool probe_atomik_picture_prg(ByteSpan input);
// `payload` is the P stream bytes of a 3.3 member; a picture member carries
// the trailer of an "ATOM" picture container.
PackResult<ByteVec> depack_atomik_v33_prg_payload(ByteSpan payload, std::uint64_t unpacked, bool picture);
PackResult<ByteVec> depack_atomik_prg_v33(ByteSpan program);
// A corrected program packed from an odd-length one carries this value in
// its header's reserved longword: its member unpacks with one zero byte more
// than the program had, which the depacks of the program take off.
inline constexpr std::uint64_t kAtomikPadMarkAt = 18;
inline constexpr std::uint32_t kAtomikPadMark = 1;
// 1 for a program with the mark, else 0.
std::uint64_t atomik_prg_pad_bytes(ByteSpan program);
// The historical 3.3 loader images: 568 bytes plain, 638 bytes picture.
PackResult<ByteVec> atomik_v33_loader_image(bool picture);
// The historical 3.3 packed programs: the whole file packed behind the
// plain loader, or as a picture container behind the picture loader.
PackResult<ByteVec> pack_atomik_prg_v33(ByteSpan program);
PackResult<ByteVec> pack_atomik_prg_v33_picture(ByteSpan program, std::span<const std::uint32_t> offsets);
// The historical 3.5 stubs: 656 bytes plain, 738 bytes picture.
PackResult<ByteVec> atomik_v35_historical_stub(bool picture);
// The historical 3.5 packed programs, and the same behind a given stub.
PackResult<ByteVec> pack_atomik_prg_v35(ByteSpan program);
PackResult<ByteVec> pack_atomik_prg_v35_picture(ByteSpan program, std::span<const std::uint32_t> offsets);
PackResult<ByteVec> pack_atomik_prg_v35_with(ByteSpan program, std::span<const std::uint32_t> offsets, bool picture,
                                             ByteSpan stub);
// A historical program of a release turned into one with the corrected
// loader, unless the historical loader is asked for; a failed historical
// pack is handed back unchanged.
PackResult<ByteVec> pack_atomik_prg(PackResult<ByteVec> historical, ByteSpan program, std::string_view release,
                                    bool picture, bool historical_loader);
// The corrected loader text of a release ("3_3", "3_5", "3_6"), plain or
// picture; "unknown Atomik startup loader" for any other release.
PackResult<ByteVec> atomik_startup_loader(std::string_view release, bool picture);
// The loader of a release alone as a program: a 28-byte header whose TEXT
// length is the loader's, all else 0, and the corrected (resp. preceding)
// text; "unknown preceding Atomik startup loader" for the preceding one of
// another release.
PackResult<ByteVec> build_atomik_startup_stub(std::string_view release, bool picture);
PackResult<ByteVec> build_atomik_preceding_stub(std::string_view release, bool picture);
// `pack_atomik_prg` behind a given corrected loader text.
PackResult<ByteVec> pack_atomik_prg_with(PackResult<ByteVec> historical, ByteSpan program, std::string_view release,
                                         bool picture, ByteSpan loader);
// The loader texts of a release in the order they are compared: corrected
// plain, preceding plain, corrected picture, preceding picture; a text not
// stored is left empty and never matches.
struct AtomikLoaderTexts {
  ByteVec corrected_plain;
  ByteVec preceding_plain;
  ByteVec corrected_picture;
  ByteVec preceding_picture;
};
// `atomik_prg_find_payload` over given texts.
PackResult<std::optional<AtomikPrgPayload>> atomik_prg_find_payload_with(ByteSpan input,
                                                                         const AtomikLoaderTexts& texts);
// The same behind a given loader image of the layout's length.
PackResult<ByteVec> pack_atomik_prg_v33_with(ByteSpan program, ByteSpan loader);
PackResult<ByteVec> pack_atomik_prg_v33_picture_with(ByteSpan program, std::span<const std::uint32_t> offsets,
                                                     ByteSpan loader);
// A 3.5 member behind a picture loader keeps its picture count as its last
// payload byte; a plain one leaves the zero count out.
bool atomik_picture_prg_member(const AtomikPrgPayload& member);
// The picture count of a member (0 for a plain one), checked.
PackResult<std::uint8_t> atomik_picture_prg_count(ByteSpan program, const AtomikPrgPayload& member);
// The payload of a 3.5 member with the checks of its picture count.
PackResult<ByteSpan> atomik_prg_payload_slice(ByteSpan program, const AtomikPrgPayload& member);
// What a 3.5 or 3.6 program unpacks to: U less the picture trailer.
PackResult<std::uint64_t> atomik_picture_prg_unpacked_len(ByteSpan program);
PackResult<ByteVec> depack_atomik_picture_prg(ByteSpan program);
// True when the offset is where a release's loader (startup or preceding,
// behind the 28-byte program header) ends: "3_3", "3_5" and "3_6".
bool atomik_loader_offset_matches(std::string_view release, std::uint64_t offset);
// Whether the 3.3 program path decodes a member found at this offset as a
// whole container (rebuilt "ATOM" header) rather than as a bare stream.
bool atomik_v33_known_loader_offset(std::uint64_t offset);

}  // namespace vq::pack
