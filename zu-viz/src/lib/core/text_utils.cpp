#include "core/text_utils.hpp"
#include "vq/base/ascii.hpp"

#include <algorithm>

namespace zuviz {
namespace {

bool is_terminator(std::uint8_t b) { return b == 0x00 || b == 0x0A || b == 0x0D; }

}  // namespace

std::optional<std::string> to_label_word(std::string_view text, std::size_t max_length) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  std::string word;
  // Every byte of a multi-byte character is a separator, and separators
  // collapse, so walking bytes gives the same word as walking characters.
  for (char ch : text) {
    if (word.size() >= max_length) break;
    if (vq::is_ascii_alnum(ch)) {
      word.push_back(vq::ascii_upper(ch));
    } else if (!word.empty() && word.back() != '_') {
      word.push_back('_');
    }
  }
  while (!word.empty() && word.back() == '_') word.pop_back();
  if (word.empty()) return std::nullopt;
  return word;
}

std::optional<std::string> read_text_at(std::uint32_t base, std::span<const std::uint8_t> bytes,
                                        std::uint32_t address, bool require_terminator,
                                        const TextBoundary& boundary) {
  if (address < base) return std::nullopt;
  const std::size_t offset = address - base;
  if (offset >= bytes.size()) return std::nullopt;
  const std::span<const std::uint8_t> rest = bytes.subspan(offset);

  std::size_t length = 0;
  bool terminated = false;
  for (; length < rest.size(); ++length) {
    const std::uint8_t b = rest[length];
    if (length >= 1 && boundary && boundary(address + static_cast<std::uint32_t>(length))) {
      terminated = is_terminator(b);
      break;
    }
    if (is_terminator(b)) {
      terminated = true;
      break;
    }
    if (!vq::is_ascii_printable(b)) break;
  }
  if (length < 2) return std::nullopt;
  const bool accepted =
      terminated || (boundary && !require_terminator &&
                     boundary(address + static_cast<std::uint32_t>(length)));
  if (!accepted) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(rest.data()), length);
}

std::optional<std::string> read_terminated_text_at(std::uint32_t base,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::uint32_t address) {
  return read_text_at(base, bytes, address, true);
}

bool has_non_hex_char(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return !vq::is_ascii_upper_hex(c); });
}

std::string_view trim_non_word_chars(std::string_view text) {
  const auto is_word_char = [](char c) { return vq::is_ascii_alnum(c) || c == '_'; };
  const auto first = std::find_if(text.begin(), text.end(), is_word_char);
  if (first == text.end()) return {};
  const auto last = std::find_if(text.rbegin(), text.rend(), is_word_char).base();
  return text.substr(static_cast<std::size_t>(first - text.begin()),
                     static_cast<std::size_t>(last - first));
}

}  // namespace zuviz
