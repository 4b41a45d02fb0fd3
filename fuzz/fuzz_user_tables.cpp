// The readers of user labels, equates and comments on arbitrary text, as
// table files and as option values: every refusal has a message, every
// accepted row has a key and a value (or an address and a text).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "labels/user_tables.hpp"

namespace {

using zuviz::LabelsFlavour;

void check_entry(const zuviz::LabelsEntry& entry) {
  FUZZ_CHECK(!entry.key.empty());
  FUZZ_CHECK(!entry.value.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (LabelsFlavour flavour : {LabelsFlavour::Labels, LabelsFlavour::Equates}) {
    const auto table = zuviz::parse_labels_bytes(flavour, "t.lbl", text);
    if (table) {
      for (const zuviz::LabelsEntry& entry : *table) {
        check_entry(entry);
        FUZZ_CHECK(entry.line >= 1);
      }
    } else {
      FUZZ_CHECK(!zuviz::fmt_labels_file_error(table.error()).empty());
    }
    const auto value = zuviz::parse_labels_entry(flavour, "--label", text);
    if (value) {
      check_entry(*value);
      FUZZ_CHECK(value->line == 0);
    } else {
      FUZZ_CHECK(!value.error().message().empty());
    }
  }

  const auto comments = zuviz::parse_comment_bytes("t.cmt", text);
  if (comments) {
    for (const zuviz::CommentEntry& entry : *comments) {
      FUZZ_CHECK(!entry.text.empty());
      FUZZ_CHECK(entry.line >= 1);
    }
  } else {
    FUZZ_CHECK(!comments.error().empty());
  }
  const auto comment = zuviz::parse_comments_text("--comment", text);
  if (comment) {
    FUZZ_CHECK(!comment->text.empty());
  } else {
    FUZZ_CHECK(!comment.error().empty());
  }
  if (const auto split = zuviz::split_comment_entry(text)) {
    FUZZ_CHECK(!split->address.empty());
    FUZZ_CHECK(!split->text.empty());
  }
  return 0;
}
