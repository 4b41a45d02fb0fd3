// The one error of the archiver core: the archive reader, the writing
// helpers and the response-file handling of the tools built on it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vq::ar {

enum class ArErrorKind : std::uint8_t {
  BadMagic,
  TruncatedHeader,
  BadEndMarker,
  BadSize,
  MemberPastEnd,
  CorruptSymbolIndex,
  ResponseFileNotFound,
  RecursionLimit,
  Io,
  WriteFailed,
  // A value that the fixed-width fields of the format cannot hold; writing
  // it anyway would give an archive that reads back as something else.
  TooLarge,
};

// A kind plus the details its message shows. Which fields a kind uses:
//   value  TruncatedHeader, BadEndMarker, BadSize, MemberPastEnd (the header
//          offset); TooLarge (the value that does not fit)
//   text   CorruptSymbolIndex (what is wrong), ResponseFileNotFound (the path
//          as given), Io (the system's message), TooLarge (what the value is)
struct ArError {
  ArErrorKind kind = ArErrorKind::BadMagic;
  std::uint64_t value = 0;
  std::string text;

  static ArError plain(ArErrorKind kind) { return ArError{kind, 0, {}}; }
  static ArError at(ArErrorKind kind, std::uint64_t offset) { return ArError{kind, offset, {}}; }
  static ArError with_text(ArErrorKind kind, std::string text) { return ArError{kind, 0, std::move(text)}; }
  static ArError too_large(std::string what, std::uint64_t value) {
    return ArError{ArErrorKind::TooLarge, value, std::move(what)};
  }

  // The one-line English display text.
  std::string message() const;

  friend bool operator==(const ArError&, const ArError&) = default;
};

std::string fmt_ar_error(const ArError& error);

}  // namespace vq::ar
