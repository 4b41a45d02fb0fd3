// Reading a whole ZIP archive held in memory: the plain single-disk 32-bit
// format, entries stored or deflated, no encryption. Everything else is
// refused with a named error rather than read half-way.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/zip/error.hpp"

namespace vq::zip {

// One central-directory header. Sizes, method and CRC come from here only:
// the local header and any data descriptor are never trusted for them.
struct ZipEntry {
  std::string name;  // decoded: UTF-8 as stored, else code page 437
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint32_t external_attributes = 0;
  std::uint32_t local_header_offset = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflate
  std::uint16_t version_made_by = 0;
  bool encrypted = false;

  friend bool operator==(const ZipEntry&, const ZipEntry&) = default;
};

// The entries in central-directory order and a view of the archive bytes,
// which the caller keeps alive while the archive is used.
struct ZipArchive {
  std::vector<ZipEntry> entries;
  std::span<const std::uint8_t> data;
};

// 64 MiB, the pack core's output limit. A deflated member can claim about
// 1032 times its size, so the whole 32-bit range would let a few megabytes
// of archive ask for 4 GiB.
inline constexpr std::uint64_t kDefaultExtractBudget = std::uint64_t{64} << 20;

// How many bytes extraction may still produce. Shared by successive
// extractions: each successful one lowers it.
struct ExtractBudget {
  bool enabled = true;
  std::uint64_t remaining = kDefaultExtractBudget;
};

std::expected<ZipArchive, ZipError> read_zip_archive(std::span<const std::uint8_t> bytes);

// Valid UTF-8 unchanged; otherwise bytes from 0x80 up become their code page
// 437 characters.
std::string decode_zip_name(std::span<const std::uint8_t> raw);

// A name ending in "/", or a Unix-made entry (host 3 or 19) whose mode in the
// high half of the external attributes is a directory.
bool zip_entry_is_dir(const ZipEntry& entry);

// The first entry whose decoded name equals `name` byte for byte.
const ZipEntry* find_zip_entry(const ZipArchive& archive, std::string_view name);

// The entry's bytes, checked against the declared size and CRC-32. The budget
// is lowered once the size is confirmed (so a CRC failure has used it up);
// any earlier failure leaves it unchanged.
std::expected<std::vector<std::uint8_t>, ZipError> extract_zip_entry(const ZipArchive& archive, const ZipEntry& entry,
                                                                     ExtractBudget& budget);
// The same with a budget of its own, given as (enabled, remaining).
std::expected<std::vector<std::uint8_t>, ZipError> extract_zip_entry_with_budget(const ZipArchive& archive,
                                                                                 const ZipEntry& entry, bool enabled,
                                                                                 std::uint64_t remaining);
// NoSuchEntry carrying `name` when no entry has that name.
std::expected<std::vector<std::uint8_t>, ZipError> extract_zip_entry_by_name(const ZipArchive& archive,
                                                                             std::string_view name,
                                                                             ExtractBudget& budget);

// With a fresh default budget (kDefaultExtractBudget).
std::expected<std::vector<std::uint8_t>, ZipError> extract_zip_entry_default(const ZipArchive& archive,
                                                                             const ZipEntry& entry);
std::expected<std::vector<std::uint8_t>, ZipError> extract_zip_entry_by_name_default(const ZipArchive& archive,
                                                                                     std::string_view name);

}  // namespace vq::zip
