// User labels, equates and comments: the syntax of the `--label`, `--equate`
// and `--comment` values and of the `--labels`, `--equates` and `--comments`
// tables, their validation and every message they produce (reading the
// files themselves is in user_table_files.hpp). Entries keep their texts and
// their origin; turning locations into addresses is done later, for one
// image at a time, by the user-definition support.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/user_rows.hpp"

namespace zuviz {

enum class LabelsFlavour : std::uint8_t { Labels, Equates };

// "labels" or "equates": the word that names the table in messages.
std::string_view labels_flavour_word(LabelsFlavour flavour);

// One accepted label (key: a location, value: the new name) or equate (key:
// the name, value: the number). Texts are kept as written, trimmed; the
// numbers are parsed again by the consumer.
struct LabelsEntry {
  std::string key;
  std::string value;
  std::string source;      // the table's path as displayed, or "--label" / "--equate"
  std::uint64_t line = 0;  // from 1 in a table, 0 for an option value

  friend bool operator==(const LabelsEntry&, const LabelsEntry&) = default;
};

class LabelsFileError {
 public:
  enum class Kind : std::uint8_t {
    Io,                 // the table could not be read or is not UTF-8
    FieldCount,         // a table row without exactly two fields
    BadKey,
    BadValue,
    MissingKeyOrValue,  // an option value that holds no key and value
  };

  static LabelsFileError io(std::string path, std::string reason);
  static LabelsFileError field_count(std::string source, std::uint64_t line, std::string line_text);
  static LabelsFileError bad_key(LabelsFlavour flavour, std::string source, std::uint64_t line,
                                 std::string key);
  static LabelsFileError bad_value(LabelsFlavour flavour, std::string source, std::uint64_t line,
                                   std::string value);
  static LabelsFileError missing_key_or_value(std::string source, std::string value);

  Kind kind() const { return kind_; }
  LabelsFlavour flavour() const { return flavour_; }
  // The path (Io) or the source text.
  const std::string& source() const { return source_; }
  std::uint64_t line() const { return line_; }
  // The reason (Io), the line as read (FieldCount), the offending key or
  // value, or the option value (MissingKeyOrValue).
  const std::string& text() const { return text_; }

  std::string message() const;

  friend bool operator==(const LabelsFileError&, const LabelsFileError&) = default;

 private:
  LabelsFileError(Kind kind, LabelsFlavour flavour, std::string source, std::uint64_t line,
                  std::string text)
      : kind_(kind), flavour_(flavour), source_(std::move(source)), line_(line), text_(std::move(text)) {}

  Kind kind_;
  LabelsFlavour flavour_;
  std::string source_;
  std::uint64_t line_;
  std::string text_;
};

// The display text of a labels error.
std::string fmt_labels_file_error(const LabelsFileError& error);

// Checks a key and a value of the flavour: a label key is an address below
// 2^32 or a symbol name, its value a symbol name; an equate key is a symbol
// name, its value an address-sized number.
std::expected<LabelsEntry, LabelsFileError> check_labels_entry(LabelsFlavour flavour,
                                                               std::string_view source,
                                                               std::uint64_t line,
                                                               std::string_view key,
                                                               std::string_view value);

// One `--label` / `--equate` value: KEY=VALUE (split at the first `=`, both
// sides trimmed) or two whitespace-separated words.
std::expected<LabelsEntry, LabelsFileError> parse_labels_entry(LabelsFlavour flavour,
                                                               std::string_view source,
                                                               std::string_view text);

// The rows of a labels or equates table whose path displays as `path`.
// Rows are exactly two whitespace-separated words (`=` is no separator
// here); blank lines and lines starting with `#` are skipped.
std::expected<std::vector<LabelsEntry>, LabelsFileError> parse_labels_text(LabelsFlavour flavour,
                                                                           std::string_view path,
                                                                           std::string_view text);

// `parse_labels_text` over the bytes of a table file; bytes that are not
// UTF-8 give the Io variant with the decoder's message.
std::expected<std::vector<LabelsEntry>, LabelsFileError> parse_labels_bytes(LabelsFlavour flavour,
                                                                            std::string_view path,
                                                                            std::string_view bytes);

// A comment row or value cut into its address text and its comment text.
struct CommentSplit {
  std::string_view address;
  std::string_view text;
};

// Drops a leading `cmt` / `CMT` keyword, then splits at the first `=` when
// the part before it is one word, else at the first white space. None when
// either side would be empty.
std::optional<CommentSplit> split_comment_entry(std::string_view text);

// The rows of a comments table whose path displays as `path`; blank lines
// and lines starting with `#` or `;` are skipped. Errors are message texts.
std::expected<std::vector<CommentEntry>, std::string> parse_comment_lines(std::string_view path,
                                                                          std::string_view text);

// `parse_comment_lines` over the bytes of a table file.
std::expected<std::vector<CommentEntry>, std::string> parse_comment_bytes(std::string_view path,
                                                                          std::string_view bytes);

// One `--comment` value; line breaks in it count as blanks.
std::expected<CommentEntry, std::string> parse_comments_text(std::string_view source,
                                                             std::string_view text);

}  // namespace zuviz
