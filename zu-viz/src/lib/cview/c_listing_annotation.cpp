#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/comment_column.hpp"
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
// its address: its writer wrote it as a data statement (dc, ds or dcb of
// any size, however the dialect spells them), and it has no comment. A
// finding about that instruction would describe something such a line does
// not say. An instruction that the dialect cannot spell is written as its
// words with the instruction in the comment; that line still stands for it.
bool c_render_data_line(ListingLineKind kind, std::string_view line) {
  if (kind != ListingLineKind::Data) return false;
  const auto start = c_render_comment_start(line);
  return !start || c_render_comment_text(line, *start).empty();
}

// The lines a routine's findings move up over: its label lines and the
// notes naming its source lines.
bool heads_routine(ListingLineKind kind) {
  return kind == ListingLineKind::Label || kind == ListingLineKind::SourceNote;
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
  const std::string_view text = listing.text;
  const auto& addresses = listing.line_addresses;
  const auto& starts = listing.line_starts;
  const auto& kinds = listing.line_kinds;

  // The findings of one address keep the order they were handed in; a
  // listing has far more lines than findings, so the lines are looked up in
  // the findings, never the other way round.
  std::vector<const CAnnotation*> line_findings;
  std::vector<const CAnnotation*> routine_findings;
  for (const CAnnotation& f : findings) {
    if (!c_render_routine_level(f.kind)) {
      line_findings.push_back(&f);
    } else if (!f.text.starts_with("Known OS calls:")) {  // for the report only
      routine_findings.push_back(&f);
    }
  }
  const auto by_address = [](const CAnnotation* a, const CAnnotation* b) { return a->address < b->address; };
  std::stable_sort(line_findings.begin(), line_findings.end(), by_address);
  std::vector<std::uint32_t> routine_addresses;
  for (const CAnnotation* f : routine_findings) routine_addresses.push_back(f->address);
  std::sort(routine_addresses.begin(), routine_addresses.end());
  routine_addresses.erase(std::unique(routine_addresses.begin(), routine_addresses.end()), routine_addresses.end());

  // A routine's findings go above the last line carrying its address.
  constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
  std::vector<std::size_t> last_line(routine_addresses.size(), kNoLine);
  const std::size_t line_count = starts.size();
  const std::size_t addressed = std::min(line_count, addresses.size());
  if (!routine_addresses.empty()) {
    for (std::size_t i = 0; i < addressed; ++i) {
      const auto& a = addresses[i];
      if (!a || *a < routine_addresses.front() || *a > routine_addresses.back()) continue;
      const auto it = std::lower_bound(routine_addresses.begin(), routine_addresses.end(), *a);
      if (it != routine_addresses.end() && *it == *a) last_line[static_cast<std::size_t>(it - routine_addresses.begin())] = i;
    }
  }
  // Moved up over the routine's head right above it (its label lines and
  // the notes of its source lines), so that the findings introduce the
  // routine rather than split it from its name.
  const auto line_above = [&](std::size_t line) {
    while (line > 0 && line - 1 < kinds.size() && heads_routine(kinds[line - 1])) --line;
    return line;
  };
  std::vector<std::pair<std::size_t, const CAnnotation*>> above_line;
  for (const CAnnotation* f : routine_findings) {
    const auto it = std::lower_bound(routine_addresses.begin(), routine_addresses.end(), f->address);
    const std::size_t line = last_line[static_cast<std::size_t>(it - routine_addresses.begin())];
    if (line == kNoLine) continue;
    above_line.emplace_back(line_above(line), f);
  }
  std::stable_sort(above_line.begin(), above_line.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  // Only the lines a finding touches are rebuilt; the listing is edited
  // where it lies, because a second copy of it would be the peak of the run.
  struct LineEdit {
    std::size_t begin = 0;  // the line's bytes in the text, its "\n" included
    std::size_t end = 0;
    std::size_t line = 0;
    std::size_t lines_above = 0;  // comment lines inserted in front of it
    std::string text;
  };
  std::vector<LineEdit> edits;
  std::vector<char> line_taken(line_findings.size(), 0);
  std::vector<CAnnotation> placed;
  std::string buffer;
  std::size_t next_above = 0;
  // The lines come mostly in address order: the search for a line's
  // findings goes on from the last line's place, and starts afresh only
  // when an address goes back.
  std::size_t cursor = 0;
  std::uint32_t cursor_address = 0;
  for (std::size_t i = 0; i < line_count; ++i) {
    const std::size_t offset = std::min(starts[i], text.size());
    const std::size_t next = i + 1 < line_count ? std::clamp(starts[i + 1], offset, text.size()) : text.size();
    const bool line_feed = next > offset && text[next - 1] == '\n';
    std::string_view line = text.substr(offset, next - offset - (line_feed ? 1 : 0));
    const bool carriage_return = line_feed && line.ends_with('\r');
    if (carriage_return) line.remove_suffix(1);
    const std::optional<std::uint32_t> address = i < addresses.size() ? addresses[i] : std::nullopt;

    const bool has_above = next_above < above_line.size() && above_line[next_above].first == i;
    std::size_t group = line_findings.size();
    std::size_t group_end = group;
    if (address && !line_findings.empty() && *address >= line_findings.front()->address &&
        *address <= line_findings.back()->address) {
      const auto below = [](const CAnnotation* f, std::uint32_t a) { return f->address < a; };
      std::size_t from = *address < cursor_address ? 0 : cursor;
      // A few steps on, or a search over the rest: a far jump costs no more
      // than a search.
      for (int step = 0; step < 4 && from < line_findings.size() && line_findings[from]->address < *address; ++step) {
        ++from;
      }
      if (from < line_findings.size() && line_findings[from]->address < *address) {
        from = static_cast<std::size_t>(
            std::lower_bound(line_findings.begin() + static_cast<std::ptrdiff_t>(from), line_findings.end(), *address,
                             below) -
            line_findings.begin());
      }
      cursor = from;
      cursor_address = *address;
      const auto lo = line_findings.begin() + static_cast<std::ptrdiff_t>(cursor);
      if (lo != line_findings.end() && (*lo)->address == *address &&
          !line_taken[static_cast<std::size_t>(lo - line_findings.begin())]) {
        group = static_cast<std::size_t>(lo - line_findings.begin());
        group_end = group;
        while (group_end < line_findings.size() && line_findings[group_end]->address == *address) ++group_end;
      }
    }
    // A data line keeps the address's findings waiting for a line that shows
    // the instruction; with none they are dropped.
    const ListingLineKind kind = i < kinds.size() ? kinds[i] : ListingLineKind::Other;
    const bool place = group != group_end && !c_render_data_line(kind, line);
    if (has_above || place || carriage_return || !line_feed) {
      LineEdit edit{.begin = offset, .end = next, .line = i, .lines_above = 0, .text = {}};
      for (; next_above < above_line.size() && above_line[next_above].first == i; ++next_above) {
        const CAnnotation* f = above_line[next_above].second;
        edit.text += fmt::format("; {}\n", c_render_one_line(f->text));
        ++edit.lines_above;
        placed.push_back(*f);
      }
      buffer.assign(line);
      if (place) {
        std::fill(line_taken.begin() + static_cast<std::ptrdiff_t>(group),
                  line_taken.begin() + static_cast<std::ptrdiff_t>(group_end), 1);
        c_render_place_on_line(
            buffer,
            std::vector<const CAnnotation*>(line_findings.begin() + static_cast<std::ptrdiff_t>(group),
                                            line_findings.begin() + static_cast<std::ptrdiff_t>(group_end)),
            placed);
      }
      edit.text += buffer;
      edit.text += '\n';
      edits.push_back(std::move(edit));
    }
  }

  ListingWriter out;
  out.track_addresses = listing.track_addresses;
  std::size_t grown = text.size();
  bool shrinks = false;
  std::size_t inserted_lines = 0;
  for (const LineEdit& e : edits) {
    grown += e.text.size();
    grown -= e.end - e.begin;
    shrinks = shrinks || e.text.size() < e.end - e.begin;
    inserted_lines += e.lines_above;
  }
  if (out.track_addresses) {
    // Where each line of the new text starts, from the edits, so that the
    // steps after this one find the lines as the writer knows them: a line
    // moves by what the edits before it grew, and an edited line starts
    // after the comment lines put above it.
    // The lines between two edits move as one run.
    out.line_starts.reserve(line_count + inserted_lines);
    out.line_kinds.reserve(line_count + inserted_lines);
    std::ptrdiff_t by = 0;
    std::size_t i = 0;
    const auto moved_start = [&](std::size_t line) {
      return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(std::min(starts[line], text.size())) + by);
    };
    const auto copy_run = [&](std::size_t end) {
      for (std::size_t line = i; line < end; ++line) out.line_starts.push_back(moved_start(line));
      const std::size_t known = std::clamp(kinds.size(), i, end);
      out.line_kinds.insert(out.line_kinds.end(), kinds.begin() + static_cast<std::ptrdiff_t>(i),
                            kinds.begin() + static_cast<std::ptrdiff_t>(known));
      out.line_kinds.insert(out.line_kinds.end(), end - known, ListingLineKind::Other);
      i = end;
    };
    for (const LineEdit& e : edits) {
      copy_run(e.line);
      std::size_t at = moved_start(i);
      std::size_t from = 0;
      for (std::size_t n = 0; n < e.lines_above; ++n) {
        out.line_starts.push_back(at + from);
        out.line_kinds.push_back(ListingLineKind::Other);
        from = e.text.find('\n', from) + 1;
      }
      at += from;
      by += static_cast<std::ptrdiff_t>(e.text.size()) - static_cast<std::ptrdiff_t>(e.end - e.begin);
      out.line_starts.push_back(at);
      out.line_kinds.push_back(i < kinds.size() ? kinds[i] : ListingLineKind::Other);
      ++i;
    }
    copy_run(line_count);
  }
  if (!shrinks) {
    // From the back, each run of untouched text moves once to its place.
    std::string& t = listing.text;
    std::size_t old_end = t.size();
    t.resize(grown);
    std::size_t new_end = grown;
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
      const std::size_t run = old_end - e->end;
      new_end -= run;
      if (new_end != e->end && run != 0) std::memmove(t.data() + new_end, t.data() + e->end, run);
      new_end -= e->text.size();
      std::memcpy(t.data() + new_end, e->text.data(), e->text.size());
      old_end = e->begin;
    }
    out.text = std::move(t);
  } else {
    // A line can come back shorter (a call comment given back after its
    // arguments no longer fits): the rare case copies the text once.
    out.text.reserve(grown);
    std::size_t copied_to = 0;
    for (const LineEdit& e : edits) {
      out.text.append(text.substr(copied_to, e.begin - copied_to));
      out.text += e.text;
      copied_to = e.end;
    }
    out.text.append(text.substr(copied_to));
  }
  if (out.track_addresses) {
    auto& lines = listing.line_addresses;
    lines.resize(line_count);
    std::size_t old_end = lines.size();
    lines.resize(line_count + inserted_lines);
    std::size_t new_end = lines.size();
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
      if (e->lines_above == 0) continue;
      const std::size_t run = old_end - e->line;
      new_end -= run;
      std::move_backward(lines.begin() + static_cast<std::ptrdiff_t>(e->line),
                         lines.begin() + static_cast<std::ptrdiff_t>(old_end),
                         lines.begin() + static_cast<std::ptrdiff_t>(new_end + run));
      new_end -= e->lines_above;
      std::fill(lines.begin() + static_cast<std::ptrdiff_t>(new_end),
                lines.begin() + static_cast<std::ptrdiff_t>(new_end + e->lines_above), std::nullopt);
      old_end = e->line;
    }
    out.line_addresses = std::move(lines);
  }
  std::stable_sort(placed.begin(), placed.end(), [](const CAnnotation& a, const CAnnotation& b) {
    return a.address != b.address ? a.address < b.address : a.function < b.function;
  });
  return {std::move(out), std::move(placed)};
}

}  // namespace zuviz
