// JAM Packer: the 12-byte member header that names one of five methods,
// the decoders of the methods, the container operations that peel packed
// programs, and the version operations built on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/pack/registry.hpp"

namespace vq::pack {


struct JamHeader {
  std::uint64_t unpacked_len = 0;
  std::uint64_t payload_start = 12;
  std::uint64_t payload_end = 0;  // end of the method's stream, from the member's start
  JamMethod method = JamMethod::Lzh;
  friend bool operator==(const JamHeader&, const JamHeader&) = default;
};

PackResult<JamHeader> parse_jam_header(ByteSpan input);
// The method the first four bytes name; none for a short input or an unknown magic.
std::optional<JamMethod> jam_member_method(ByteSpan input);

inline constexpr std::uint64_t kJamDefaultLimit = 0x4000000;

// The method decoders; `end` is the member's stream end (`payload_end`).
PackResult<ByteVec> depack_jam_v2(ByteSpan buffer, std::uint64_t start, std::uint64_t end, std::uint64_t unpacked);
PackResult<ByteVec> depack_jam_lzw(ByteSpan buffer, std::uint64_t end, std::uint64_t unpacked);
PackResult<ByteVec> depack_jam_ice(ByteSpan buffer, std::uint64_t end, std::uint64_t unpacked);
PackResult<ByteVec> depack_jam_lzh(ByteSpan buffer, std::uint64_t end, std::uint64_t unpacked);
// The decoder of the header's method over the buffer the header came from;
// no length limit of its own.
PackResult<ByteVec> depack_jam_v40(const JamHeader& header, ByteSpan buffer);

// A 4.0 packed program: where its member lies, [start, end).
struct JamPayload {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const JamPayload&, const JamPayload&) = default;
};
PackResult<JamPayload> jam_prg_find_payload_v40(ByteSpan input);
std::optional<JamPayload> jam_prg_probe_v40(ByteSpan input);
PackResult<PackMetadata> identify_jam_prg_v40(ByteSpan input);
PackResult<ByteVec> depack_jam_prg_v40(ByteSpan input, bool limited, std::uint64_t limit);

// The 2.1 program (its member always at 736), and the 2.4 and 3.0
// programs with the method of their loader: V2 (the 2.4 loader, which 3.0
// also writes) or Lzh (the 3.0 loader). Each member fills the TEXT behind
// its loader; the probes accept bytes after the relocation longword.
struct JamPrgPayload {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  JamMethod method = JamMethod::V2;
  friend bool operator==(const JamPrgPayload&, const JamPrgPayload&) = default;
};
PackResult<JamPayload> jam_prg_find_payload_v21(ByteSpan input);
std::optional<JamPayload> jam_prg_probe_v21(ByteSpan input);
PackResult<PackMetadata> identify_jam_prg_v21(ByteSpan input);
PackResult<ByteVec> depack_jam_prg_v21(ByteSpan input, bool limited, std::uint64_t limit);
PackResult<JamPrgPayload> jam_prg_find_payload(ByteSpan input);
// What the probe of 2.4 and 3.0 names: "2_4" for the V2 loader, "3_0"
// for the LZH loader.
struct JamPrgHit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string_view version;
  friend bool operator==(const JamPrgHit&, const JamPrgHit&) = default;
};
std::optional<JamPrgHit> jam_prg_probe(ByteSpan input);
PackResult<PackMetadata> identify_jam_prg_v30(ByteSpan input);
PackResult<ByteVec> depack_jam_prg_v30(ByteSpan input, bool limited, std::uint64_t limit);

// The loaders of the JAM programs: the 2.1 loader, the V2 and LZH loaders
// of 2.4 and 3.0, and the four of 4.0.
enum class JamLoader : std::uint8_t { v2_1, v2_4_v2, v3_0_lzh, v4_0_lzh, v4_0_lzw, v4_0_v2, v4_0_ice };
// A loader with NOP words over its flash instruction (flash off) and over
// the store of its screen clearing and its print trap (heading off).
PackResult<ByteVec> jam_loader_image(JamLoader loader, bool flash, bool heading);
PackResult<ByteVec> build_jam_v21_loader(const JamV21Options& options);
// V2 or LZH; another method is InvalidOptions.
PackResult<ByteVec> build_jam_v30_loader(const JamV30Options& options);
// Every method but AUTM, which is InvalidOptions.
PackResult<ByteVec> build_jam_v40_loader(const JamV40Options& options);

// Programs are peeled, then the member is decoded; its declared length is
// held to the limit, or to kJamDefaultLimit without one.
PackResult<ByteVec> depack_jam_container_limited(ByteSpan input, std::uint64_t limit);
PackResult<ByteVec> depack_jam_container(ByteSpan input);
PackResult<PackMetadata> identify_jam_v40(ByteSpan input);

// The method encoders. V2 searches distances up to `search_limit`; its
// in-place form fills the pad byte of an odd stream with the input byte
// `shift` below it. ICE sources lie below position + `window`.
PackResult<ByteVec> pack_jam_v2(ByteSpan input, std::uint64_t search_limit, bool in_place_pad, std::uint64_t shift);
PackResult<ByteVec> pack_jam_v2_data(ByteSpan input, std::uint64_t search_limit);
// The least-bit member of the same form under the V2 costs.
PackResult<ByteVec> pack_jam_v2_optimal(ByteSpan input, std::uint64_t search_limit);
PackResult<ByteVec> pack_jam_v2_in_place(ByteSpan input, std::uint64_t search_limit, std::uint64_t shift);
// The data packing of JAM 2.1: the in-place V2 member, searching 65 bytes
// back when the options ask for speed and 4385 otherwise, its pad byte
// taken 2048 bytes below; the rest of the options is not read.
PackResult<ByteVec> pack_jam21_data(ByteSpan data, const JamV21Options& options);
PackResult<ByteVec> pack_jam_lzw(ByteSpan input);
// The LZHUF stream alone, and the LZH member of the reversed input.
PackResult<ByteVec> pack_lzhuf(ByteSpan input);
PackResult<ByteVec> pack_jam_lzh(ByteSpan input);
PackResult<ByteVec> pack_jam_ice(ByteSpan input, std::uint64_t window);
inline constexpr std::uint64_t kJamV2SearchLimit = 4385;
inline constexpr std::uint64_t kJamIceWindow = 5504;

// The numeric window of the V2 and ICE methods.
PackResult<void> check_jam_window(JamMethod method, std::optional<std::uint64_t> window);
// One member of `method`; the window is not checked here.
PackResult<ByteVec> pack_jam_method(ByteSpan input, JamMethod method, bool optimal, std::optional<std::uint64_t> window);
// The program producers: the whole input file packed behind the loader of
// the options' method and patch state.
PackResult<ByteVec> pack_jam_prg_v21(ByteSpan input, const JamV21Options& options);
PackResult<ByteVec> pack_jam_prg_v30(ByteSpan input, const JamV30Options& options);
PackResult<ByteVec> pack_jam_prg_v40(ByteSpan input, const JamV40Options& options);
PackResult<ByteVec> pack_jam_v40_with_options(ByteSpan input, const PackSettings& settings);

// JAM 1.0 and 1.1: the trailer-ended stream, read with or without the
// "JEK!" after it, and the same stream as other packers framed it: behind
// "FVL0" and its length, "GR20" and a zero word, or "MD10", or with its
// checksum and length moved into a 16-byte "ACE!" header.
class JamV10Stream {
 public:
  explicit JamV10Stream(ByteSpan input);
  // The stream in the JAM 1.0 layout: codes, first word, checksum, length.
  ByteSpan stream() const { return rebuilt_.empty() ? stream_ : ByteSpan(rebuilt_); }
  // The magic of the framing; empty for the bare stream.
  std::string_view magic() const { return magic_; }

 private:
  ByteSpan stream_;
  ByteVec rebuilt_;
  std::string_view magic_;
};
// The stream is whole longwords and its checksum word is the XOR of the
// first word and every code word, as JAM 1.0 writes it.
bool jam_v10_checksum_fits(ByteSpan stream);
PackResult<PackMetadata> identify_jam_v10(ByteSpan input);
PackResult<ByteVec> depack_jam_v10(ByteSpan input);
// The same, failing unless the codes use up every word of the stream as
// JAM 1.0 writes it: the reading that detection trusts, since the stream's
// trailer has no magic.
PackResult<ByteVec> depack_jam_v10_whole(ByteSpan input);
PackResult<ByteVec> pack_jam_v10(ByteSpan input);

}  // namespace vq::pack
