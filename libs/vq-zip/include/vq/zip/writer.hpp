// Building a ZIP archive in memory: every entry stored as it is, names
// flagged as UTF-8 and taken as given, one timestamp for all entries. The
// writer keeps to the 32-bit format and refuses what would need ZIP64; it
// never touches a file system.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/zip/error.hpp"

namespace vq::zip {

struct DosDateTime {
  std::uint16_t date = 0;
  std::uint16_t time = 0;

  friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};

// 1980-01-01 00:00:00, the first moment a DOS timestamp can hold.
inline constexpr DosDateTime kDosEpoch{33, 0};

class ZipWriter {
 public:
  explicit ZipWriter(DosDateTime stamp = kDosEpoch) : stamp_(stamp) {}

 private:
  friend std::expected<void, ZipError> add_zip_entry(ZipWriter&, std::string_view, std::span<const std::uint8_t>,
                                                     bool, bool, std::uint16_t);
  friend std::expected<std::vector<std::uint8_t>, ZipError> finish_zip(ZipWriter&&);

  std::vector<std::uint8_t> local_;
  std::vector<std::uint8_t> central_;
  std::uint64_t count_ = 0;
  DosDateTime stamp_;
};

std::expected<void, ZipError> add_zip_file(ZipWriter& writer, std::string_view name,
                                           std::span<const std::uint8_t> data);
// A "/" is appended to the name unless it ends with one already.
std::expected<void, ZipError> add_zip_directory(ZipWriter& writer, std::string_view name);
std::expected<void, ZipError> add_zip_file_with_mode(ZipWriter& writer, std::string_view name,
                                                     std::span<const std::uint8_t> data, std::uint16_t mode);
// The target is the entry's data; the mode is a link with every permission.
std::expected<void, ZipError> add_zip_symlink(ZipWriter& writer, std::string_view name, std::string_view target);
// The common step of the four above. Nothing is written when a limit is hit.
std::expected<void, ZipError> add_zip_entry(ZipWriter& writer, std::string_view name,
                                            std::span<const std::uint8_t> data, bool directory, bool has_mode,
                                            std::uint16_t mode);
std::expected<std::vector<std::uint8_t>, ZipError> finish_zip(ZipWriter&& writer);

// None outside 1980-01-01 to 2107-12-31 or for a field out of its range;
// seconds are rounded down to even.
std::optional<DosDateTime> dos_datetime(int year, int month, int day, int hour, int minute, int second);
// UTC, no time zone applied.
std::optional<DosDateTime> dos_datetime_from_unix(std::int64_t seconds);
std::optional<DosDateTime> dos_datetime_from_system_time(std::chrono::system_clock::time_point when);

}  // namespace vq::zip
