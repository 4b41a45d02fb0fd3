// Path helpers that ignore flavours: "/" and "\" both separate components,
// and a path is taken as UTF-8 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/base/ascii.hpp"

namespace vq::fs {

constexpr bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// An ASCII letter and a colon open `path` ("D:", "d:x", "D:/x").
constexpr bool starts_with_drive(std::string_view path) {
  return path.size() >= 2 && is_ascii_letter(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// The text before the last separator once trailing separators are dropped,
// unchanged (the parent of "a//b" is "a/"); "/" when that separator opens the
// path; absent for "a", "" and "///".
std::optional<std::string> parent_path(std::string_view path);

// The last component once trailing separators are dropped ("dir/name/" gives
// "name"); absent when nothing is left.
std::optional<std::string> path_file_name(std::string_view path);

// The components in order, without empty and "." pieces; ".." stays.
std::vector<std::string> split_path_components(std::string_view path);

// True for a leading separator or a drive followed by a separator ("D:/").
// "D:" and "D:name" are not absolute.
bool is_absolute_path(std::string_view path);

// A copy of `text` with every byte `from` replaced by `to`.
std::string replace_byte_in_text(std::string_view text, char from, char to);

}  // namespace vq::fs
