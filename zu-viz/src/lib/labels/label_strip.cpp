#include "labels/label_strip.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "core/text_fields.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return vq::ascii_lower(x) == vq::ascii_lower(y);
         });
}


// The name after its synthetic-label prefix, or none when it has no such
// prefix.
std::optional<std::string_view> without_prefix(std::string_view name,
                                               std::optional<std::string_view> prefix) {
  if (prefix && name.size() >= prefix->size() &&
      equals_ignoring_case(name.substr(0, prefix->size()), *prefix)) {
    return name.substr(prefix->size());
  }
  if (name.size() >= 2 && name[0] == '_' && vq::ascii_lower(name[1]) == 'l') return name.substr(2);
  return std::nullopt;
}

// The value of each hexadecimal digit, and kNotHex for every other byte:
// every definition of a large listing has its digits read.
constexpr std::uint8_t kNotHex = 0xFF;
constexpr auto kHexValue = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t c = 0; c < t.size(); ++c) {
    const int value = vq::hex_digit_value(static_cast<unsigned char>(c));
    t[c] = value < 0 ? kNotHex : static_cast<std::uint8_t>(value);
  }
  return t;
}();

constexpr bool is_hex_digit(char c) { return kHexValue[static_cast<unsigned char>(c)] != kNotHex; }

// 4 to 8 hexadecimal digits, then optionally "_" and one or more decimal
// digits (the repeat counter of a name given twice).
bool is_synthetic_body(std::string_view rest) {
  const auto underscore = rest.find('_');
  const std::string_view head = rest.substr(0, underscore);
  if (head.size() < 4 || head.size() > 8 ||
      !std::all_of(head.begin(), head.end(), is_hex_digit)) {
    return false;
  }
  if (underscore == std::string_view::npos) return true;
  const std::string_view tail = rest.substr(underscore + 1);
  return !tail.empty() && std::all_of(tail.begin(), tail.end(), vq::is_ascii_digit);
}

// The definition line's label name when the line defines a synthetic label
// that may be stripped.
std::optional<std::string_view> strip_candidate(std::string_view line,
                                                const std::unordered_set<std::string>& kept,
                                                std::optional<std::string_view> prefix) {
  // Most lines end in an ASCII character that is neither white space nor a
  // colon, which settles them without the full trim; a byte above ASCII may
  // belong to white space of another script and takes the full one.
  const auto ascii_white = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t end = line.size();
  while (end > 0 && ascii_white(static_cast<unsigned char>(line[end - 1]))) --end;
  if (end == 0) return std::nullopt;
  const auto last = static_cast<unsigned char>(line[end - 1]);
  if (last < 0x80 && last != ':') return std::nullopt;
  const std::string_view trimmed = trim_white(line);
  if (trimmed.empty() || trimmed.back() != ':') return std::nullopt;
  const std::string_view name = trimmed.substr(0, trimmed.size() - 1);
  if (!kept.empty() && kept.contains(ascii_lowered(std::string(name)))) return std::nullopt;
  const auto rest = without_prefix(name, prefix);
  if (!rest || !is_synthetic_body(*rest)) return std::nullopt;
  return name;
}

// `f(index, line)` for each line of `text`, split as `collect_lines` splits
// a listing: without its "\n" or "\r\n", and no empty piece after a final
// line end. A listing has hundreds of thousands of lines, and a list of
// them cost 16 bytes a line at the peak of a run.
template <typename F>
void for_each_listing_line(std::string_view text, F&& f) {
  for (std::size_t i = 0; !text.empty(); ++i) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(i, line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
}

// A definition line of the listing, by the place of its label name in the
// text until the stripped lines are known, then by its line start and line
// end (the text's end for a last line without one). Two offsets are all a
// line takes: there is one per label of a large program.
struct Candidate {
  std::size_t begin;
  std::size_t end;
  std::string_view name(std::string_view text) const { return text.substr(begin, end - begin); }
};

// Where the line holding `at` starts and where its line end is.
std::size_t line_begin(std::string_view text, std::size_t at) {
  const std::size_t lf = text.rfind('\n', at);
  return lf == std::string_view::npos ? 0 : lf + 1;
}
std::size_t line_end(std::string_view text, std::size_t at) {
  return std::min(text.find('\n', at), text.size());
}

// The candidates of `text` in line order. A definition line ends in a colon
// with only white space behind it, and a listing has a colon on few of its
// lines, so the lines are found from their colons rather than by reading
// every line end: a colon with anything but white space behind it on its
// line decides nothing, and the last colon of a line is the only one that
// can end its trimmed text.
std::vector<Candidate> find_candidates(std::string_view text, const std::unordered_set<std::string>& kept,
                                       std::optional<std::string_view> prefix) {
  std::vector<Candidate> found;
  std::size_t s = 0;
  while (s < text.size()) {
    const void* hit = std::memchr(text.data() + s, ':', text.size() - s);
    if (hit == nullptr) break;
    const auto colon = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const void* lf = std::memchr(text.data() + colon, '\n', text.size() - colon);
    const std::size_t end =
        lf == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    s = colon + 1;
    if (!trim_white_start(text.substr(colon + 1, end - colon - 1)).empty()) continue;
    const std::size_t begin = line_begin(text, colon);
    std::string_view line = text.substr(begin, end - begin);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const auto name = strip_candidate(line, kept, prefix)) {
      const auto at = static_cast<std::size_t>(name->data() - text.data());
      found.push_back({at, at + name->size()});
    }
    s = end;
  }
  return found;
}

ListingWriter remove_stripped_lines(ListingWriter listing, const std::vector<Candidate>& stripped) {
  // The kept lines move down over the stripped ones in place: a second
  // listing alive beside the first was the peak of a large program's run.
  // Each line lands at or before where it was, and its line end at or
  // before its old one, so no line is overwritten before it is read.
  std::string& text = listing.text;
  std::vector<std::optional<std::uint32_t>>& addresses = listing.line_addresses;
  const auto move_down = [&text](std::size_t write, std::size_t from, std::size_t size) {
    if (from != write && size != 0) std::memmove(text.data() + write, text.data() + from, size);
  };
  std::size_t write = 0;
  if (!listing.track_addresses && text.find('\r') == std::string::npos) {
    // Without line addresses to carry and with every line end a bare
    // "\n", the kept lines between two stripped ones are already as the
    // rewrite writes them and move as one block.
    std::size_t from = 0;
    for (const auto& [begin, end] : stripped) {
      move_down(write, from, begin - from);
      write += begin - from;
      from = std::min(end + 1, text.size());
    }
    move_down(write, from, text.size() - from);
    write += text.size() - from;
    text.resize(write);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    addresses.clear();
    listing.pending_address.reset();
    return listing;
  }
  if (listing.track_addresses) {
    std::size_t line_count = 0;
    for_each_listing_line(text, [&](std::size_t, std::string_view) { ++line_count; });
    if (addresses.size() < line_count) addresses.resize(line_count);
  }
  std::size_t kept = 0;
  std::size_t next = 0;
  for_each_listing_line(text, [&](std::size_t i, std::string_view line) {
    const std::size_t from = static_cast<std::size_t>(line.data() - text.data());
    if (next < stripped.size() && stripped[next].begin == from) {
      ++next;
      return;
    }
    move_down(write, from, line.size());
    write += line.size();
    text[write++] = '\n';
    if (listing.track_addresses) addresses[kept] = addresses[i];
    ++kept;
  });
  text.resize(write);
  if (listing.track_addresses) {
    addresses.resize(kept);
  } else {
    addresses.clear();
  }
  listing.pending_address.reset();
  return listing;
}

}  // namespace

ListingWriter strip_unreferenced_auto_labels(ListingWriter listing,
                                             const std::unordered_set<std::string>& kept_label_names,
                                             std::optional<std::string_view> label_prefix, const NotedNames& used,
                                             std::vector<std::string>* stripped_names) {
  std::vector<Candidate> candidates = find_candidates(listing.text, kept_label_names, label_prefix);
  if (candidates.empty()) return listing;
  std::erase_if(candidates, [&](const Candidate& c) { return used.contains_ignoring_case(c.name(listing.text)); });
  if (candidates.empty()) return listing;
  if (stripped_names != nullptr) {
    for (const Candidate& c : candidates) stripped_names->emplace_back(c.name(listing.text));
  }
  for (Candidate& c : candidates) {
    c = {line_begin(listing.text, c.begin), line_end(listing.text, c.end)};
  }
  return remove_stripped_lines(std::move(listing), candidates);
}

}  // namespace zuviz
