#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/comment_column.hpp"
#include "core/listing_writer.hpp"
#include "cview/c_render.hpp"

namespace zuviz {

Utf8Unit decode_utf8_unit(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {char32_t{b0}, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1Fu, least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0Fu, least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07u, least = 0x10000;
  } else {
    return {};
  }
  if (text.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte(at + i) & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

namespace {

bool c_render_is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// [begin, end) of `text` without Unicode white space at the ends.
std::pair<std::size_t, std::size_t> c_render_trim_bounds(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Unit u = decode_utf8_unit(text, i);
    if (!u.value || !c_render_is_white(*u.value)) {
      begin = std::min(begin, i);
      end = i + u.length;
    }
    i += u.length;
  }
  if (begin >= end) return {0, 0};
  return {begin, end};
}

std::string_view c_render_trim(std::string_view text) {
  const auto [b, e] = c_render_trim_bounds(text);
  return text.substr(b, e - b);
}

std::string_view c_render_trim_end(std::string_view text) {
  const auto [b, e] = c_render_trim_bounds(text);
  return text.substr(0, e);
}

bool c_render_routine_level(CAnnotationKind kind) {
  return kind == CAnnotationKind::Context || kind == CAnnotationKind::Function;
}

// Where the comment of a listing line starts: the first ";" outside quoted
// runs. A quote never closed hides the rest of the line.
std::optional<std::size_t> c_render_comment_start(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = line.find(c, i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close;
    } else if (c == ';') {
      return i;
    }
  }
  return std::nullopt;
}

std::string_view c_render_comment_text(std::string_view line, std::size_t start) {
  return c_render_trim(line.substr(start + 1));
}

// A finding handed in without the escaping of push_c_annotation still must
// not end its listing line.
std::string c_render_one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

bool c_render_system_comment(std::string_view comment) {
  static constexpr std::array<std::string_view, 6> kPrefixes = {"GEMDOS ", "BIOS ", "XBIOS ",
                                                                 "AES ",    "VDI ",  "Line-A"};
  for (const std::string_view p : kPrefixes) {
    if (comment.starts_with(p)) return true;
  }
  return comment.find("runtime startup preamble") != std::string_view::npos;
}

// Whether a listing line shows bytes rather than the instruction decoded at
// its address: its code is a data directive (dc, ds or dcb of any size),
// after an optional label ending in ":", and it has no comment. A finding
// about that instruction would describe something such a line does not say.
// An instruction that the dialect cannot spell is written as its words with
// the instruction in the comment; that line still stands for it.
bool c_render_data_line(std::string_view line) {
  if (const auto start = c_render_comment_start(line)) {
    if (!c_render_comment_text(line, *start).empty()) return false;
    line = line.substr(0, *start);
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const auto token = [&](std::size_t from) {
    while (from < line.size() && blank(line[from])) ++from;
    std::size_t to = from;
    while (to < line.size() && !blank(line[to])) ++to;
    return std::pair{from, to};
  };
  auto [from, to] = token(0);
  if (to > from && line[to - 1] == ':') std::tie(from, to) = token(to);
  std::string word;
  for (std::size_t i = from; i < to; ++i) {
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
  }
  const std::string_view w = word;
  const std::string_view stem = w.substr(0, w.find('.'));
  return stem == "dc" || stem == "ds" || stem == "dcb";
}

void c_render_place_on_line(std::string& buffer, std::vector<const CAnnotation*> list,
                            std::vector<CAnnotation>& placed) {
  if (!buffer.empty()) {
    if (const auto start = c_render_comment_start(buffer)) {
      const std::string_view comment = c_render_comment_text(buffer, *start);
      const bool repeated = std::any_of(list.begin(), list.end(), [&](const CAnnotation* f) {
        return f->kind == CAnnotationKind::Call && f->text == comment;
      });
      // The call's own finding is given back after its arguments, in order.
      if (repeated) buffer.resize(c_render_trim_end(std::string_view(buffer).substr(0, *start)).size());
    }
  }
  std::size_t width = 0;
  if (!buffer.empty()) {
    const auto start = c_render_comment_start(buffer);
    width = start ? c_render_trim_end(std::string_view(buffer).substr(0, *start)).size() : buffer.size();
  }
  const auto rank = [](const CAnnotation* f) {
    if (f->kind == CAnnotationKind::Argument) return 0;
    return f->kind == CAnnotationKind::Call ? 2 : 1;
  };
  std::stable_sort(list.begin(), list.end(),
                   [&](const CAnnotation* a, const CAnnotation* b) { return rank(a) < rank(b); });
  for (const CAnnotation* f : list) {
    const auto start = c_render_comment_start(buffer);
    if (start) {
      const std::string_view comment = c_render_comment_text(buffer, *start);
      const bool said = comment.find(f->text) != std::string_view::npos;
      const bool system_call = f->kind == CAnnotationKind::Call &&
                               f->text.find('=') == std::string::npos && c_render_system_comment(comment);
      if (said || system_call) {
        placed.push_back(*f);
        continue;
      }
    }
    if (width + f->text.size() + 3 > kCLineWidth) continue;
    if (start) {
      buffer += buffer.ends_with(" |") ? " " : " | ";
      buffer += c_render_one_line(f->text);
    } else {
      append_aligned_comment(buffer, f->text);
    }
    width += f->text.size() + 3;
    placed.push_back(*f);
  }
}

}  // namespace

void push_c_annotation(std::vector<CAnnotation>& list, std::uint32_t address, std::uint32_t function,
                       CAnnotationKind kind, Certainty certainty, std::string text,
                       std::vector<std::uint32_t> evidence) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Unit u = decode_utf8_unit(text, i);
    i += u.length;
    if (!u.value || *u.value > 0x7F) {
      safe += '?';
    } else if (*u.value == '\t') {
      safe += "\\t";
    } else if (*u.value == '\n') {
      safe += "\\n";
    } else if (*u.value == '\r') {
      safe += "\\r";
    } else if (*u.value < 0x20 || *u.value == 0x7F) {
      safe += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*u.value));
    } else {
      safe += static_cast<char>(*u.value);
    }
  }
  const auto record = [&](std::string piece, std::vector<std::uint32_t> proof) {
    CAnnotation a;
    a.address = address;
    a.function = function;
    a.kind = kind;
    a.certainty = certainty;
    a.text = std::move(piece);
    a.evidence = std::move(proof);
    list.push_back(std::move(a));
  };
  if (!c_render_routine_level(kind)) {
    record(std::move(safe), std::move(evidence));
    return;
  }
  std::string_view rest = safe;
  while (rest.size() > kCPieceBytes) {
    const std::size_t blank = rest.substr(0, kCPieceBytes).rfind(' ');
    const std::size_t cut = blank != std::string_view::npos && blank != 0 ? blank : kCPieceBytes;
    record(std::string(rest.substr(0, cut)), evidence);
    rest.remove_prefix(cut);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  if (!rest.empty()) record(std::string(rest), std::move(evidence));
}

ListingWriter annotate_listing_text(ListingWriter listing, std::span<const CAnnotation> findings) {
  return annotate_listing_with_c_view(std::move(listing), findings).first;
}

namespace {

// One change to a listing text: bytes [begin, end) become `text`. The
// changes of one rewrite are ordered and do not overlap.
struct CTextEdit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};

// Applies `edits` to `text` where it lies. The listing is the largest thing
// alive at this point and the edits touch a few of its lines: a second copy
// of it would double the peak. Each stretch between two edits moves by what
// the edits before it add or remove; the stretches that move left are moved
// first, front to back, then those that move right, back to front, so that
// none is overwritten before it has moved.
void c_apply_edits_in_place(std::string& text, const std::vector<CTextEdit>& edits) {
  if (edits.empty()) return;
  struct Stretch {
    std::size_t from = 0;
    std::size_t size = 0;
    std::ptrdiff_t shift = 0;
  };
  std::vector<Stretch> stretches;
  stretches.reserve(edits.size() + 1);
  std::ptrdiff_t shift = 0;
  std::size_t kept = 0;
  for (const CTextEdit& e : edits) {
    stretches.push_back({kept, e.begin - kept, shift});
    shift += static_cast<std::ptrdiff_t>(e.text.size()) - static_cast<std::ptrdiff_t>(e.end - e.begin);
    kept = e.end;
  }
  stretches.push_back({kept, text.size() - kept, shift});
  const std::size_t old_size = text.size();
  const std::size_t new_size = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old_size) + shift);
  if (new_size > old_size) text.resize(new_size);
  char* const base = text.data();
  const auto move = [&](const Stretch& s) {
    if (s.size != 0 && s.shift != 0) {
      std::memmove(base + static_cast<std::ptrdiff_t>(s.from) + s.shift, base + s.from, s.size);
    }
  };
  for (const Stretch& s : stretches) {
    if (s.shift < 0) move(s);
  }
  for (auto it = stretches.rbegin(); it != stretches.rend(); ++it) {
    if (it->shift > 0) move(*it);
  }
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const CTextEdit& e = edits[i];
    if (!e.text.empty()) {
      std::memcpy(base + static_cast<std::ptrdiff_t>(e.begin) + stretches[i].shift, e.text.data(), e.text.size());
    }
  }
  if (new_size < old_size) text.resize(new_size);
}

// The line of `text` that ends at `lf` (a "\n") and starts at `from`,
// without a "\r" right before its "\n".
std::string_view c_line_before_break(std::string_view text, std::size_t from, std::size_t lf) {
  std::string_view line = text.substr(from, lf - from);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::pair<ListingWriter, std::vector<CAnnotation>> annotate_listing_with_c_view(
    ListingWriter listing, std::span<const CAnnotation> findings) {
  if (findings.empty()) return {std::move(listing), {}};

  std::string& text = listing.text;
  const std::size_t line_count = count_listing_lines(text);
  const std::size_t addressed = std::min(line_count, listing.line_addresses.size());
  std::map<std::uint32_t, std::vector<const CAnnotation*>> by_address;
  std::vector<const CAnnotation*> routine_level;
  for (const CAnnotation& f : findings) {
    if (!c_render_routine_level(f.kind)) {
      by_address[f.address].push_back(&f);
      continue;
    }
    // The renderer's list of known system calls is for the report only.
    if (f.text.starts_with("Known OS calls:")) continue;
    routine_level.push_back(&f);
  }

  // The last line rendering each address a routine-level finding names,
  // found by one pass over the line addresses: the findings are few, the
  // lines are not.
  std::vector<std::uint32_t> wanted;
  wanted.reserve(routine_level.size());
  for (const CAnnotation* f : routine_level) wanted.push_back(f->address);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
  std::vector<std::size_t> last_line(wanted.size(), kNoLine);
  if (!wanted.empty()) {
    for (std::size_t i = 0; i < addressed; ++i) {
      const auto& a = listing.line_addresses[i];
      if (!a) continue;
      const auto it = std::lower_bound(wanted.begin(), wanted.end(), *a);
      if (it != wanted.end() && *it == *a) last_line[static_cast<std::size_t>(it - wanted.begin())] = i;
    }
  }
  // Where each of those lines starts in the text.
  std::vector<std::size_t> target_lines;
  for (const std::size_t line : last_line) {
    if (line != kNoLine) target_lines.push_back(line);
  }
  std::sort(target_lines.begin(), target_lines.end());
  target_lines.erase(std::unique(target_lines.begin(), target_lines.end()), target_lines.end());
  std::vector<std::size_t> target_starts(target_lines.size());
  {
    std::size_t line = 0;
    std::size_t at = 0;
    for (std::size_t t = 0; t < target_lines.size(); ++t) {
      while (line < target_lines[t]) {
        at = text.find('\n', at) + 1;  // the target line exists, so this one ends in "\n"
        ++line;
      }
      target_starts[t] = at;
    }
  }
  // Each finding goes above the run of label lines right before its line.
  std::map<std::size_t, std::vector<const CAnnotation*>> above_line;
  for (const CAnnotation* f : routine_level) {
    const auto w = std::lower_bound(wanted.begin(), wanted.end(), f->address);
    std::size_t line = last_line[static_cast<std::size_t>(w - wanted.begin())];
    if (line == kNoLine) continue;
    const auto t = std::lower_bound(target_lines.begin(), target_lines.end(), line);
    std::size_t start = target_starts[static_cast<std::size_t>(t - target_lines.begin())];
    while (line > 0) {
      const std::size_t lf = start - 1;
      const std::size_t from = lf == 0 ? 0 : text.rfind('\n', lf - 1) + 1;  // npos + 1 is 0
      const std::string_view above = c_render_trim_end(c_line_before_break(text, from, lf));
      if (above.empty() || !above.ends_with(':')) break;
      --line;
      start = from;
    }
    above_line[line].push_back(f);
  }

  // The rewrite as edits of the text: comment lines inserted above lines,
  // lines given their findings, "\r" dropped before "\n", a last "\n" added.
  std::vector<CTextEdit> edits;
  std::vector<std::pair<std::size_t, std::size_t>> inserted_lines;  // (before line, count)
  std::vector<CAnnotation> placed;
  std::string buffer;
  std::size_t from = 0;
  for (std::size_t i = 0; i < line_count; ++i) {
    const std::size_t found = text.find('\n', from);
    const bool has_break = found != std::string::npos;
    const std::size_t lf = has_break ? found : text.size();
    const std::string_view line =
        has_break ? c_line_before_break(text, from, lf) : std::string_view(text).substr(from);
    if (const auto it = above_line.find(i); it != above_line.end()) {
      CTextEdit insert{from, from, {}};
      for (const CAnnotation* f : it->second) {
        insert.text += fmt::format("; {}\n", c_render_one_line(f->text));
        placed.push_back(*f);
      }
      inserted_lines.emplace_back(i, it->second.size());
      edits.push_back(std::move(insert));
      above_line.erase(it);
    }
    bool rewritten = false;
    if (i < listing.line_addresses.size()) {
      if (const auto& a = listing.line_addresses[i]) {
        // A data line keeps the address's findings waiting for a line that
        // shows the instruction; with none they are dropped below.
        if (const auto it = by_address.find(*a); it != by_address.end() && !c_render_data_line(line)) {
          buffer.assign(line);
          c_render_place_on_line(buffer, std::move(it->second), placed);
          by_address.erase(it);
          if (buffer != line) {
            edits.push_back({from, lf, buffer});
            rewritten = true;
          }
        }
      }
    }
    if (!rewritten && line.size() != lf - from) edits.push_back({from + line.size(), lf, {}});
    if (!has_break) edits.push_back({text.size(), text.size(), "\n"});
    from = lf + 1;
  }
  c_apply_edits_in_place(text, edits);

  // Every line of the result has its entry; an inserted line has none.
  std::vector<std::optional<std::uint32_t>>& entries = listing.line_addresses;
  if (!listing.track_addresses) {
    entries = {};
  } else {
    std::size_t added = 0;
    for (const auto& [before, count] : inserted_lines) added += count;
    entries.resize(line_count, std::nullopt);
    entries.resize(line_count + added, std::nullopt);
    std::size_t to = entries.size();
    std::size_t next = line_count;
    for (auto it = inserted_lines.rbegin(); it != inserted_lines.rend(); ++it) {
      const std::size_t before = it->first;
      const std::size_t moved = next - before;
      to -= moved;
      std::move_backward(entries.begin() + static_cast<std::ptrdiff_t>(before),
                         entries.begin() + static_cast<std::ptrdiff_t>(next),
                         entries.begin() + static_cast<std::ptrdiff_t>(to + moved));
      to -= it->second;
      std::fill_n(entries.begin() + static_cast<std::ptrdiff_t>(to), it->second, std::nullopt);
      next = before;
    }
  }
  listing.pending_address.reset();
  std::stable_sort(placed.begin(), placed.end(), [](const CAnnotation& a, const CAnnotation& b) {
    return a.address != b.address ? a.address < b.address : a.function < b.function;
  });
  return {std::move(listing), std::move(placed)};
}

}  // namespace zuviz
