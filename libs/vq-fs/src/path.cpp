/*
 * Takes path text apart by its separators without asking the file system. Parent and file name
 * both drop trailing separators first, so "a/b/" is treated as "a/b". ".." is kept as an ordinary
 * name and links are not resolved.
 */
#include "vq/fs/path.hpp"

#include <algorithm>

namespace vq::fs {

namespace {

std::string_view trim_trailing_separators(std::string_view path) {
  while (!path.empty() && is_path_separator(path.back())) path.remove_suffix(1);
  return path;
}

std::size_t last_separator(std::string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (is_path_separator(path[i])) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string> parent_path(std::string_view path) {
  const std::string_view trimmed = trim_trailing_separators(path);
  if (trimmed.empty()) return std::nullopt;
  const std::size_t sep = last_separator(trimmed);
  if (sep == std::string_view::npos) return std::nullopt;
  // In "/a" the separator at index 0 is the root itself, so the parent is "/" and not an empty
  // string.
  if (sep == 0) return std::string("/");
  return std::string(trimmed.substr(0, sep));
}

std::optional<std::string> path_file_name(std::string_view path) {
  const std::string_view trimmed = trim_trailing_separators(path);
  if (trimmed.empty()) return std::nullopt;
  const std::size_t sep = last_separator(trimmed);
  return std::string(sep == std::string_view::npos ? trimmed : trimmed.substr(sep + 1));
}

std::vector<std::string> split_path_components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_path_separator(path[end])) ++end;
    const std::string_view piece = path.substr(start, end - start);
    // Doubled separators yield empty pieces, so "/a//./b/" gives just "a" and "b".
    if (!piece.empty() && piece != ".") out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

bool is_absolute_path(std::string_view path) {
  if (!path.empty() && is_path_separator(path[0])) return true;
  // A drive prefix alone does not make a path absolute: the third character must also be a
  // separator.
  return path.size() >= 3 && starts_with_drive(path) && is_path_separator(path[2]);
}

std::string replace_byte_in_text(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

}  // namespace vq::fs
