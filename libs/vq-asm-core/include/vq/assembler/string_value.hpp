// The values of string variables and string expressions: a byte string (in
// the Atari ST character set above 127) or a list of UTF-8 texts, read as one
// text joined with ",".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/atari_text/codec.hpp"

namespace vq::assembler {

struct StringValue {
  enum class Kind : std::uint8_t { Bytes, List };

  Kind kind = Kind::Bytes;
  std::string bytes;               // Bytes
  std::vector<std::string> items;  // List

  static StringValue from_bytes(std::string b) {
    StringValue v;
    v.bytes = std::move(b);
    return v;
  }
  static StringValue from_list(std::vector<std::string> list) {
    StringValue v;
    v.kind = Kind::List;
    v.items = std::move(list);
    return v;
  }
  bool is_list() const { return kind == Kind::List; }

  // Equal kind and equal bytes or elements.
  friend bool operator==(const StringValue& a, const StringValue& b) {
    return a.kind == b.kind && (a.kind == Kind::Bytes ? a.bytes == b.bytes : a.items == b.items);
  }
};

// No value grows past these: a line that doubles a variable forty times
// would otherwise ask for 2^40 bytes.
inline constexpr std::size_t kMaxStringValueBytes = 1048576;
inline constexpr std::size_t kMaxStringValueItems = 65536;
inline constexpr std::string_view kStringValueCapMessage = "string value exceeds 1048576 bytes or 65536 items";

// The bytes of the value read as one text (a list joined with ",").
std::size_t string_value_size(const StringValue& value);

// A list joined with ","; bytes decoded into text.
std::string string_value_text(const StringValue& value);
// The byte at a 1-based position of the value's bytes; 0 outside them.
std::uint8_t string_value_byte_at(const StringValue& value, std::int64_t position);
// The trimmed name between the brackets of an operand "[name]" (three
// characters at least) that no quote character directly precedes in its
// line; none for any other operand. `operand` is a view into `line` when it
// came from it, else its first occurrence in the line is taken.
std::optional<std::string_view> bracketed_string_name(std::string_view operand, std::string_view line);
// The item at a 0-based index as a one-item byte string.
std::optional<StringValue> string_value_item(const StringValue& value, std::int64_t index);
// Appends `piece` to `target`; false, and `target` as it was, when the result
// would pass the caps above.
bool string_value_append(StringValue& target, StringValue piece);

// The numeric reading of a value and of one of its items.
std::int64_t string_value_as_number(const StringValue& value);
std::int64_t string_value_item_as_number(const StringValue& value, std::int64_t index);
// The same reading of one element, under the driver's name.
std::int64_t string_value_element_as_number(const StringValue& value, std::int64_t index);

// Bytes as text for messages: printable ASCII as it is, tab, line feed and
// carriage return as \t \n \r, $80-$FF as Atari characters, other bytes as
// \xHH.
std::string bytes_to_display_text(std::span<const std::uint8_t> bytes);
// A decoded source file turned back into the bytes it stands for; its
// escape positions are released.
std::string consume_decoded_source(atari_text::DecodedText&& decoded);

// Bytes of a text whose raw bytes $80-$FF are carried as private-use pairs.
inline atari_text::EncodedBytes source_text_to_bytes(std::string_view text) {
  return atari_text::encode_atari_text(text);
}
inline std::string source_text_to_byte_string(std::string_view text) {
  const atari_text::EncodedBytes encoded = source_text_to_bytes(text);
  const auto b = encoded.bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// A text's integer reading: without surrounding white space, an optional
// '+' or '-' and decimal digits whose value fits a signed 64-bit number.
std::optional<std::int64_t> text_integer_reading(std::string_view text);

}  // namespace vq::assembler
