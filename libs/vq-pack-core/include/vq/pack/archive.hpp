// One entry point for the archives the pack core opens: LHA, ZIP, ARJ and
// ARC, told apart by their first bytes, listed in one common entry form and
// extracted under a total size limit that is tested before anything is
// decoded.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vq/lzh/archive.hpp"
#include "vq/pack/archive/arc.hpp"
#include "vq/pack/archive/arj.hpp"
#include "vq/pack/error.hpp"
#include "vq/zip/reader.hpp"

namespace vq::pack {

// One member as every kind lists it; what a kind does not record is absent.
struct ArchiveEntry {
  std::string name;
  std::string method;  // "-lh5-", "zip:8", "arj:1", "arc:9", ...
  std::optional<std::uint32_t> crc32;
  std::optional<std::uint32_t> host_attributes;  // ZIP external attributes
  std::optional<std::uint32_t> dos_date_time;    // date in the upper 16 bits, time in the lower
  std::uint64_t index = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t unpacked_size = 0;
  std::optional<std::uint16_t> crc16;
  std::optional<std::uint16_t> file_mode;
  std::optional<std::uint8_t> attribute;  // the DOS attribute byte, where the member has one
  std::optional<std::uint8_t> level;
  std::optional<std::uint8_t> flags;
  std::optional<std::uint8_t> host_os;
  bool directory = false;
  bool symlink = false;

  friend bool operator==(const ArchiveEntry&, const ArchiveEntry&) = default;
};

// The parsed archive, borrowing the caller's bytes, and its entries in member
// order.
struct ArchiveContainer {
  std::variant<vq::lzh::LzhArchive, vq::zip::ZipArchive, ArjArchive, ArcArchive> archive;
  std::vector<ArchiveEntry> entries;
};

struct ExtractedMember {
  ArchiveEntry entry;
  std::vector<std::uint8_t> data;
};

enum class ArchiveErrorKind : std::uint8_t {
  ArcFailed,
  ArjFailed,
  LhaFailed,
  ZipFailed,
  MemberIndex,       // index
  DecodedSizeLimit,  // size, limit
  UnsupportedContainer,
};

struct ArchiveError {
  ArchiveErrorKind kind = ArchiveErrorKind::UnsupportedContainer;
  std::variant<std::monostate, ArcError, ArjError, vq::lzh::LzhError, vq::zip::ZipError> cause;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::uint64_t limit = 0;

  static ArchiveError member_index(std::uint64_t index) {
    ArchiveError e;
    e.kind = ArchiveErrorKind::MemberIndex;
    e.index = index;
    return e;
  }
  static ArchiveError decoded_size(std::uint64_t size, std::uint64_t limit) {
    ArchiveError e;
    e.kind = ArchiveErrorKind::DecodedSizeLimit;
    e.size = size;
    e.limit = limit;
    return e;
  }
  static ArchiveError unsupported() { return ArchiveError{}; }
  static ArchiveError arc(ArcError c) { return wrap(ArchiveErrorKind::ArcFailed, std::move(c)); }
  static ArchiveError arj(ArjError c) { return wrap(ArchiveErrorKind::ArjFailed, std::move(c)); }
  static ArchiveError lha(vq::lzh::LzhError c) { return wrap(ArchiveErrorKind::LhaFailed, std::move(c)); }
  static ArchiveError zip(vq::zip::ZipError c) { return wrap(ArchiveErrorKind::ZipFailed, std::move(c)); }

  std::string message() const;

  friend bool operator==(const ArchiveError&, const ArchiveError&) = default;

 private:
  template <class C>
  static ArchiveError wrap(ArchiveErrorKind kind, C cause) {
    ArchiveError e;
    e.kind = kind;
    e.cause = std::move(cause);
    return e;
  }
};

template <class T>
using ArchiveResult = std::expected<T, ArchiveError>;

ArchiveResult<ArchiveContainer> open_archive_container(std::span<const std::uint8_t> bytes);

// The selected members (every member in order when `indices` is absent),
// decoded in selection order. The indices and the sum of the declared sizes
// are checked before the first member is decoded.
ArchiveResult<std::vector<ExtractedMember>> extract_archive_members(
    const ArchiveContainer& container, const std::optional<std::vector<std::uint64_t>>& indices,
    std::uint64_t limit);

// The LHA packer's depack with the pack core's 64 MiB output limit.
PackResult<std::vector<std::uint8_t>> depack_lha_default(std::span<const std::uint8_t> bytes);

}  // namespace vq::pack
