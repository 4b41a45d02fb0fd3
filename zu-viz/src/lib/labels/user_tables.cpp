#include "labels/user_tables.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/label_names.hpp"
#include "input/numbers.hpp"
#include "core/text_fields.hpp"
#include "vq/base/text.hpp"

namespace zuviz {
namespace {

bool is_address(std::string_view text) { return parse_guest_address(text).has_value(); }

std::string_view key_hint(LabelsFlavour flavour) {
  return flavour == LabelsFlavour::Labels
             ? "expected a location ($1234, 0x1234 or decimal) or a symbol name"
             : "expected a symbol name";
}

std::string_view value_hint(LabelsFlavour flavour) {
  return flavour == LabelsFlavour::Labels ? "expected a symbol name"
                                          : "expected a value ($1234, 0x1234 or decimal)";
}

// The keyword that may open a comment row, with the white space after it.
std::string_view drop_comment_keyword(std::string_view text) {
  if (text.size() <= 3) return text;
  const std::string_view head = text.substr(0, 3);
  if (head != "cmt" && head != "CMT") return text;
  const auto white = find_white(text.substr(3));
  if (!white || white->pos != 0) return text;
  return trim_white_start(text.substr(3));
}

std::string bad_comment_address(std::string_view address) {
  return fmt::format("{} is not a valid comment address ($1234, 0x1234, or decimal)",
                     vq::debug_quote(address));
}

}  // namespace

std::string_view labels_flavour_word(LabelsFlavour flavour) {
  return flavour == LabelsFlavour::Labels ? "labels" : "equates";
}

LabelsFileError LabelsFileError::io(std::string path, std::string reason) {
  return LabelsFileError(Kind::Io, LabelsFlavour::Labels, std::move(path), 0, std::move(reason));
}
LabelsFileError LabelsFileError::field_count(std::string source, std::uint64_t line,
                                             std::string line_text) {
  return LabelsFileError(Kind::FieldCount, LabelsFlavour::Labels, std::move(source), line,
                         std::move(line_text));
}
LabelsFileError LabelsFileError::bad_key(LabelsFlavour flavour, std::string source, std::uint64_t line,
                                         std::string key) {
  return LabelsFileError(Kind::BadKey, flavour, std::move(source), line, std::move(key));
}
LabelsFileError LabelsFileError::bad_value(LabelsFlavour flavour, std::string source,
                                           std::uint64_t line, std::string value) {
  return LabelsFileError(Kind::BadValue, flavour, std::move(source), line, std::move(value));
}
LabelsFileError LabelsFileError::missing_key_or_value(std::string source, std::string value) {
  return LabelsFileError(Kind::MissingKeyOrValue, LabelsFlavour::Labels, std::move(source), 0,
                         std::move(value));
}

std::string LabelsFileError::message() const {
  switch (kind_) {
    case Kind::Io:
      return fmt::format("{}: {}", source_, text_);
    case Kind::FieldCount:
      return fmt::format("{}:{}: expected exactly two whitespace-separated fields, got {}", source_,
                         line_, vq::debug_quote(text_));
    case Kind::BadKey:
      return fmt::format("{}:{}: {} is not a valid {} key — {}", source_, line_, vq::debug_quote(text_),
                         labels_flavour_word(flavour_), key_hint(flavour_));
    case Kind::BadValue:
      return fmt::format("{}:{}: {} is not a valid {} value — {}", source_, line_,
                         vq::debug_quote(text_), labels_flavour_word(flavour_), value_hint(flavour_));
    case Kind::MissingKeyOrValue:
      return fmt::format("{} {}: expected a key and a value — one or more spaces, or '='", source_,
                         vq::debug_quote(text_));
  }
  return "internal: unknown labels error";
}

std::string fmt_labels_file_error(const LabelsFileError& error) { return error.message(); }

std::expected<LabelsEntry, LabelsFileError> check_labels_entry(LabelsFlavour flavour,
                                                               std::string_view source,
                                                               std::uint64_t line,
                                                               std::string_view key,
                                                               std::string_view value) {
  const bool key_ok =
      flavour == LabelsFlavour::Labels ? (is_address(key) || is_valid_label_name(key)) : is_valid_label_name(key);
  if (!key_ok) {
    return std::unexpected(
        LabelsFileError::bad_key(flavour, std::string(source), line, std::string(key)));
  }
  const bool value_ok = flavour == LabelsFlavour::Labels ? is_valid_label_name(value) : is_address(value);
  if (!value_ok) {
    return std::unexpected(
        LabelsFileError::bad_value(flavour, std::string(source), line, std::string(value)));
  }
  return LabelsEntry{std::string(key), std::string(value), std::string(source), line};
}

std::expected<LabelsEntry, LabelsFileError> parse_labels_entry(LabelsFlavour flavour,
                                                               std::string_view source,
                                                               std::string_view text) {
  const auto shape_error = [&] {
    return std::unexpected(LabelsFileError::missing_key_or_value(std::string(source), std::string(text)));
  };
  if (const auto eq = text.find('='); eq != std::string_view::npos) {
    // Once an `=` is written it is the separator; a missing side is not
    // rescued by splitting at blanks instead.
    const std::string_view key = trim_white(text.substr(0, eq));
    const std::string_view value = trim_white(text.substr(eq + 1));
    if (key.empty() || value.empty()) return shape_error();
    return check_labels_entry(flavour, source, 0, key, value);
  }
  const auto words = split_words(text);
  if (words.size() != 2) return shape_error();
  return check_labels_entry(flavour, source, 0, words[0], words[1]);
}

std::expected<std::vector<LabelsEntry>, LabelsFileError> parse_labels_text(LabelsFlavour flavour,
                                                                           std::string_view path,
                                                                           std::string_view text) {
  std::vector<LabelsEntry> entries;
  entries.reserve(static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1);
  std::uint64_t number = 0;
  for (const std::string_view line : LineViews(text)) {
    ++number;
    const std::string_view row = trim_white(line);
    if (row.empty() || row.front() == '#') continue;
    const auto words = split_words(row);
    if (words.size() != 2) {
      return std::unexpected(LabelsFileError::field_count(std::string(path), number, std::string(line)));
    }
    auto entry = check_labels_entry(flavour, path, number, words[0], words[1]);
    if (!entry) return std::unexpected(std::move(entry.error()));
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::expected<std::vector<LabelsEntry>, LabelsFileError> parse_labels_bytes(LabelsFlavour flavour,
                                                                            std::string_view path,
                                                                            std::string_view bytes) {
  if (auto bad = utf8_error_text(bytes)) {
    return std::unexpected(LabelsFileError::io(std::string(path), std::move(*bad)));
  }
  return parse_labels_text(flavour, path, bytes);
}

std::optional<CommentSplit> split_comment_entry(std::string_view text) {
  const std::string_view row = drop_comment_keyword(trim_white(text));
  if (const auto eq = row.find('='); eq != std::string_view::npos) {
    const std::string_view left = trim_white(row.substr(0, eq));
    const std::string_view right = trim_white(row.substr(eq + 1));
    if (!left.empty() && !right.empty() && !has_white(left)) return CommentSplit{left, right};
  }
  const auto white = find_white(row);
  if (!white) return std::nullopt;
  const std::string_view address = trim_white(row.substr(0, white->pos));
  const std::string_view comment = trim_white(row.substr(white->pos + white->len));
  if (address.empty() || comment.empty()) return std::nullopt;
  return CommentSplit{address, comment};
}

std::expected<std::vector<CommentEntry>, std::string> parse_comment_lines(std::string_view path,
                                                                          std::string_view text) {
  std::vector<CommentEntry> entries;
  std::uint64_t number = 0;
  for (const std::string_view line : LineViews(text)) {
    ++number;
    const std::string_view row = trim_white(line);
    if (row.empty() || row.front() == '#' || row.front() == ';') continue;
    const auto split = split_comment_entry(row);
    if (!split) {
      return std::unexpected(
          fmt::format("{}:{}: expected '<addr> <comment>' or '<addr>=<comment>', got {}", path, number,
                      vq::debug_quote(line)));
    }
    const auto address = parse_guest_address(split->address);
    if (!address) {
      return std::unexpected(fmt::format("{}:{}: {}", path, number, bad_comment_address(split->address)));
    }
    entries.push_back(CommentEntry{std::string(split->text), std::string(path), number, *address});
  }
  return entries;
}

std::expected<std::vector<CommentEntry>, std::string> parse_comment_bytes(std::string_view path,
                                                                          std::string_view bytes) {
  if (auto bad = utf8_error_text(bytes)) return std::unexpected(fmt::format("{}: {}", path, *bad));
  return parse_comment_lines(path, bytes);
}

std::expected<CommentEntry, std::string> parse_comments_text(std::string_view source,
                                                             std::string_view text) {
  std::string flat(text);
  std::replace_if(flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  const auto split = split_comment_entry(flat);
  if (!split) {
    return std::unexpected(fmt::format("{} {}: expected '<addr>=<comment>' or '<addr> <comment>'", source,
                                       vq::debug_quote(text)));
  }
  const auto address = parse_guest_address(split->address);
  if (!address) {
    return std::unexpected(
        fmt::format("{} {}: {}", source, vq::debug_quote(text), bad_comment_address(split->address)));
  }
  return CommentEntry{std::string(split->text), std::string(source), 0, *address};
}

}  // namespace zuviz
