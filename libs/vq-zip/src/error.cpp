/*
 * Turns a ZipError into English text for display. The kind picks the sentence, and the fields that
 * go with that kind, such as name, value, or expected and got, fill in the details. fmt_zip_error
 * gives the same text through a free function.
 */
#include "vq/zip/error.hpp"

#include <fmt/format.h>

#include "vq/base/text.hpp"

namespace vq::zip {

// The name is converted first for every kind, so cases that quote it use the converted copy and
// never the raw field. The other fields are read only in the cases that print them.
std::string ZipError::message() const {
  // Names come from archives or from the user and may be any bytes; messages
  // are text, so they are made valid UTF-8 here, and a control character in
  // a name must not act on the terminal the message is written to.
  const std::string shown = escape_terminal_controls(utf8_lossy(name));
  // There is no default label, so a compiler that checks enum switches can point out a kind added
  // without a message.
  switch (kind) {
    case ZipErrorKind::NotZip:
      return "not a ZIP archive (no end-of-central-directory record)";
    case ZipErrorKind::BadSignature:
      return "bad ZIP header signature";
    case ZipErrorKind::Truncated:
      return "truncated ZIP data";
    case ZipErrorKind::UnsupportedMethod:
      return fmt::format("unsupported compression method {} (only stored and deflate)", value);
    case ZipErrorKind::EncryptedEntry:
      return fmt::format("entry '{}' is encrypted (unsupported)", shown);
    case ZipErrorKind::Zip64Unsupported:
      return "ZIP64 archives are not supported";
    case ZipErrorKind::MultiDiskUnsupported:
      return "multi-disk/spanned archives are not supported";
    case ZipErrorKind::NoSuchEntry:
      return fmt::format("no entry named '{}' in archive", shown);
    case ZipErrorKind::DeflateTruncated:
      return "truncated DEFLATE stream";
    case ZipErrorKind::DeflateBadBlockType:
      return "invalid DEFLATE block type";
    case ZipErrorKind::DeflateStoredLengthMismatch:
      return "stored block LEN/NLEN mismatch";
    case ZipErrorKind::DeflateBadHuffmanCode:
      return "malformed Huffman code";
    case ZipErrorKind::DeflateBadDistance:
      return "invalid back-reference distance";
    case ZipErrorKind::OutputLimitExceeded:
      // The number is the limit that was hit, not the size the output would have reached.
      return fmt::format("decompressed output exceeded limit of {} bytes", value);
    case ZipErrorKind::CrcMismatch:
      // The width of 10 counts the 0x prefix, which leaves eight zero-padded digits: 0x1a2b prints
      // as 0x00001a2b.
      return fmt::format("CRC mismatch for '{}': expected {:#010x}, got {:#010x}", shown, expected, got);
    case ZipErrorKind::SizeMismatch:
      return fmt::format("size mismatch for '{}': expected {}, got {}", shown, expected, got);
    case ZipErrorKind::UnsafeEntryPath:
      return fmt::format("unsafe entry path '{}'", shown);
    case ZipErrorKind::TooManyEntries:
      return fmt::format("too many entries to write ({}); max is 65535 without ZIP64", value);
    case ZipErrorKind::EntryTooLarge:
      return fmt::format("entry '{}' is {} bytes; exceeds the 4 GiB non-ZIP64 limit", shown, value);
    case ZipErrorKind::ArchiveTooLarge:
      return fmt::format("archive offset/size {} exceeds 4 GiB; ZIP64 would be required", value);
    case ZipErrorKind::NameTooLong:
      return fmt::format("entry name too long ({} bytes; max 65535)", value);
    case ZipErrorKind::Io:
      return fmt::format("I/O error: {}", utf8_lossy(text));
    case ZipErrorKind::FileSystemFailure:
      // fs may be empty, so it is tested before use.
      return fmt::format("filesystem error: {}", fs ? fs->message() : std::string("unknown"));
  }
  // Reached only when kind holds a value that none of the cases lists; its number is printed
  // instead.
  return fmt::format("internal: unknown ZIP error kind {}", static_cast<unsigned>(kind));
}

std::string fmt_zip_error(const ZipError& error) { return error.message(); }

}  // namespace vq::zip
