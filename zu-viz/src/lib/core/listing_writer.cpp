#include "core/listing_writer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace zuviz {

std::size_t count_listing_lines(std::string_view text) {
  if (text.empty()) return 0;
  // A search per line, not a test per byte: lines are tens of bytes long,
  // and every pushed line and every join is counted.
  std::size_t newlines = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && (p = static_cast<const char*>(
                           std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
    ++newlines;
    ++p;
  }
  return text.back() == '\n' ? newlines : newlines + 1;
}

void push_listing_str(ListingWriter& w, std::string_view text) {
  if (w.track_addresses) {
    const std::size_t n = count_listing_lines(text);
    if (n != 0) {
      w.line_addresses.push_back(w.pending_address);
      w.pending_address.reset();
      w.line_addresses.insert(w.line_addresses.end(), n - 1, std::nullopt);
    }
  }
  w.text.append(text);
}

void push_listing_str_stepped(ListingWriter& w, std::string_view text) {
  if (w.track_addresses) {
    const std::size_t n = count_listing_lines(text);
    const std::optional<std::uint32_t> start = w.pending_address;
    w.pending_address.reset();
    if (start) {
      // No reserve here: one the exact size of each block defeats the
      // vector's doubling, and a listing of many blocks grew quadratically.
      std::uint32_t address = *start;
      for (std::size_t i = 0; i < n; ++i, address += 2) w.line_addresses.emplace_back(address);
    } else {
      w.line_addresses.insert(w.line_addresses.end(), n, std::nullopt);
    }
  }
  w.text.append(text);
}

void push_listing_char(ListingWriter& w, char32_t c) {
  // A "\n" that closes a line with text records nothing: that line's entry
  // was recorded when its text was pushed.
  if (w.track_addresses && c == U'\n' && (w.text.empty() || w.text.back() == '\n')) {
    w.line_addresses.push_back(w.pending_address);
    w.pending_address.reset();
  }
  vq::append_utf8(w.text, c);
}

void append_listing(ListingWriter& w, ListingWriter&& other) {
  const bool mid_line = !w.text.empty() && w.text.back() != '\n' && !other.text.empty();
  if (w.text.empty()) {
    w.text = std::move(other.text);
  } else if (other.text.size() > w.text.size() &&
             other.text.capacity() - other.text.size() >= w.text.size()) {
    // A short head before a long text: the long one's buffer has room for
    // both, so the head moves in there instead of the text into a new one.
    other.text.insert(0, w.text);
    w.text.swap(other.text);
  } else {
    w.text.append(other.text);
  }
  if (!w.track_addresses) return;

  if (other.track_addresses && !other.line_addresses.empty()) {
    auto& theirs = other.line_addresses;
    const auto first = theirs.begin() + (mid_line ? 1 : 0);
    if (theirs.size() > w.line_addresses.size() &&
        theirs.capacity() - theirs.size() >= w.line_addresses.size()) {
      theirs.erase(theirs.begin(), first);
      theirs.insert(theirs.begin(), w.line_addresses.begin(), w.line_addresses.end());
      w.line_addresses.swap(theirs);
    } else {
      w.line_addresses.insert(w.line_addresses.end(), first, theirs.end());
    }
  }
  // Counted over the whole text: a writer that was fed by hand may already be
  // out of step, and the join is where it is brought back in line.
  w.line_addresses.resize(count_listing_lines(w.text), std::nullopt);
}

void insert_listing_text_at(ListingWriter& w, std::size_t line_index, std::string_view text) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < line_index; ++i) {
    const std::size_t nl = w.text.find('\n', pos);
    if (nl == std::string::npos) {
      pos = w.text.size();
      break;
    }
    pos = nl + 1;
  }
  if (w.text.capacity() - w.text.size() < text.size()) {
    // Growing in place would double a listing-sized buffer for a few lines.
    std::string joined;
    joined.reserve(w.text.size() + text.size());
    joined.append(w.text, 0, pos).append(text).append(w.text, pos);
    w.text = std::move(joined);
  } else {
    w.text.insert(pos, text);
  }
  if (w.track_addresses) {
    const std::size_t c = count_listing_lines(text);
    const std::size_t at = std::min(line_index, w.line_addresses.size());
    w.line_addresses.insert(w.line_addresses.begin() + static_cast<std::ptrdiff_t>(at), c,
                            std::nullopt);
  }
}

std::string format_label_line(bool lower, std::string_view name) {
  std::string line;
  line.reserve(name.size() + 2);
  for (const char c : name) line.push_back(lower ? vq::ascii_lower(c) : c);
  line += ":\n";
  return line;
}

std::string comment_safe(std::string_view text) {
  const std::string valid = vq::utf8_lossy(text);
  const std::string_view view = valid;
  std::string out;
  out.reserve(valid.size());
  for (std::size_t pos = 0; pos < view.size();) {
    const std::string_view ch = vq::utf8_char_at(view, pos);
    pos += ch.size();
    const auto b0 = static_cast<unsigned char>(ch[0]);
    const auto b1 = ch.size() > 1 ? static_cast<unsigned char>(ch[1]) : 0;
    const bool c0 = ch.size() == 1 && (b0 < 0x20 || b0 == 0x7F);
    const bool c1 = ch.size() == 2 && b0 == 0xC2 && b1 >= 0x80 && b1 <= 0x9F;
    const bool separator = ch == "\u2028" || ch == "\u2029";
    if (c0 || c1 || separator) {
      vq::append_utf8(out, U'\uFFFD');
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace zuviz
