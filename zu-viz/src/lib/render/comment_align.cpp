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

// A run of comment lines is read once: its lines are kept, parsed, while
// its column is found, and written from there. No per-line record of the
// whole listing is kept. The sink takes what is written: once to count the
// output, once to write it into a buffer of that size, so that the listing
// (the run's largest buffer) is never copied into a doubled one while the
// unaligned text is still alive.
template <typename Sink>
void write_aligned(std::string_view listing, Sink& out) {
  LineCursor cursor{listing};
  std::vector<std::pair<std::string_view, CommentLine>> run;
  while (!cursor.done()) {
    std::string_view line = cursor.peek();
    std::optional<CommentLine> cl = parse_comment_line(line);
    if (!cl) {
      out.append(line);
      cursor.skip(line);
      continue;
    }
    run.clear();
    std::size_t widest = 0;
    std::size_t kept_column = 0;
    while (cl) {
      widest = std::max(widest, cl->code_width);
      if (cl->comment_column <= kMaxAlignColumn) kept_column = std::max(kept_column, cl->comment_column);
      run.emplace_back(line, *cl);
      cursor.skip(line);
      if (cursor.done()) break;
      line = cursor.peek();
      cl = parse_comment_line(line);
    }
    const std::size_t column = std::max(std::min(widest + 2, kMaxAlignColumn), kept_column);
    for (const auto& [text, c] : run) {
      out.append(c.code);
      out.append(column > c.code_width ? column - c.code_width : 2, ' ');
      out.append(c.comment);
      if (text.ends_with('\n')) out.push_back('\n');
    }
    // The line that ended the run, when there is one, has no comment.
    if (!cursor.done()) {
      out.append(line);
      cursor.skip(line);
    }
  }
}

struct SizeCount {
  std::size_t size = 0;
  void append(std::string_view text) { size += text.size(); }
  void append(std::size_t count, char) { size += count; }
  void push_back(char) { ++size; }
};

}  // namespace

std::string align_listing_comments(std::string_view listing) {
  SizeCount count;
  write_aligned(listing, count);
  std::string out;
  out.reserve(count.size);
  write_aligned(listing, out);
  return out;
}

}  // namespace zuviz
