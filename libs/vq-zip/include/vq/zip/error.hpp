// The one error of the ZIP library: the archive reader, the DEFLATE decoder
// and the writer all report through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vq/fs/error.hpp"

namespace vq::zip {

// In the order that the display texts are numbered in; never reorder.
enum class ZipErrorKind : std::uint8_t {
  NotZip,
  BadSignature,
  Truncated,
  UnsupportedMethod,
  EncryptedEntry,
  Zip64Unsupported,
  MultiDiskUnsupported,
  NoSuchEntry,
  DeflateTruncated,
  DeflateBadBlockType,
  DeflateStoredLengthMismatch,
  DeflateBadHuffmanCode,
  DeflateBadDistance,
  OutputLimitExceeded,
  CrcMismatch,
  SizeMismatch,
  UnsafeEntryPath,
  TooManyEntries,
  EntryTooLarge,
  ArchiveTooLarge,
  NameTooLong,
  Io,
  FileSystemFailure,
};

// A kind plus the details its message shows. Which fields a kind uses:
//   name      EncryptedEntry, NoSuchEntry, CrcMismatch, SizeMismatch,
//             UnsafeEntryPath, EntryTooLarge
//   value     UnsupportedMethod (method), OutputLimitExceeded (limit),
//             TooManyEntries (count), EntryTooLarge (size),
//             ArchiveTooLarge (offset or size), NameTooLong (length)
//   expected, got   CrcMismatch, SizeMismatch
//   text      Io
//   fs        FileSystemFailure
struct ZipError {
  ZipErrorKind kind = ZipErrorKind::NotZip;
  std::string name;
  std::uint64_t value = 0;
  std::uint64_t expected = 0;
  std::uint64_t got = 0;
  std::string text;
  std::optional<vq::fs::FsError> fs;

  static ZipError plain(ZipErrorKind kind) {
    ZipError e;
    e.kind = kind;
    return e;
  }
  static ZipError with_value(ZipErrorKind kind, std::uint64_t value) {
    ZipError e = plain(kind);
    e.value = value;
    return e;
  }
  static ZipError with_name(ZipErrorKind kind, std::string name) {
    ZipError e = plain(kind);
    e.name = std::move(name);
    return e;
  }
  static ZipError output_limit(std::uint64_t limit) { return with_value(ZipErrorKind::OutputLimitExceeded, limit); }
  static ZipError crc_mismatch(std::string name, std::uint32_t expected, std::uint32_t got) {
    return with_pair(ZipErrorKind::CrcMismatch, std::move(name), expected, got);
  }
  static ZipError size_mismatch(std::string name, std::uint64_t expected, std::uint64_t got) {
    return with_pair(ZipErrorKind::SizeMismatch, std::move(name), expected, got);
  }
  static ZipError with_pair(ZipErrorKind kind, std::string name, std::uint64_t expected, std::uint64_t got) {
    ZipError e = with_name(kind, std::move(name));
    e.expected = expected;
    e.got = got;
    return e;
  }

  // The one-line English display text.
  std::string message() const;

  friend bool operator==(const ZipError&, const ZipError&) = default;
};

std::string fmt_zip_error(const ZipError& error);

}  // namespace vq::zip
