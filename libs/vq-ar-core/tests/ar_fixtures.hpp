// Hand-made archive bytes for the reader tests, written field by field so
// that they do not depend on the core's own writing helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vq/base/bytes.hpp"

namespace vq::ar::testing {

inline std::string pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// A 60-byte header with the given field texts.
inline std::string header(std::string_view name, std::string_view size, std::string_view mtime = "0",
                          std::string_view end_marker = "`\n") {
  return pad(name, 16) + pad(mtime, 12) + pad("0", 6) + pad("0", 6) + pad("644", 8) + pad(size, 10) +
         std::string(end_marker);
}

// A member: its header, its data and the padding byte after odd data.
inline std::string member(std::string_view name, std::string_view data) {
  std::string out = header(name, std::to_string(data.size())) + std::string(data);
  if (data.size() % 2 != 0) out.push_back('\n');
  return out;
}

inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The data of a "/" member listing (header offset, name) pairs.
inline std::string symbol_index(const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
  std::string out = be32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) out += be32(e.first);
  for (const auto& e : entries) out += e.second + '\0';
  return out;
}

inline std::vector<std::uint8_t> to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string to_text(Bytes b) { return {b.begin(), b.end()}; }

}  // namespace vq::ar::testing

namespace vq::ar::testing {

// A DRI object: the 0x601A header, `text_size` bytes of text, and one
// 14-byte symbol record per symbol; names longer than 8 bytes are cut,
// shorter ones NUL-padded.
struct DriSymbol {
  std::string name;
  std::uint16_t type = 0;
  std::uint32_t value = 0;
};
inline std::string dri_object(const std::vector<DriSymbol>& symbols, std::uint32_t text_size = 4) {
  const auto be16 = [](std::uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
  std::string out = be16(0x601A) + be32(text_size) + be32(0) + be32(0) +
                    be32(static_cast<std::uint32_t>(14 * symbols.size())) + std::string(10, '\0');
  out += std::string(text_size, '\x4E');
  for (const DriSymbol& s : symbols) {
    std::string field = s.name.substr(0, 8);
    field.resize(8, '\0');
    out += field + be16(s.type) + be32(s.value);
  }
  return out;
}

}  // namespace vq::ar::testing
