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

// What a line of a DSP listing is, as its builder wrote it.
enum class DspLineKind : std::uint8_t {
  Blank,
  CodeOrigin,  // org p:
  DataOrigin,  // org x: or org y:, with the data of that space after it
  Label,       // a label alone
  NotedLabel,  // a label with a comment after it
  Body,        // an indented instruction or data line, with its comment
};

// A finished DSP listing: the text (a line feed after every line) and,
// when it was asked for, one entry per line: the DSP address the line
// renders, or nothing for org, label and blank lines.
//
// `line_starts` and `line_kinds` hold where each line starts in the text
// and what it is, in order, as the builder wrote them: a caller that lays
// the listing out anew (inside a 680x0 listing) takes its lines and their
// parts from here instead of reading them out of the text. A listing put
// together from other texts (the extracted file with its header) carries
// no kinds.
struct DspListing {
  std::string text;
  std::vector<std::optional<std::uint32_t>> line_addresses;
  std::vector<std::size_t> line_starts;
  std::vector<DspLineKind> line_kinds;
  dsp56k::DspSyntax syntax = dsp56k::DspSyntax::Default;
  friend bool operator==(const DspListing&, const DspListing&) = default;
};

// Line `index` of `listing` (below `line_starts.size()`), without its line
// feed.
std::string_view dsp_listing_line(const DspListing& listing, std::size_t index);

// The text of an origin or body line after its indent.
std::string_view dsp_line_body(const DspListing& listing, std::size_t index);

// The name a label line defines, without the syntax's colon.
std::string_view dsp_label_name(const DspListing& listing, std::size_t index);

// A listing being written, in the syntax of one assembler.
class DspListingBuilder {
 public:
  explicit DspListingBuilder(bool record_addresses, dsp56k::DspSyntax syntax = dsp56k::DspSyntax::Default)
      : record_addresses_(record_addresses), syntax_(syntax) {
    listing_.syntax = syntax;
  }

  // Appends `line` and a line feed; `address` goes to the line-address list.
  // A label line is `label_line`'s text, with a comment after it for a
  // `NotedLabel`; an origin or body line starts with its indent, a tab.
  void end_line(std::string_view line, DspLineKind kind, std::optional<std::uint32_t> address = std::nullopt);

  // What the last line written is; Blank before the first.
  DspLineKind last_kind() const {
    return listing_.line_kinds.empty() ? DspLineKind::Blank : listing_.line_kinds.back();
  }
  bool empty() const { return listing_.line_kinds.empty(); }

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
