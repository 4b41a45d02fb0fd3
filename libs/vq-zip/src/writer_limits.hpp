// The size limits of the 32-bit format, apart from the writer so that the
// limits that only gigabytes reach can be tested with numbers alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/zip/error.hpp"

namespace vq::zip::detail {

inline constexpr std::uint64_t kMax16 = 0x10000;      // a 16-bit field holds less
inline constexpr std::uint64_t kMax32 = 0x100000000;  // a 32-bit field holds less

// Before an entry is added: the name, the data, and where its local header
// would start.
inline std::optional<ZipError> entry_limit_error(std::string_view name, std::uint64_t data_size,
                                                 std::uint64_t local_size) {
  if (name.size() >= kMax16) return ZipError::with_value(ZipErrorKind::NameTooLong, name.size());
  if (data_size >= kMax32) {
    ZipError e = ZipError::with_name(ZipErrorKind::EntryTooLarge, std::string(name));
    e.value = data_size;
    return e;
  }
  if (local_size >= kMax32) return ZipError::with_value(ZipErrorKind::ArchiveTooLarge, local_size);
  return std::nullopt;
}

// Before the end record is written.
inline std::optional<ZipError> archive_limit_error(std::uint64_t count, std::uint64_t local_size,
                                                   std::uint64_t central_size) {
  if (count >= kMax16) return ZipError::with_value(ZipErrorKind::TooManyEntries, count);
  if (local_size >= kMax32) return ZipError::with_value(ZipErrorKind::ArchiveTooLarge, local_size);
  if (central_size >= kMax32) return ZipError::with_value(ZipErrorKind::ArchiveTooLarge, central_size);
  return std::nullopt;
}

}  // namespace vq::zip::detail
