// Families whose data form is a short header at offset 0: LZ4, ST1, SQSH,
// Shrink, PUCrunch, Pampuk, Quartet and Shrinkler. Their detect rules and
// identifies, and the codec services their versions route to.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// Detect rules.
std::vector<DetectHit> detect_lz4(ByteSpan input);
std::vector<DetectHit> detect_st1(ByteSpan input);
std::vector<DetectHit> detect_sqsh(ByteSpan input);
// Tentative: any input of more than five bytes whose length word is 1 to 64 MiB.
std::vector<DetectHit> detect_shrink(ByteSpan input);
std::vector<DetectHit> detect_pucrunch(ByteSpan input);
std::vector<DetectHit> detect_pampuk(ByteSpan input);
std::vector<DetectHit> detect_quartet(ByteSpan input);
std::vector<DetectHit> detect_shrinkler(ByteSpan input);

// The Shrink container test that detect and identify share: the length
// word at 0 and one coded byte at least.
PackResult<std::uint32_t> check_shrink_container(ByteSpan input);
// The same as a library form: the checks pass and the input holds more than
// the length and one coded byte.
bool is_shrink_container(ByteSpan input);

// LZ4: the "LZ41" container, bare or as a program's data segment.
PackResult<ByteVec> depack_lz4(ByteSpan container, std::uint64_t limit);
PackResult<void> depack_lz4_stream(ByteSpan sequences, ByteVec& out, std::uint64_t limit);
PackResult<PackMetadata> identify_lz4_prg(ByteSpan program);
PackResult<ByteVec> depack_lz4_prg(ByteSpan program, std::uint64_t limit);
// The header's unpacked and packed lengths; `HeaderTooShort` {12, n} below
// 12 bytes, `MagicMismatch` {0} without "LZ41".
PackResult<Lz4Metadata> parse_lz4_header(ByteSpan input);
// Four bytes at least, starting with "LZ41".
bool is_lz4_stream(ByteSpan input);
// A GEMDOS program whose DATA segment (4 bytes at least, inside the file)
// starts with "LZ41"; the loader code is not compared.
bool is_lz4_prg(ByteSpan input);
// Levels 1-6 parse greedily, 7-9 optimally; the optimal parse refuses
// inputs above kLz4OptimalMaxInput, whose runs of equal bytes it would
// compare in quadratic time.
inline constexpr std::uint64_t kLz4OptimalMaxInput = std::uint64_t{1} << 16;
PackResult<ByteVec> pack_lz4(ByteSpan input, const Lz4Options& options);
// Test-only reference of the optimal parse: every candidate compared byte by
// byte, where `pack_lz4` reuses a run's counts from the position before.
PackResult<ByteVec> pack_lz4_optimal_reference(ByteSpan input);
// Appends "LZ41" and both lengths big-endian.
void write_lz4_header(std::uint32_t unpacked_len, std::uint32_t packed_len, ByteVec& out);
// Appends one sequence: the literals, then (for a match length above 3) the
// little-endian distance; counts of 15 and 19 or more go on in extension bytes.
void emit_lz4_sequence(ByteSpan literals, std::uint64_t match_len, std::uint32_t distance, ByteVec& out);
// The self-extracting program: the 386-byte loader image, the input's BSS
// rounded up to even at 378 and its length at 382, the container as DATA.
inline constexpr std::size_t kLz4LoaderSize = 386;
inline constexpr std::uint64_t kLz4BssWordAt = 378;
inline constexpr std::uint64_t kLz4LengthWordAt = 382;
PackResult<ByteVec> build_lz4_stub_template();
// The program around a given loader image (`pack_lz4_prg` passes the stored one).
PackResult<ByteVec> build_lz4_prg(ByteSpan loader, ByteSpan program, const Lz4Options& options);
PackResult<ByteVec> pack_lz4_prg(ByteSpan program, const Lz4Options& options);

// A 12-byte container header as stored: the magic, then the big-endian
// longwords at 4 and 8.
struct TwelveByteHeader {
  std::array<std::uint8_t, 4> magic{};
  std::uint32_t word_at_4 = 0;
  std::uint32_t word_at_8 = 0;
  friend bool operator==(const TwelveByteHeader&, const TwelveByteHeader&) = default;
};
// `HeaderTooShort` {12, length} under 12 bytes, `MagicMismatch` {0} unless
// the input starts with `magic` (4 characters).
PackResult<TwelveByteHeader> parse_twelve_byte_header(ByteSpan input, std::string_view magic);
// The same for "ST10" and for "PAMP".
PackResult<TwelveByteHeader> parse_st1_header(ByteSpan input);
PackResult<TwelveByteHeader> parse_pampuk_header(ByteSpan input);

// ST1: the stream behind the "ST10" header.
PackResult<ByteVec> depack_st1(ByteSpan stream, std::uint64_t packed_len, std::uint64_t unpacked_len);
PackResult<ByteVec> pack_st1(ByteSpan input, PackMode mode, std::uint8_t level);

// SQSH: the whole container.
PackResult<PackMetadata> identify_sqsh(ByteSpan input);
PackResult<ByteVec> depack_sqsh(ByteSpan input);
PackResult<ByteVec> pack_sqsh(ByteSpan input);

// Shrink: the length word and the LZHUF stream; the exact form also
// requires the stream to be consumed whole.
PackResult<ByteVec> depack_shrink(ByteSpan input);
PackResult<ByteVec> depack_shrink_exact(ByteSpan input);
PackResult<ByteVec> pack_shrink(ByteSpan input);

// PUCrunch: the "PUC!" container, bare or as a program's data segment.
PackResult<ByteVec> depack_pucrunch(ByteSpan container);
PackResult<ByteVec> depack_pucrunch_stream(ByteSpan stream, std::uint32_t unpacked, std::uint8_t run_byte, bool rle);
PackResult<PackMetadata> identify_pucrunch_prg(ByteSpan program);
// The stream of the cheapest parse in bits, with its run byte and whether
// run-length coding is on (with `rle`, for a byte that occurs 17 times or
// more: the most frequent, the lowest of equally frequent ones).
struct PucrunchStream {
  ByteVec stream;
  std::uint8_t run_byte = 0;
  bool rle = false;
};
PackResult<PucrunchStream> pack_pucrunch_stream(ByteSpan input, std::uint8_t level, bool rle);
// Appends the 16 header bytes.
void write_pucrunch_header(std::uint32_t unpacked, std::uint32_t packed, std::uint8_t run_byte, bool rle,
                           ByteVec& out);
// The container. Inputs of 2^32 bytes or more are refused.
PackResult<ByteVec> pack_pucrunch(ByteSpan input, const PucrunchOptions& options);
// The 408-byte loader (its header included), the footprint word at 404.
PackResult<ByteVec> pucrunch_prg_stub();
// The packed program around a 408-byte `loader`: the container of the
// whole file as the DATA segment, at 408.
PackResult<ByteVec> build_pucrunch_prg(ByteSpan loader, ByteSpan program, const PucrunchOptions& options);
PackResult<ByteVec> pack_pucrunch_prg(ByteSpan program, const PucrunchOptions& options);

// Pampuk: the stream behind the "PAMP" header.
// A program whose segments lie within the input and whose data segment, of
// 12 bytes or more, starts with "PAMP".
bool is_pampuk_prg(ByteSpan input);
PackResult<ByteVec> depack_pampuk(ByteSpan stream, std::uint64_t packed_len, std::uint64_t unpacked_len);
PackResult<PackMetadata> identify_pampuk_prg(ByteSpan program, std::string_view version);
PackResult<ByteVec> pack_pampuk(ByteSpan input, const PampukOptions& options);
PackResult<ByteVec> pack_pampuk_prg(ByteSpan program, const PampukOptions& options);
// The 360-byte loader of the packed program, its header included.
PackResult<ByteVec> pampuk_prg_stub();

// Quartet: the whole "QPK!" or "QPK2" container.
// The magic alone: "QPK" and then "!" or "2".
bool probe_qpac_magic(ByteSpan input);
PackResult<ByteVec> depack_quartet(ByteSpan input);
PackResult<ByteVec> pack_quartet(ByteSpan input, const QuartetOptions& options);

// Shrinkler: from the "SH01" or "Shri" header.
PackResult<ByteVec> depack_shrinkler(ByteSpan container, std::uint64_t limit);

// The range decoder of Shrinkler streams: 1536 adaptive bit contexts and a
// 16-bit interval.
class ShrinklerDecoder {
 public:
  static constexpr std::uint32_t kContexts = 1536;
  explicit ShrinklerDecoder(ByteSpan stream);
  std::uint64_t consumed() const { return pos_; }

 private:
  friend PackResult<std::uint32_t> decode_shrinkler_bit(ShrinklerDecoder& d, std::uint32_t context);
  PackResult<std::uint32_t> stream_bit();

  ByteSpan stream_;
  std::uint64_t pos_ = 0;
  std::uint32_t past_end_ = 0;
  std::uint8_t current_ = 0;
  unsigned left_ = 0;
  std::uint32_t size_ = 1;
  std::uint32_t value_ = 0;
  std::array<std::uint16_t, kContexts> probability_{};
};

// One decision of the range decoder at the context (taken modulo 1536).
PackResult<std::uint32_t> decode_shrinkler_bit(ShrinklerDecoder& d, std::uint32_t context);
// One stream; `expected` only sizes the first reservation.
PackResult<ByteVec> depack_shrinkler_stream(ByteSpan stream, std::optional<std::uint64_t> expected, bool parity,
                                            std::uint64_t limit);
// The range-coded stream of the greedy parse: at each position the longest
// match in the preset's window (4096, 16384 or 65536 bytes), the nearest
// among equally long ones, taken when it is 3 bytes or more.
PackResult<ByteVec> pack_shrinkler_stream(ByteSpan input, const ShrinklerOptions& options);
// "SH01", the input length, the stream length, the stream. Inputs of 2^32
// bytes or more are refused.
PackResult<ByteVec> pack_shrinkler(ByteSpan input, const ShrinklerOptions& options);
// The 460-byte loader (its header included), the footprint word at 456.
PackResult<ByteVec> shrinkler_prg_stub();
// The packed program around a 460-byte `loader`: the container of the
// whole file at 460.
PackResult<ByteVec> build_shrinkler_prg(ByteSpan loader, ByteSpan program, const ShrinklerOptions& options);
PackResult<ByteVec> pack_shrinkler_prg(ByteSpan program, const ShrinklerOptions& options);

}  // namespace vq::pack
