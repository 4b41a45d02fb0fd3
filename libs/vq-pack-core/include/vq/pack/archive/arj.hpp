// ARJ archives held in memory: the header blocks with their CRC-32 checks,
// the member list, and extraction of stored members and of the three
// static-Huffman methods. Encrypted and multi-volume members are refused
// rather than decoded into something wrong.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vq/lzh/error.hpp"

namespace vq::pack {

enum class ArjErrorKind : std::uint8_t {
  CompressedStream,     // lzh
  TruncatedAt,          // position
  InvalidHeaderAt,      // position
  CrcMismatchAt,        // position
  UnsupportedContract,  // method, flags, file_type
  LengthMismatch,
  OutputExceeds,        // position: the limit
  // Asked for a member the archive does not have; position: the index.
  NoMember,
};

struct ArjError {
  ArjErrorKind kind = ArjErrorKind::TruncatedAt;
  std::uint64_t position = 0;
  std::uint8_t method = 0;
  std::uint8_t flags = 0;
  std::uint8_t file_type = 0;
  vq::lzh::LzhError lzh;

  static ArjError at(ArjErrorKind k, std::uint64_t position) {
    ArjError e;
    e.kind = k;
    e.position = position;
    return e;
  }
  static ArjError of(ArjErrorKind k) { return at(k, 0); }
  static ArjError contract(std::uint8_t method, std::uint8_t flags, std::uint8_t file_type) {
    ArjError e = of(ArjErrorKind::UnsupportedContract);
    e.method = method;
    e.flags = flags;
    e.file_type = file_type;
    return e;
  }
  static ArjError stream(vq::lzh::LzhError cause) {
    ArjError e = of(ArjErrorKind::CompressedStream);
    e.lzh = std::move(cause);
    return e;
  }

  std::string message() const;

  friend bool operator==(const ArjError&, const ArjError&) = default;
};

template <class T>
using ArjResult = std::expected<T, ArjError>;

struct ArjMember {
  std::string name;  // UTF-8, invalid sequences replaced by U+FFFD
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t data_offset = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t date_time = 0;  // DOS date and time as stored
  std::uint16_t file_mode = 0;
  std::uint8_t method = 0;
  std::uint8_t flags = 0;
  std::uint8_t file_type = 0;
  std::uint8_t host_os = 0;

  friend bool operator==(const ArjMember&, const ArjMember&) = default;
};

struct ArjArchive {
  std::vector<ArjMember> members;
  std::span<const std::uint8_t> bytes;  // borrowed: extraction reads member data from it
  std::uint8_t flags = 0;               // the main header's flags, which apply to every member
};

// One header block: the basic header bytes (absent for the end mark) and the
// position after the block and its extended headers.
struct ArjBlock {
  std::optional<std::span<const std::uint8_t>> header;
  std::uint64_t next = 0;
};

ArjResult<ArjBlock> read_arj_block(std::span<const std::uint8_t> archive, std::uint64_t position);
ArjResult<ArjArchive> read_arj_archive(std::span<const std::uint8_t> bytes);
// The member's bytes after the size and CRC-32 checks; a declared size above
// `limit` is refused before any data is read.
ArjResult<std::vector<std::uint8_t>> extract_arj_member(const ArjArchive& archive, std::size_t index,
                                                       std::uint64_t limit);
std::optional<std::size_t> find_nul_byte(std::span<const std::uint8_t> bytes);

}  // namespace vq::pack
