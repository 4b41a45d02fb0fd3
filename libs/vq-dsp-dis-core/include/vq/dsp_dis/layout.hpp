// The line rules every DSP listing is written by: the comment column, the
// blank lines between blocks, label lines and inline remarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/dsp56k/text.hpp"

namespace vq::dsp_dis {

// A finished DSP listing: the text (a line feed after every line) and,
// when it was asked for, one entry per line: the DSP address the line
// renders, or nothing for org, label and blank lines.
//
// `line_starts` holds where each line starts in the text, in order, as the
// builder wrote them: a caller takes the listing line by line from there
// instead of searching the text for its line feeds.
struct DspListing {
  std::string text;
  std::vector<std::optional<std::uint32_t>> line_addresses;
  std::vector<std::size_t> line_starts;
  friend bool operator==(const DspListing&, const DspListing&) = default;
};

// Line `index` of `listing` (below `line_starts.size()`), without its line
// feed.
std::string_view dsp_listing_line(const DspListing& listing, std::size_t index);

// A listing being written, in the syntax of one assembler.
class DspListingBuilder {
 public:
  explicit DspListingBuilder(bool record_addresses, dsp56k::DspSyntax syntax = dsp56k::DspSyntax::Default)
      : record_addresses_(record_addresses), syntax_(syntax) {}

  // Appends `line` and a line feed; `address` goes to the line-address list.
  void end_line(std::string_view line, std::optional<std::uint32_t> address = std::nullopt);

  // The line that defines `name`, without its line feed: "name:", or for
  // a56 the name alone in the first column (it would keep a colon as part
  // of the name).
  std::string label_line(std::string_view name) const;
  dsp56k::DspSyntax syntax() const { return syntax_; }

  const std::string& text() const { return listing_.text; }
  bool records_addresses() const { return record_addresses_; }
  DspListing finish() && { return std::move(listing_); }

 private:
  DspListing listing_;
  bool record_addresses_;
  dsp56k::DspSyntax syntax_;
};

// The column comments start at; a tab advances to the next multiple of 4.
inline constexpr std::size_t kDspCommentColumn = 60;

// The display width of the last line of `line`.
std::size_t dsp_display_width(std::string_view line);

// Pads `line` to the comment column (or two spaces past a longer line) and
// appends "; " and the comment.
void append_comment(std::string& line, std::string_view comment);

// An empty line, unless the text is empty or already ends with one.
void ensure_blank_line(DspListingBuilder& out);

// The same, and none right after an org line either (inside code, before
// strings and jump tables).
void ensure_blank_line_after_code(DspListingBuilder& out);

// The label line of `address` when `p_labels` names it (with its comment,
// then a blank line when asked), then a tab, `text` and its comment; the
// text line carries the address.
void emit_dsp_line(DspListingBuilder& out, const std::map<std::uint32_t, std::string>& p_labels,
                   std::uint32_t address, std::string_view text, std::optional<std::string_view> comment,
                   std::optional<std::string_view> label_comment, bool blank_after_label);

// Instruction text cut at its first "  ; " into the instruction and the
// remark after it.
struct InlineComment {
  std::string_view code;
  std::optional<std::string_view> comment;
};
InlineComment split_inline_comment(std::string_view text);

}  // namespace vq::dsp_dis
