#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/comment_column.hpp"
#include "core/listing_readback.hpp"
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

std::pair<ListingWriter, std::vector<CAnnotation>> annotate_listing_with_c_view(
    ListingWriter listing, std::span<const CAnnotation> findings) {
  if (findings.empty()) return {std::move(listing), {}};

  // The listing's lines are read in order, as `collect_lines` cuts them,
  // without a table of them: a large listing has millions.
  const std::string_view text = listing.text;
  const auto next_line = [text](std::size_t& at, std::string_view& line) {
    if (at >= text.size()) return false;
    const std::size_t lf = text.find('\n', at);
    line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = lf == std::string_view::npos ? text.size() : lf + 1;
    return true;
  };
  const auto placed_above = [](const CAnnotation& f) {
    // The renderer's list of known system calls is for the report only.
    return c_render_routine_level(f.kind) && !f.text.starts_with("Known OS calls:");
  };
  // A routine-level finding goes above the last line of its address, and
  // above the label lines right over that line. Only the addresses such
  // findings name are kept, each with the first of those label lines.
  std::vector<std::uint32_t> wanted;
  for (const CAnnotation& f : findings) {
    if (placed_above(f)) wanted.push_back(f.address);
  }
  std::ranges::sort(wanted);
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<std::optional<std::size_t>> line_above(wanted.size());
  if (!wanted.empty()) {
    std::size_t at = 0;
    std::string_view line;
    std::size_t first_label = 0;  // of the run of label lines ending above line i
    bool label_above = false;
    for (std::size_t i = 0; i < listing.line_addresses.size() && next_line(at, line); ++i) {
      if (!label_above) first_label = i;
      if (const auto& a = listing.line_addresses[i]; a && *a >= wanted.front() && *a <= wanted.back()) {
        const auto it = std::ranges::lower_bound(wanted, *a);
        if (it != wanted.end() && *it == *a) line_above[static_cast<std::size_t>(it - wanted.begin())] = first_label;
      }
      const std::string_view trimmed = c_render_trim_end(line);
      label_above = !trimmed.empty() && trimmed.ends_with(':');
    }
  }
  std::map<std::uint32_t, std::vector<const CAnnotation*>> by_address;
  std::map<std::size_t, std::vector<const CAnnotation*>> above_line;
  std::size_t finding_bytes = 0;
  for (const CAnnotation& f : findings) {
    finding_bytes += f.text.size() + 128;  // with the padding to the comment column
    if (!c_render_routine_level(f.kind)) {
      by_address[f.address].push_back(&f);
      continue;
    }
    if (!placed_above(f)) continue;
    const auto& line = line_above[static_cast<std::size_t>(std::ranges::lower_bound(wanted, f.address) -
                                                           wanted.begin())];
    if (line) above_line[*line].push_back(&f);
  }

  ListingWriter out;
  out.track_addresses = listing.track_addresses;
  // Made at its size once: growing by doubling would hold up to twice the
  // listing beside the one read.
  out.text.reserve(text.size() + finding_bytes + 1);
  if (out.track_addresses) {
    out.line_addresses.reserve(static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1 + findings.size());
  }
  std::vector<CAnnotation> placed;
  std::string buffer;
  std::size_t at = 0;
  std::string_view line;
  for (std::size_t i = 0; next_line(at, line); ++i) {
    if (const auto it = above_line.find(i); it != above_line.end()) {
      for (const CAnnotation* f : it->second) {
        push_listing_str(out, fmt::format("; {}\n", c_render_one_line(f->text)));
        placed.push_back(*f);
      }
      above_line.erase(it);
    }
    buffer.assign(line);
    if (i < listing.line_addresses.size()) {
      if (const auto& a = listing.line_addresses[i]) {
        // A data line keeps the address's findings waiting for a line that
        // shows the instruction; with none they are dropped below.
        if (const auto it = by_address.find(*a); it != by_address.end() && !c_render_data_line(buffer)) {
          c_render_place_on_line(buffer, std::move(it->second), placed);
          by_address.erase(it);
        }
        if (out.track_addresses) out.pending_address = *a;
      }
    }
    buffer += '\n';
    push_listing_str(out, buffer);
  }
  out.pending_address.reset();
  std::stable_sort(placed.begin(), placed.end(), [](const CAnnotation& a, const CAnnotation& b) {
    return a.address != b.address ? a.address < b.address : a.function < b.function;
  });
  return {std::move(out), std::move(placed)};
}

}  // namespace zuviz
