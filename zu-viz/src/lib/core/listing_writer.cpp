#include "core/listing_writer.hpp"

#include <algorithm>
#include <array>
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

namespace {

// Records the lines that `text`, about to be appended, begins: a first piece
// that continues the unfinished last line begins none. Returns how many lines
// `text` has (count_listing_lines), from the same scan.
std::size_t record_line_starts(ListingWriter& w, std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t base = w.text.size();
  const std::size_t first = w.line_starts.size();
  const bool continues = base != 0 && w.text.back() != '\n';
  if (!continues) {
    w.line_starts.push_back(base);
    w.line_kinds.push_back(ListingLineKind::Other);
  }
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while (p != end && (p = static_cast<const char*>(
                           std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
    if (++p == end) break;
    w.line_starts.push_back(base + static_cast<std::size_t>(p - begin));
    w.line_kinds.push_back(ListingLineKind::Other);
  }
  return w.line_starts.size() - first + (continues ? 1 : 0);
}

// True when the line records of `w` (a tracking writer) are exactly the
// starts of the lines of its text: as many as it has lines, the first at 0,
// ascending, and each after a line feed. A writer fed by hand fails it.
bool records_match_text(const ListingWriter& w) {
  const std::vector<std::size_t>& starts = w.line_starts;
  if (!w.track_addresses || starts.size() != w.line_kinds.size()) return false;
  if (starts.size() != count_listing_lines(w.text)) return false;
  if (starts.empty()) return true;
  if (starts.front() != 0) return false;
  for (std::size_t i = 1; i < starts.size(); ++i) {
    if (starts[i] <= starts[i - 1] || starts[i] >= w.text.size() || w.text[starts[i] - 1] != '\n') return false;
  }
  return true;
}

void push_listing_kind(ListingWriter& w, std::string_view line, ListingLineKind kind) {
  push_listing_str(w, line);
  if (w.track_addresses && !w.line_kinds.empty()) w.line_kinds.back() = kind;
}

void mark_lines_from(ListingWriter& w, std::size_t first, ListingLineKind kind) {
  if (!w.track_addresses) return;
  for (std::size_t i = first; i < w.line_kinds.size(); ++i) w.line_kinds[i] = kind;
}

}  // namespace

void push_listing_data(ListingWriter& w, std::string_view text) {
  const std::size_t first = w.line_kinds.size();
  push_listing_str(w, text);
  mark_lines_from(w, first, ListingLineKind::Data);
}

void push_listing_data_stepped(ListingWriter& w, std::string_view text) {
  const std::size_t first = w.line_kinds.size();
  push_listing_str_stepped(w, text);
  mark_lines_from(w, first, ListingLineKind::Data);
}

void push_listing_str(ListingWriter& w, std::string_view text) {
  if (w.track_addresses) {
    const std::size_t n = record_line_starts(w, text);
    if (n != 0) {
      w.line_addresses.push_back(w.pending_address);
      w.pending_address.reset();
      w.line_addresses.insert(w.line_addresses.end(), n - 1, std::nullopt);
    }
  }
  w.text.append(text);
}

void push_listing_label_line(ListingWriter& w, std::string_view line) {
  const std::size_t name_size = line.size() >= 2 ? line.size() - 2 : 0;
  w.label_lines.push_back({w.text.size(), name_size});
  push_listing_kind(w, line, ListingLineKind::Label);
}

void push_listing_source_note(ListingWriter& w, std::string_view line) {
  push_listing_kind(w, line, ListingLineKind::SourceNote);
}

void push_listing_section_lines(ListingWriter& w, std::string_view text) {
  w.section_line = w.text.size();
  push_listing_str(w, text);
}

std::string_view listing_label_name(const ListingWriter& w, const ListingLabelLine& line) {
  return std::string_view(w.text).substr(line.begin, line.name_size);
}

void push_listing_str_stepped(ListingWriter& w, std::string_view text) {
  if (w.track_addresses) {
    const std::size_t n = record_line_starts(w, text);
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
  const bool starts_line = w.text.empty() || w.text.back() == '\n';
  if (w.track_addresses && starts_line) {
    w.line_starts.push_back(w.text.size());
    w.line_kinds.push_back(ListingLineKind::Other);
  }
  if (w.track_addresses && c == U'\n' && starts_line) {
    w.line_addresses.push_back(w.pending_address);
    w.pending_address.reset();
  }
  vq::append_utf8(w.text, c);
}

namespace {

// The records of the lines at or after byte `from` move by `by` bytes.
void shift_line_records(ListingWriter& w, std::size_t from, std::size_t by) {
  const auto first = std::lower_bound(w.label_lines.begin(), w.label_lines.end(), from,
                                      [](const ListingLabelLine& l, std::size_t at) { return l.begin < at; });
  for (auto it = first; it != w.label_lines.end(); ++it) it->begin += by;
  if (w.section_line && *w.section_line >= from) *w.section_line += by;
  for (auto it = std::lower_bound(w.line_starts.begin(), w.line_starts.end(), from); it != w.line_starts.end();
       ++it) {
    *it += by;
  }
}

}  // namespace

void append_listing(ListingWriter& w, ListingWriter&& other) {
  const bool mid_line = !w.text.empty() && w.text.back() != '\n' && !other.text.empty();
  const std::size_t base = w.text.size();
  if (!other.label_lines.empty()) {
    w.label_lines.reserve(w.label_lines.size() + other.label_lines.size());
    for (const ListingLabelLine& l : other.label_lines) w.label_lines.push_back({base + l.begin, l.name_size});
  }
  if (!w.section_line && other.section_line) w.section_line = base + *other.section_line;
  // The lines of the joined text, counted from its two parts.
  std::size_t joined_lines = 0;
  if (w.track_addresses) {
    const std::size_t skipped = mid_line ? 1 : 0;
    const std::size_t own_lines = count_listing_lines(w.text);
    if (records_match_text(other)) {
      // `other`'s records are its lines: they are taken over, moved by the
      // text in front of them, and the first one goes when it continues
      // the last line of `w`.
      const std::size_t first_new = w.line_starts.size();
      w.line_starts.resize(first_new + other.line_starts.size() - skipped);
      std::transform(other.line_starts.begin() + static_cast<std::ptrdiff_t>(skipped), other.line_starts.end(),
                     w.line_starts.begin() + static_cast<std::ptrdiff_t>(first_new),
                     [base](std::size_t start) { return base + start; });
      w.line_kinds.insert(w.line_kinds.end(), other.line_kinds.begin() + static_cast<std::ptrdiff_t>(skipped),
                          other.line_kinds.end());
      joined_lines = own_lines + other.line_starts.size() - skipped;
    } else {
      // Found in the joined text itself: `other` was fed by hand.
      const std::size_t first_new = w.line_starts.size();
      const std::size_t other_lines = record_line_starts(w, other.text);
      const std::size_t added = w.line_starts.size() - first_new;
      if (other.line_kinds.size() == added + skipped && other.line_starts.size() == other.line_kinds.size()) {
        std::copy(other.line_kinds.begin() + static_cast<std::ptrdiff_t>(skipped), other.line_kinds.end(),
                  w.line_kinds.begin() + static_cast<std::ptrdiff_t>(first_new));
      }
      joined_lines = own_lines + other_lines - skipped;
    }
  }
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
  w.line_addresses.resize(joined_lines, std::nullopt);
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
  if (w.track_addresses && !text.empty()) {
    // The line at `pos` moves below the inserted lines, or continues the
    // last of them when they end without a line feed.
    const auto first = std::lower_bound(w.line_starts.begin(), w.line_starts.end(), pos);
    const auto at = static_cast<std::size_t>(first - w.line_starts.begin());
    std::vector<std::size_t> starts;
    if (pos == 0 || w.text[pos - 1] == '\n') starts.push_back(pos);
    for (std::size_t p = text.find('\n'); p != std::string_view::npos && p + 1 < text.size();
         p = text.find('\n', p + 1)) {
      starts.push_back(pos + p + 1);
    }
    shift_line_records(w, pos, text.size());
    if (text.back() != '\n' && at < w.line_starts.size() && w.line_starts[at] == pos + text.size()) {
      w.line_starts.erase(w.line_starts.begin() + static_cast<std::ptrdiff_t>(at));
      if (at < w.line_kinds.size()) w.line_kinds.erase(w.line_kinds.begin() + static_cast<std::ptrdiff_t>(at));
    }
    w.line_starts.insert(w.line_starts.begin() + static_cast<std::ptrdiff_t>(at), starts.begin(), starts.end());
    w.line_kinds.insert(w.line_kinds.begin() + static_cast<std::ptrdiff_t>(std::min(at, w.line_kinds.size())),
                        starts.size(), ListingLineKind::Other);
  } else {
    shift_line_records(w, pos, text.size());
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

void insert_lines_before_section(ListingWriter& w, std::string_view line) {
  if (line.empty()) return;
  const std::size_t at = std::min(w.section_line.value_or(0), w.text.size());
  // The lines before the section line, a partial line included: a section
  // line that continues another puts the new lines after that line.
  const std::size_t index = count_listing_lines(std::string_view(w.text).substr(0, at));
  // One more line feed: the block of whole lines is set off from what
  // follows it by an empty line.
  std::string block;
  block.reserve(line.size() + 1);
  block.append(line).push_back('\n');
  insert_listing_text_at(w, index, block);
}

void insert_in_listing_line(ListingWriter& w, std::size_t at, std::string_view text) {
  at = std::min(at, w.text.size());
  shift_line_records(w, at + 1, text.size());
  w.text.insert(at, text);
}

std::string_view listing_line(const ListingWriter& w, std::size_t index) {
  if (index >= w.line_starts.size()) return {};
  const std::string_view text = w.text;
  const std::size_t begin = std::min(w.line_starts[index], text.size());
  std::size_t end = index + 1 < w.line_starts.size() ? std::clamp(w.line_starts[index + 1], begin, text.size())
                                                     : text.size();
  if (end > begin && text[end - 1] == '\n') --end;
  return text.substr(begin, end - begin);
}

void replace_listing_lines(ListingWriter& w, std::span<const ListingLineText> lines) {
  // The old bytes of each replaced line, its line feed left out.
  struct Span {
    std::size_t begin;
    std::size_t end;
    const std::string* text;
  };
  std::vector<Span> spans;
  spans.reserve(lines.size());
  std::size_t size = w.text.size();
  for (const ListingLineText& l : lines) {
    if (l.line >= w.line_starts.size()) continue;
    const std::string_view old = listing_line(w, l.line);
    const auto begin = static_cast<std::size_t>(old.data() - w.text.data());
    spans.push_back({begin, begin + old.size(), &l.text});
    size = size - old.size() + l.text.size();
  }
  if (spans.empty()) return;
  std::string joined;
  joined.reserve(size);
  std::size_t copied = 0;
  for (const Span& s : spans) {
    joined.append(w.text, copied, s.begin - copied).append(*s.text);
    copied = s.end;
  }
  joined.append(w.text, copied);
  // A record at byte p moves by what the replaced lines before it grew or
  // shrank: one walk over the spans for each kind of record, in text order.
  const auto shifted = [&spans](auto& positions, auto&& at) {
    std::size_t next = 0;
    std::ptrdiff_t by = 0;
    for (auto& p : positions) {
      std::size_t& pos = at(p);
      for (; next < spans.size() && spans[next].begin < pos; ++next) {
        by += static_cast<std::ptrdiff_t>(spans[next].text->size()) -
              static_cast<std::ptrdiff_t>(spans[next].end - spans[next].begin);
      }
      pos = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pos) + by);
    }
  };
  shifted(w.line_starts, [](std::size_t& p) -> std::size_t& { return p; });
  shifted(w.label_lines, [](ListingLabelLine& l) -> std::size_t& { return l.begin; });
  if (w.section_line) {
    std::array<std::size_t, 1> section{*w.section_line};
    shifted(section, [](std::size_t& p) -> std::size_t& { return p; });
    w.section_line = section[0];
  }
  w.text = std::move(joined);
}

void remove_listing_lines(ListingWriter& w, std::span<const std::pair<std::size_t, std::size_t>> lines) {
  // The kept lines move down over the removed ones in place: a second
  // listing alive beside the first was the peak of a large program's run.
  // Each line lands at or before where it was, and its line end at or
  // before its old one, so no line is overwritten before it is read.
  std::string& text = w.text;
  std::vector<std::optional<std::uint32_t>>& addresses = w.line_addresses;
  const auto move_down = [&text](std::size_t write, std::size_t from, std::size_t size) {
    if (from != write && size != 0) std::memmove(text.data() + write, text.data() + from, size);
  };
  // The records follow their lines: `moved(from, to)` for each kept line,
  // in text order, and a removed line's records go with it.
  std::vector<ListingLabelLine> labels;
  labels.reserve(w.label_lines.size());
  std::size_t next_label = 0;
  std::optional<std::size_t> section;
  const auto moved = [&](std::size_t from, std::size_t size, std::size_t to) {
    // Every record inside [from, from + size] of a kept stretch moves by
    // the same distance.
    while (next_label < w.label_lines.size() && w.label_lines[next_label].begin <= from + size) {
      const ListingLabelLine& l = w.label_lines[next_label++];
      if (l.begin >= from) labels.push_back({l.begin - from + to, l.name_size});
    }
    if (w.section_line && *w.section_line >= from && *w.section_line <= from + size && !section) {
      section = *w.section_line - from + to;
    }
  };
  const auto removed = [&](std::size_t end) {
    while (next_label < w.label_lines.size() && w.label_lines[next_label].begin <= end) ++next_label;
  };
  std::size_t write = 0;
  if (!w.track_addresses && text.find('\r') == std::string::npos) {
    // Without line addresses to carry and with every line end a bare
    // "\n", the kept lines between two removed ones are already as the
    // rewrite writes them and move as one block.
    std::size_t from = 0;
    for (const auto& [begin, end] : lines) {
      if (begin > from) moved(from, begin - from - 1, write);
      move_down(write, from, begin - from);
      write += begin - from;
      removed(end);
      from = std::min(end + 1, text.size());
    }
    moved(from, text.size() - from, write);
    move_down(write, from, text.size() - from);
    write += text.size() - from;
    text.resize(write);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    addresses.clear();
    w.line_starts.clear();
    w.line_kinds.clear();
  } else {
    std::size_t line_count = 0;
    if (w.track_addresses) {
      line_count = count_listing_lines(text);
      if (addresses.size() < line_count) addresses.resize(line_count);
    }
    std::vector<std::size_t> starts;
    std::vector<ListingLineKind> kinds;
    std::size_t kept = 0;
    std::size_t next = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; from < text.size(); ++i) {
      const std::size_t lf = text.find('\n', from);
      const std::size_t end = lf == std::string::npos ? text.size() : lf;
      std::size_t size = end - from;
      if (lf != std::string::npos && size != 0 && text[end - 1] == '\r') --size;
      const std::size_t after = lf == std::string::npos ? text.size() : lf + 1;
      if (next < lines.size() && lines[next].first == from) {
        ++next;
        removed(end);
      } else {
        moved(from, end - from, write);
        if (w.track_addresses) {
          starts.push_back(write);
          kinds.push_back(i < w.line_kinds.size() ? w.line_kinds[i] : ListingLineKind::Other);
        }
        move_down(write, from, size);
        write += size;
        text[write++] = '\n';
        if (w.track_addresses) addresses[kept] = addresses[i];
        ++kept;
      }
      from = after;
    }
    text.resize(write);
    if (w.track_addresses) {
      addresses.resize(kept);
    } else {
      addresses.clear();
    }
    w.line_starts = std::move(starts);
    w.line_kinds = std::move(kinds);
  }
  w.label_lines = std::move(labels);
  w.section_line = section;
  w.pending_address.reset();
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
