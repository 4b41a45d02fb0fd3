#include "render/comment_align.hpp"

#include <algorithm>
#include <utility>
#include <vector>
#include "vq/base/text.hpp"

namespace zuviz {

namespace {

constexpr std::size_t kMaxAlignColumn = 64;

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

// Steps over the lines of a listing; each line keeps its "\n".
struct LineCursor {
  std::string_view listing;
  std::size_t pos = 0;

  bool done() const { return pos >= listing.size(); }
  std::string_view peek() const {
    const std::size_t nl = listing.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? listing.size() : nl + 1;
    return listing.substr(pos, end - pos);
  }
  void skip(std::string_view line) { pos += line.size(); }
};

// A run of comment lines is aligned to one column: the widest statement of
// the run plus two, at most 64, but never left of a comment that already
// stands at or inside column 64. The listing is read twice, once to plan and
// once to write, so that the listing (the run's largest buffer) is never
// copied into a doubled one while the unaligned text is still alive. The
// plan keeps a bit per line and a column per run, so the second reading
// parses only the lines that carry a comment.
struct AlignPlan {
  std::vector<bool> comment_lines;
  std::vector<std::size_t> columns;  // one per run, in order
  std::size_t size = 0;              // of the aligned text
};

AlignPlan plan_alignment(std::string_view listing) {
  AlignPlan plan;
  LineCursor cursor{listing};
  std::vector<CommentLine> run;
  while (!cursor.done()) {
    std::string_view line = cursor.peek();
    std::optional<CommentLine> cl = parse_comment_line(line);
    if (!cl) {
      plan.comment_lines.push_back(false);
      plan.size += line.size();
      cursor.skip(line);
      continue;
    }
    run.clear();
    std::size_t widest = 0;
    std::size_t kept_column = 0;
    std::size_t line_ends = 0;
    while (cl) {
      widest = std::max(widest, cl->code_width);
      if (cl->comment_column <= kMaxAlignColumn) kept_column = std::max(kept_column, cl->comment_column);
      if (line.ends_with('\n')) ++line_ends;
      run.push_back(*cl);
      plan.comment_lines.push_back(true);
      cursor.skip(line);
      if (cursor.done()) break;
      line = cursor.peek();
      cl = parse_comment_line(line);
    }
    const std::size_t column = std::max(std::min(widest + 2, kMaxAlignColumn), kept_column);
    plan.columns.push_back(column);
    plan.size += line_ends;
    for (const CommentLine& c : run) {
      plan.size += c.code.size() + (column > c.code_width ? column - c.code_width : 2) + c.comment.size();
    }
    // The line that ended the run, when there is one, has no comment.
    if (!cursor.done()) {
      plan.comment_lines.push_back(false);
      plan.size += line.size();
      cursor.skip(line);
    }
  }
  return plan;
}

void write_aligned(std::string_view listing, const AlignPlan& plan, std::string& out) {
  LineCursor cursor{listing};
  std::size_t column = 0;
  std::size_t next_run = 0;
  for (std::size_t i = 0; !cursor.done(); ++i) {
    const std::string_view line = cursor.peek();
    cursor.skip(line);
    if (!plan.comment_lines[i]) {
      out.append(line);
      continue;
    }
    // A run is a stretch of comment lines between lines without one.
    if (i == 0 || !plan.comment_lines[i - 1]) column = plan.columns[next_run++];
    const CommentLine c = *parse_comment_line(line);
    out.append(c.code);
    out.append(column > c.code_width ? column - c.code_width : 2, ' ');
    out.append(c.comment);
    if (line.ends_with('\n')) out.push_back('\n');
  }
}

}  // namespace

std::string align_listing_comments(std::string_view listing) {
  const AlignPlan plan = plan_alignment(listing);
  std::string out;
  out.reserve(plan.size);
  write_aligned(listing, plan, out);
  return out;
}

}  // namespace zuviz
