#include "render/comment_align.hpp"

#include <algorithm>
#include <cstdint>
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

// A run of comment lines is aligned to one column: the widest statement of
// the run plus two, at most 64, but never left of a comment that already
// stands at or inside column 64. The listing is read twice, once to plan and
// once to write, so that the listing (the run's largest buffer) is never
// copied into a doubled one while the unaligned text is still alive. A line
// without a ";" is no comment line, so the plan looks only at the lines that
// hold one, found by a search of the whole text, and keeps where each run
// starts and its column (at most 64: one byte), which is all the plan holds
// at the run's peak; the writing copies the stretches between runs whole and
// parses only the runs' lines again, which also tells it where a run ends.
struct AlignPlan {
  std::vector<std::size_t> run_starts;  // in order
  std::vector<std::uint8_t> columns;    // one per run
  std::size_t size = 0;                 // of the aligned text
};

AlignPlan plan_alignment(std::string_view listing) {
  AlignPlan plan;
  plan.size = listing.size();
  std::vector<std::size_t> widths;  // of the statements of the run being read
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
    std::size_t aligned = 0;  // the run's bytes once aligned
    widths.clear();
    while (cl) {
      widest = std::max(widest, cl->code_width);
      if (cl->comment_column <= kMaxAlignColumn) kept_column = std::max(kept_column, cl->comment_column);
      aligned += cl->code.size() + cl->comment.size() + (line.ends_with('\n') ? 1 : 0);
      widths.push_back(cl->code_width);
      at += line.size();
      if (at >= listing.size()) break;
      line = line_at(listing, at);
      cl = parse_comment_line(line);
    }
    const std::size_t column = std::max(std::min(widest + 2, kMaxAlignColumn), kept_column);
    for (const std::size_t width : widths) aligned += column > width ? column - width : 2;
    plan.size = plan.size - (at - begin) + aligned;
    plan.run_starts.push_back(begin);
    plan.columns.push_back(static_cast<std::uint8_t>(column));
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
    while (p < listing.size()) {
      const std::string_view line = line_at(listing, p);
      const auto c = parse_comment_line(line);
      if (!c) break;
      p += line.size();
      out.append(c->code);
      out.append(column > c->code_width ? column - c->code_width : 2, ' ');
      out.append(c->comment);
      if (line.ends_with('\n')) out.push_back('\n');
    }
    done = p;
  }
  out.append(listing.substr(done));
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
