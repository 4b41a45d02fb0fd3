// Sentry Packer: the backward LZ77 body that words and literal bytes share
// one cursor of, the data form with its 8-byte trailer (little-endian
// unpacked length and "Snt2" or "Snt3", one zero byte allowed after it), the
// greedy and optimal packers, and the packed program whose loader precedes
// a bare body.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::string_view kSentryMagic2 = "Snt2";
inline constexpr std::string_view kSentryMagic3 = "Snt3";

struct SentryTrailer {
  std::uint32_t unpacked_len = 0;
  std::uint64_t body_end = 0;
  friend bool operator==(const SentryTrailer&, const SentryTrailer&) = default;
};

// The end of the trailer: the input length less one trailing zero byte.
std::uint64_t sentry_trailer_end(ByteSpan input);
// The trailer with exactly this magic.
PackResult<SentryTrailer> parse_sentry_trailer(ByteSpan input, std::string_view magic);
bool is_sentry_snt2_trailer(ByteSpan input);
// "Snt2" or "Snt3".
bool is_sentry_trailer(ByteSpan input);

// Decodes a body that ends at `body_end` into `unpacked_len` bytes; the data
// form starts with two mode bits, the program form has none. The caller has
// checked the length against its limit.
PackResult<ByteVec> depack_sentry_stream(ByteSpan input, std::uint64_t body_end, std::uint32_t unpacked_len,
                                         bool mode_bits);
// The data form with this magic; a declared length above `limit` is refused
// before anything is allocated.
PackResult<ByteVec> depack_sentry(ByteSpan input, std::string_view magic, std::uint64_t limit = kDefaultDepackLimit);
// A program-form body (no mode bits, no trailer).
PackResult<ByteVec> depack_sentry_prg_stream(ByteSpan body, std::uint32_t unpacked_len);

// Greedy longest-match packing; `data_stream` adds the mode bits and the
// trailer with `magic`, otherwise the bare body of the program form.
PackResult<ByteVec> pack_sentry(ByteSpan input, bool data_stream, std::string_view magic);
// Least-bit packing; always the data form.
PackResult<ByteVec> pack_sentry_optimal(ByteSpan input, std::string_view magic);

// One of the four releases whose loader a packed program carries, as the
// loader present in the input (corrected or historical) lays it out.
struct SentryPrgRelease {
  std::string_view version;
  std::string_view banner;
  std::uint32_t loader_len = 0;
  std::optional<std::uint32_t> second_text_len_field;
  std::uint32_t unpacked_len_field = 0;
  std::uint32_t reloc_offset_field = 0;
  std::uint32_t nop_marker = 0;
  std::uint32_t corrected_test = 0;
  bool historical = true;
};

// The release record with its historical or corrected loader; PackFailed
// for an unknown version text.
PackResult<SentryPrgRelease> sentry_prg_release_for_loader(std::string_view version, bool historical);
// The record of the loader in the input: corrected when its test bytes say so.
PackResult<SentryPrgRelease> sentry_prg_detect_release(ByteSpan input, std::string_view version);
// A GEMDOS program that carries this release's loader: long enough, the
// banner near the loader's end, and the NOP marker in place.
bool sentry_prg_find_payload(ByteSpan input, std::string_view version);
PackResult<PackMetadata> parse_sentry_prg_header(ByteSpan input, std::string_view version);
// The plain executable, header included; a declared length above `limit` is
// refused before decoding.
PackResult<ByteVec> depack_sentry_prg(ByteSpan input, std::string_view version,
                                      std::uint64_t limit = kDefaultDepackLimit);
// The release record with its historical loader.
PackResult<SentryPrgRelease> sentry_prg_release(std::string_view version);
// Whether the release is known, and its historical loader's length.
std::optional<std::uint32_t> sentry_prg_stub_len(std::string_view version);
// The loader template bytes of a release.
PackResult<ByteVec> sentry_prg_template(std::string_view version, bool historical);
PackResult<ByteVec> sentry_prg_historical_template(std::string_view version);
// Two hexadecimal digits per byte; an odd count or another character fails.
PackResult<ByteVec> decode_sentry_stub_hex(std::string_view text);

// What a program must be for the loader: a GEMDOS executable whose
// relocation stream holds its first longword and, when that is not 0, a 0
// byte after it; an absolute program's first longword must be 0.
PackResult<void> check_sentry_prg_input(ByteSpan program);
// The packed program of a checked `program` behind `loader`, the template
// of `release`: the text length at 2 (and at the second field), the
// program's length and its relocation stream's offset patched in, the bare
// body appended.
PackResult<ByteVec> build_sentry_prg(ByteSpan program, const SentryPrgRelease& release, ByteSpan loader);
PackResult<ByteVec> pack_sentry_prg(ByteSpan program, std::string_view version, bool historical);
PackResult<ByteVec> pack_sentry_prg_corrected(ByteSpan program, std::string_view version);

}  // namespace vq::pack
