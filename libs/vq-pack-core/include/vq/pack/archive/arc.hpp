// ARC archives held in memory: the member scan, the strict layout test that
// tells an ARC archive from other data starting with 0x1A, and extraction of
// the stored, packed, squeezed, crunched and squashed methods.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vq::pack {

enum class ArcErrorKind : std::uint8_t {
  Truncated,
  BadMarker,
  BodyOutOfRange,
  CrcMismatch,
  SizeMismatch,
  UnsupportedMethod,
  BadLzwCode,
  BadRleEscape,
  BadSqueezeTree,
  OutputTooLarge,
};

struct ArcError {
  ArcErrorKind kind = ArcErrorKind::Truncated;
  std::uint8_t method = 0;  // UnsupportedMethod only

  static ArcError of(ArcErrorKind k) { return ArcError{k, 0}; }
  static ArcError unsupported_method(std::uint8_t m) { return ArcError{ArcErrorKind::UnsupportedMethod, m}; }

  // "ARC decoding: " and the kind's name, e.g. "ARC decoding: UnsupportedMethod(5)".
  std::string message() const;

  friend bool operator==(const ArcError&, const ArcError&) = default;
};

template <class T>
using ArcResult = std::expected<T, ArcError>;

// The most any stage writes; the stages before the run-length stage may
// write twice what it does.
inline constexpr std::uint32_t kArcOutputLimit = 0x4000000;

struct ArcMember {
  std::string name;  // UTF-8, invalid bytes replaced
  std::uint64_t data_offset = 0;
  std::uint32_t packed_size = 0;
  std::uint32_t unpacked_size = 0;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint16_t crc = 0;
  std::uint8_t method = 0;

  friend bool operator==(const ArcMember&, const ArcMember&) = default;
};

struct ArcArchive {
  std::vector<ArcMember> members;
  std::span<const std::uint8_t> bytes;  // borrowed
};

// The tolerant scan: markers are searched for, skipped and directory headers
// are passed over.
ArcResult<std::vector<ArcMember>> parse_arc_headers(std::span<const std::uint8_t> bytes);
ArcResult<std::vector<ArcMember>> list_arc_members(std::span<const std::uint8_t> bytes);
// The scan plus the strict layout test: members back to back from offset 0,
// methods 1 to 9, then the end mark and nothing but zero bytes.
ArcResult<ArcArchive> read_arc_archive(std::span<const std::uint8_t> bytes);

ArcResult<std::vector<std::uint8_t>> extract_arc_member(std::span<const std::uint8_t> bytes,
                                                       const ArcMember& member);
// Decodes one member's data by its method byte, limited to the declared size
// (at most kArcOutputLimit); the size and the CRC are the caller's to check.
ArcResult<std::vector<std::uint8_t>> decode_arc_method(std::span<const std::uint8_t> packed, std::uint8_t method,
                                                      std::uint32_t unpacked_size);

// The stages, each bounded by `limit` output bytes.
ArcResult<std::vector<std::uint8_t>> decode_arc_rle(std::span<const std::uint8_t> data,
                                                   std::uint32_t limit = kArcOutputLimit);
ArcResult<std::vector<std::uint8_t>> decode_arc_squeeze(std::span<const std::uint8_t> data,
                                                       std::uint32_t limit = kArcOutputLimit);
// Dynamic LZW with codes of 9 up to `max_bits` (12 or 13) bits.
ArcResult<std::vector<std::uint8_t>> decode_arc_lzw(std::span<const std::uint8_t> data, unsigned max_bits,
                                                   std::uint32_t limit = kArcOutputLimit);
// Fixed 12-bit LZW with the old hashed string table.
ArcResult<std::vector<std::uint8_t>> decode_arc_crunch12(std::span<const std::uint8_t> data, std::uint32_t limit,
                                                        std::uint32_t unpacked_size);

}  // namespace vq::pack
