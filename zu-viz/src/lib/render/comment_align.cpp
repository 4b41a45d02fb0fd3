#include "render/comment_align.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>
#include "vq/base/text.hpp"

namespace zuviz {

namespace {

constexpr std::size_t kMaxAlignColumn = 64;
static_assert(kMaxAlignColumn <= 0xFF, "a run's column is kept in one byte");

std::size_t count_scalars(std::string_view s) { return vq::utf8_char_count(s); }

constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<CommentLine> parse_comment_line(std::string_view line) {
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.starts_with("    ")) return std::nullopt;
  // Most statement lines have no comment: one look for a ";" settles them.
  if (line.find(';', 4) == std::string_view::npos) return std::nullopt;
  if (line.find('\t') != std::string_view::npos) return std::nullopt;
  const std::size_t first = line.find_first_not_of(' ');
  if (first != std::string_view::npos && line[first] == '.') return std::nullopt;

  // The line starts with four spaces, so the scan from index 2 starts outside
  // quotes and every ";" it meets has two characters before it.
  bool in_quotes = false;
  std::size_t semi = std::string_view::npos;
  for (std::size_t i = 2; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (c == ';' && !in_quotes && line[i - 1] == ' ' && line[i - 2] == ' ') {
      semi = i;
      break;
    }
  }
  if (semi == std::string_view::npos) return std::nullopt;

  std::string_view code = line.substr(0, semi);
  while (!code.empty() && is_blank(code.back())) code.remove_suffix(1);
  if (code.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) return std::nullopt;

  CommentLine out;
  out.code = code;
  out.comment = line.substr(semi);
  out.code_width = count_scalars(code);
  // What lies between the statement and the ";" is blanks, one scalar each.
  out.comment_column = out.code_width + (semi - code.size());
  return out;
}

std::vector<std::pair<std::string_view, std::optional<CommentLine>>> collect_comment_lines(
    std::string_view listing) {
  std::vector<std::pair<std::string_view, std::optional<CommentLine>>> lines;
  lines.reserve(static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')) + 1);
  std::size_t pos = 0;
  while (pos < listing.size()) {
    const std::size_t nl = listing.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? listing.size() : nl + 1;
    const std::string_view line = listing.substr(pos, end - pos);
    lines.emplace_back(line, parse_comment_line(line));
    pos = end;
  }
  return lines;
}

namespace {

// The line of `listing` that starts at `pos`, with its "\n".
std::string_view line_at(std::string_view listing, std::size_t pos) {
  const std::size_t nl = listing.find('\n', pos);
  const std::size_t end = nl == std::string_view::npos ? listing.size() : nl + 1;
  return listing.substr(pos, end - pos);
}

// Where a line's statement ends and its comment starts, and how many spaces
// the aligned line puts between them.
struct CommentGap {
  std::size_t code_end = 0;  // offsets into the text the line was parsed from
  std::size_t semi = 0;
  std::size_t pad = 0;
};

std::size_t aligned_pad(std::size_t column, std::size_t code_width) {
  return column > code_width ? column - code_width : 2;
}

CommentGap gap_of(std::string_view text, const CommentLine& line, std::size_t column) {
  const auto code_end = static_cast<std::size_t>(line.code.data() - text.data()) + line.code.size();
  const auto semi = static_cast<std::size_t>(line.comment.data() - text.data());
  return {code_end, semi, aligned_pad(column, line.code_width)};
}

// The blanks between a line's statement and its ";".
std::string_view gap_blanks(std::string_view text, const CommentLine& line) {
  const char* const code_end = line.code.data() + line.code.size();
  return text.substr(static_cast<std::size_t>(code_end - text.data()),
                     static_cast<std::size_t>(line.comment.data() - code_end));
}

// A run of comment lines is aligned to one column: the widest statement of
// the run plus two, at most 64, but never left of a comment that already
// stands at or inside column 64. A line without a ";" is no comment line, so
// the plan looks only at the lines that hold one, found by a search of the
// whole text. It keeps only the runs whose alignment changes a byte (where
// the walk wrote its comments on their column already, none), each as its
// extent and its column (at most 64: one byte), which is all the plan holds
// at the run's peak; the writing copies everything else whole and parses
// only the kept runs' lines again.
struct AlignPlan {
  std::vector<std::size_t> run_starts;  // in order
  std::vector<std::size_t> run_ends;    // where the run's last line ends
  std::vector<std::uint8_t> columns;    // one per run
  std::size_t size = 0;                 // of the aligned text
  // Of the text with every gap that alignment widens widened and no other
  // changed: the largest the text is while it is aligned in place.
  std::size_t widened_size = 0;
};

// What the plan keeps of a line while it reads the line's run: its width
// and the blanks before its ";", each capped where the cap changes no
// verdict (a column is at most 64, and so is a pad).
struct LineGap {
  std::uint8_t width = 0;
  std::uint8_t gap = 0;
  bool spaces = true;  // the gap is spaces only
};
constexpr std::size_t kGapCap = 0xFF;
static_assert(kMaxAlignColumn < kGapCap, "a capped gap is wider than any pad");

AlignPlan plan_alignment(std::string_view listing) {
  AlignPlan plan;
  plan.size = listing.size();
  plan.widened_size = listing.size();
  std::vector<LineGap> gaps;  // of the lines of the run being read
  std::size_t pos = 0;
  while (pos < listing.size()) {
    const std::size_t semi = listing.find(';', pos);
    if (semi == std::string_view::npos) break;
    const auto lf = listing.rfind('\n', semi);
    std::size_t at = lf == std::string_view::npos || lf < pos ? pos : lf + 1;
    std::string_view line = line_at(listing, at);
    std::optional<CommentLine> cl = parse_comment_line(line);
    if (!cl) {
      pos = at + line.size();
      continue;
    }
    const std::size_t begin = at;
    std::size_t widest = 0;
    std::size_t kept_column = 0;
    std::size_t gap_bytes = 0;
    gaps.clear();
    while (cl) {
      widest = std::max(widest, cl->code_width);
      if (cl->comment_column <= kMaxAlignColumn) kept_column = std::max(kept_column, cl->comment_column);
      const std::string_view blanks = gap_blanks(listing, *cl);
      gap_bytes += blanks.size();
      gaps.push_back({static_cast<std::uint8_t>(std::min(cl->code_width, kGapCap)),
                      static_cast<std::uint8_t>(std::min(blanks.size(), kGapCap)),
                      blanks.find_first_not_of(' ') == std::string_view::npos});
      at += line.size();
      if (at >= listing.size()) break;
      line = line_at(listing, at);
      cl = parse_comment_line(line);
    }
    const std::size_t column = std::max(std::min(widest + 2, kMaxAlignColumn), kept_column);
    std::size_t pads = 0;
    std::size_t widened = 0;
    bool changed = false;
    for (const LineGap& g : gaps) {
      const std::size_t pad = aligned_pad(column, g.width);
      pads += pad;
      changed = changed || pad != g.gap || !g.spaces;
      if (pad > g.gap) widened += pad - g.gap;
    }
    if (changed) {
      plan.size = plan.size - gap_bytes + pads;
      plan.widened_size += widened;
      plan.run_starts.push_back(begin);
      plan.run_ends.push_back(at);
      plan.columns.push_back(static_cast<std::uint8_t>(column));
    }
    // The line that ended the run, when there is one, has no comment.
    pos = at < listing.size() ? at + line.size() : at;
  }
  return plan;
}

void write_aligned(std::string_view listing, const AlignPlan& plan, std::string& out) {
  std::size_t done = 0;
  for (std::size_t r = 0; r < plan.run_starts.size(); ++r) {
    const std::size_t column = plan.columns[r];
    std::size_t p = plan.run_starts[r];
    out.append(listing.substr(done, p - done));
    while (p < plan.run_ends[r]) {
      const std::string_view line = line_at(listing, p);
      const auto c = parse_comment_line(line);
      p += line.size();
      out.append(c->code);
      out.append(aligned_pad(column, c->code_width), ' ');
      out.append(c->comment);
      if (line.ends_with('\n')) out.push_back('\n');
    }
    done = p;
  }
  out.append(listing.substr(done));
}

// The first of the two passes of the alignment in place, from the end of the
// text to its start: every gap that alignment widens is widened, and
// everything after it moves right by what the gaps before it grow. What the
// pass writes lies at or after what it has read, so the lines before the one
// at hand are still as they were when the pass reaches them. The runs'
// extents become those of the widened text.
void widen_gaps(std::string& text, std::size_t original_size, AlignPlan& plan) {
  char* const buf = text.data();
  const std::string_view source(buf, original_size);
  std::size_t shift = plan.widened_size - original_size;  // of everything from `end` on
  std::size_t end = original_size;                        // what has not moved ends here
  for (std::size_t r = plan.run_starts.size(); r-- > 0 && shift != 0;) {
    const std::size_t column = plan.columns[r];
    const std::size_t run_start = plan.run_starts[r];
    std::size_t line_end = plan.run_ends[r];
    plan.run_ends[r] += shift;
    while (line_end > run_start) {
      // The search starts before the line's last byte, its own "\n" (a
      // comment line is far longer than two bytes).
      const std::size_t lf = source.rfind('\n', line_end - 2);
      const std::size_t line_start = lf == std::string_view::npos || lf < run_start ? run_start : lf + 1;
      const auto cl = parse_comment_line(source.substr(line_start, line_end - line_start));
      const CommentGap g = gap_of(source, *cl, column);
      if (g.pad > g.semi - g.code_end) {
        std::memmove(buf + g.semi + shift, buf + g.semi, end - g.semi);
        shift -= g.pad - (g.semi - g.code_end);
        std::memset(buf + g.code_end + shift, ' ', g.pad);
        end = g.code_end;
      }
      line_end = line_start;
    }
    plan.run_starts[r] += shift;
  }
  if (shift != 0) std::memmove(buf + shift, buf, end);
}

// The second pass, from the start of the widened text to its end: every gap
// becomes its pad of spaces, none wider than it is now, and everything after
// it moves left by what the gaps before it shrink. What the pass writes lies
// at or before what it reads, so what is ahead is as the first pass left it.
std::size_t narrow_gaps(std::string& text, const AlignPlan& plan) {
  char* const buf = text.data();
  const std::string_view widened(buf, text.size());
  std::size_t shift = 0;  // leftwards, of everything from `from` on
  std::size_t from = 0;   // what has not moved starts here
  for (std::size_t r = 0; r < plan.run_starts.size(); ++r) {
    const std::size_t column = plan.columns[r];
    for (std::size_t p = plan.run_starts[r]; p < plan.run_ends[r];) {
      const std::string_view line = line_at(widened, p);
      const auto cl = parse_comment_line(line);
      const CommentGap g = gap_of(widened, *cl, column);
      p += line.size();
      if (shift != 0) std::memmove(buf + from - shift, buf + from, g.code_end - from);
      std::memset(buf + g.code_end - shift, ' ', g.pad);
      shift += (g.semi - g.code_end) - g.pad;
      from = g.semi;
    }
  }
  if (shift != 0) std::memmove(buf + from - shift, buf + from, text.size() - from);
  return text.size() - shift;
}

}  // namespace

std::string align_listing_comments(std::string_view listing) {
  const AlignPlan plan = plan_alignment(listing);
  std::string out;
  out.reserve(plan.size);
  write_aligned(listing, plan, out);
  return out;
}

void align_listing_comments_in_place(std::string& listing) {
  AlignPlan plan = plan_alignment(listing);
  if (plan.run_starts.empty()) return;
  // The plan's and this growth are all the allocations, and both come
  // before a byte changes: should one fail, the listing is as it was.
  const std::size_t size = listing.size();
  listing.reserve(plan.widened_size);
  listing.resize(plan.widened_size);
  widen_gaps(listing, size, plan);
  listing.resize(narrow_gaps(listing, plan));
}

}  // namespace zuviz
