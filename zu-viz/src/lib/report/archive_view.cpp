/*
 * Reads a plain archive listing line by line and rebuilds it as a titled, styled table. The
 * heading line supplies the title, warning lines are dropped, and a line of three or more words
 * ending in "bytes" becomes a row; other lines are passed over. Cell text goes through
 * terminal_safe_text before it is painted.
 */
#include "report/archive_view.hpp"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/paint_text.hpp"

namespace zuviz {

namespace {

constexpr std::string_view kArchivePrefix = "=== GNU ar archive (";
constexpr std::string_view kWarningPrefix = "; warning:";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The detail of the archive line: "3 members" from "(3 members) ===".
std::string_view archive_detail(std::string_view rest) {
  while (rest.ends_with(" ===")) rest.remove_suffix(4);
  // The bracket is the last character only once the " ===" marker is gone, so the marker has to be
  // removed first.
  if (rest.ends_with(')')) rest.remove_suffix(1);
  return rest;
}

}  // namespace

std::string inspect_archive_view(std::string_view listing, ViewStyle style) {
  std::string title = "archive";
  TextTable table{.headers = {"member", "kind", "bytes"}, .right_aligned = {false, false, true}, .rows = {}, .footer = {}};
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t end = listing.find('\n', at);
    std::string_view line = listing.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? listing.size() : end + 1;
    // With a carriage return left on, the heading would not end in " ===" and archive_detail would
    // strip nothing.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() >= 20 && line.starts_with(kArchivePrefix)) {
      title = fmt::format("archive  \u00B7  {}", archive_detail(line.substr(kArchivePrefix.size())));
      continue;
    }
    if (line.size() >= 10 && line.starts_with(kWarningPrefix)) continue;
    const std::vector<std::string_view> words = words_of(line);
    if (words.size() < 3 || words.back() != "bytes") continue;
    // For "a.o ELF object 120 bytes" there are five words, so two are taken from index 1, giving
    // "ELF object". The size test above keeps the subtraction from wrapping; three words give an
    // empty kind.
    const auto kind = std::span(words).subspan(1, words.size() - 3);
    // Member names come from the archive as stored.
    table.rows.push_back({terminal_safe_text(words.front()), terminal_safe_text(fmt::format("{}", fmt::join(kind, " "))),
                          terminal_safe_text(words[words.size() - 2])});
  }
  if (table.rows.empty()) return std::string(listing);
  std::string out = paint_text(style.colour, kDim, title);
  out += '\n';
  push_view_table(out, table, style);
  return out;
}

}  // namespace zuviz
