// The one error of the LHA/LZH library: the archive reader, the member
// extraction and every decoder report through it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace vq::lzh {

enum class LzhErrorKind : std::uint8_t {
  NotLzh,
  HeaderPastEnd,
  HeaderChecksum,
  MethodUnsupported,  // text: the method text
  UnsupportedLevel,   // first: the level byte
  StreamEnded,
  BadHuffmanTable,
  BackReference,
  OutputLimit,        // first: the limit in bytes
  EntryCrcMismatch,   // text: member name; first: stored CRC; second: computed CRC
  EntrySizeMismatch,  // text: member name; first: expected size; second: size found
  NoEntry,            // text: the name asked for
  UnsafePath,         // text: the member name
  // Writing members out is the caller's business; these two carry the
  // display text of the file-system or operating-system error it met.
  Fs,
  Io,
};

struct LzhError {
  LzhErrorKind kind = LzhErrorKind::NotLzh;
  std::string text;
  std::uint64_t first = 0;
  std::uint64_t second = 0;

  static LzhError of(LzhErrorKind k) { return LzhError{k, {}, 0, 0}; }
  static LzhError method_unsupported(std::string method) {
    return LzhError{LzhErrorKind::MethodUnsupported, std::move(method), 0, 0};
  }
  static LzhError unsupported_level(std::uint8_t level) {
    return LzhError{LzhErrorKind::UnsupportedLevel, {}, level, 0};
  }
  static LzhError output_limit(std::uint64_t limit) {
    return LzhError{LzhErrorKind::OutputLimit, {}, limit, 0};
  }
  static LzhError crc_mismatch(std::string name, std::uint16_t expected, std::uint16_t got) {
    return LzhError{LzhErrorKind::EntryCrcMismatch, std::move(name), expected, got};
  }
  static LzhError size_mismatch(std::string name, std::uint64_t expected, std::uint64_t got) {
    return LzhError{LzhErrorKind::EntrySizeMismatch, std::move(name), expected, got};
  }
  static LzhError named(LzhErrorKind k, std::string name) {
    return LzhError{k, std::move(name), 0, 0};
  }

  // The one-line English display text.
  std::string message() const;

  friend bool operator==(const LzhError&, const LzhError&) = default;
};

template <class T>
using LzhResult = std::expected<T, LzhError>;

}  // namespace vq::lzh
