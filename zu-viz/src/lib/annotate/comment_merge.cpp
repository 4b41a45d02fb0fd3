#include "annotate/comment_merge.hpp"

#include "core/text_fields.hpp"
#include "vq/base/text.hpp"

namespace zuviz {
namespace {

// The first 33 characters and "..." once the text is longer than the limit;
// characters, not bytes, so that a " · " or an accented letter counts once
// and is never cut in half.
void cut_to_limit(std::string& text) {
  constexpr std::size_t kKept = kShortCommentLimit - 3;
  std::size_t chars = 0;
  std::size_t cut = 0;  // byte offset after the kept characters
  for (std::size_t i = 0; i < text.size(); i += vq::utf8_char_at(text, i).size()) {
    if (chars == kKept) cut = i;
    if (++chars > kShortCommentLimit) {
      text.resize(cut);
      text += "...";
      return;
    }
  }
}

}  // namespace

void add_comment_at(CommentTable& map, std::uint32_t address, std::string_view text) {
  const std::string_view trimmed = trim_white(text);
  if (trimmed.empty()) return;
  std::string merged;
  if (const std::string* existing = map.find(address)) {
    if (existing->find(trimmed) != std::string::npos) return;
    merged = existing->empty() ? std::string(trimmed) : std::string(trimmed) + "; " + *existing;
  } else {
    merged = trimmed;
  }
  cut_to_limit(merged);
  map.insert_or_assign(address, merged);
}

void add_comment_keep_first(CommentTable& map, std::uint32_t address, std::string text) {
  map.try_emplace(address, text);
}

void add_stos_line_comment(CommentTable& map, std::uint32_t address, std::string_view line) {
  if (const std::string* existing = map.find(address);
      existing != nullptr && (existing->starts_with("GOTO ") || existing->starts_with("GOSUB "))) {
    map.insert_or_assign(address, std::string(line) + ": " + *existing);
    return;
  }
  add_comment_at(map, address, line);
}

}  // namespace zuviz
