#include "core/comment_column.hpp"

#include "vq/base/comment_gap.hpp"

namespace zuviz {

namespace {

constexpr bool is_utf8_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::size_t listing_column_width(std::string_view line) {
  std::size_t width = 0;
  for (char c : line) {
    if (c == '\t') {
      width = (width / kCommentTabWidth + 1) * kCommentTabWidth;
    } else if (!is_utf8_continuation(c)) {
      ++width;
    }
  }
  return width;
}

void append_aligned_comment(std::string& text, std::string_view comment) {
  const bool had_newline = !text.empty() && text.back() == '\n';
  if (had_newline) text.pop_back();

  const std::size_t nl = text.rfind('\n');
  const std::string_view last =
      std::string_view(text).substr(nl == std::string::npos ? 0 : nl + 1);
  std::size_t width = listing_column_width(last);

  if (last.find('\t') != std::string_view::npos) {
    if (width >= kCommentColumn) {
      text.push_back('\t');
    } else {
      while (width < kCommentColumn) {
        text.push_back('\t');
        width = (width / kCommentTabWidth + 1) * kCommentTabWidth;
      }
    }
    text.append(vq::kCommentLead);
  } else {
    vq::append_comment_gap(text, width, kCommentColumn);
  }
  // A line break inside a comment would end the comment early and let the
  // rest be read as a statement of the listing; it is written as a blank.
  const std::size_t from = text.size();
  text.append(comment);
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') text[i] = ' ';
  }
  if (had_newline) text.push_back('\n');
}

}  // namespace zuviz
