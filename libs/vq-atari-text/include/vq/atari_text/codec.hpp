// Byte text of Atari programs (source files, string values) carried through
// UTF-8 text without loss. Bytes that are not UTF-8 stand in the text as
// pairs of private-use characters:
//
//   U+E000 U+E080..U+E0FF   the single byte 0x80..0xFF
//   U+E000 U+E000           a U+E000 that the input held as valid UTF-8
//
// so that encoding the decoded text gives back exactly the input bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq::atari_text {

// One escape pair of a decoded text and the input bytes it stands for.
struct DecodedSpan {
  std::uint32_t text_offset = 0;  // in bytes of the decoded text
  std::uint32_t text_len = 0;     // always 6: the two escape characters
  std::uint32_t byte_offset = 0;  // in bytes of the input
  std::uint32_t byte_len = 0;     // 1 for an escaped byte, 3 for an escaped U+E000

  friend bool operator==(const DecodedSpan&, const DecodedSpan&) = default;
};

// The result of decoding: either a view of the input itself (it was valid
// UTF-8 without U+E000, so nothing was escaped and nothing was copied), or
// a new text with one span per escape pair, in text order.
class DecodedText {
 public:
  explicit DecodedText(std::string_view input) : input_(input) {}
  DecodedText(std::string text, std::vector<DecodedSpan> spans)
      : escaped_(Escaped{std::move(text), std::move(spans)}) {}

  std::string_view text() const { return escaped_ ? std::string_view(escaped_->text) : input_; }
  // None exactly when text() is the input itself; may be empty otherwise.
  const std::vector<DecodedSpan>* spans() const { return escaped_ ? &escaped_->spans : nullptr; }
  bool is_input() const { return !escaped_.has_value(); }

 private:
  struct Escaped {
    std::string text;
    std::vector<DecodedSpan> spans;
  };
  std::string_view input_;
  std::optional<Escaped> escaped_;
};

// The result of encoding: either the text's own bytes (it held no U+E000)
// or a new byte string.
class EncodedBytes {
 public:
  explicit EncodedBytes(std::span<const std::uint8_t> text_bytes) : text_bytes_(text_bytes) {}
  explicit EncodedBytes(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)) {}

  std::span<const std::uint8_t> bytes() const { return owned_ ? std::span<const std::uint8_t>(*owned_) : text_bytes_; }
  bool is_text() const { return !owned_.has_value(); }

 private:
  std::span<const std::uint8_t> text_bytes_;
  std::optional<std::vector<std::uint8_t>> owned_;
};

enum class AtariTextErrorKind : std::uint8_t {
  // The escaped text could outgrow the 32-bit offsets of its spans.
  TooLong,
};

struct AtariTextError {
  AtariTextErrorKind kind = AtariTextErrorKind::TooLong;
  std::size_t length = 0;  // of the input

  std::string message() const;
};

// The longest input that needs escaping and still decodes: every byte may
// grow to six bytes of text, and span offsets are 32-bit.
inline constexpr std::size_t kMaxEscapedInputBytes = 0xFFFFFFFFu / 6;

// `bytes` as valid UTF-8 text. The text is a view of `bytes` when they are
// valid UTF-8 without U+E000; it then lives as long as `bytes` do. Fails
// only for an input longer than kMaxEscapedInputBytes that needs escaping.
std::expected<DecodedText, AtariTextError> decode_atari_text(std::span<const std::uint8_t> bytes);

// The bytes a decoded text stands for. A U+E000 that starts no escape pair
// (at the end, or before any other character) stays the three bytes EE 80
// 80, and bytes of `text` that are not UTF-8 pass through unchanged. The
// result is a view of `text` when it holds no U+E000.
EncodedBytes encode_atari_text(std::string_view text);

// `bytes` for display: printable ASCII as it is, tab, line feed and carriage
// return as \t, \n and \r, other control bytes as \xHH, and 0x80 to 0xFF as
// the characters of the Atari ST character set.
std::string atari_printable_text(std::span<const std::uint8_t> bytes);

// True when `text` contains U+E000 (the bytes EE 80 80).
bool find_private_use_bytes(std::string_view text);

}  // namespace vq::atari_text
