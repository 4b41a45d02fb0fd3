#include "vq/dsp_dis/layout.hpp"

#include <fmt/format.h>

#include "vq/base/comment_gap.hpp"

namespace vq::dsp_dis {

void DspListingBuilder::end_line(std::string_view line, DspLineKind kind, std::optional<std::uint32_t> address) {
  listing_.line_starts.push_back(listing_.text.size());
  listing_.line_kinds.push_back(kind);
  listing_.text.append(line);
  listing_.text.push_back('\n');
  if (record_addresses_) listing_.line_addresses.push_back(address);
}

std::string_view dsp_listing_line(const DspListing& listing, std::size_t index) {
  const std::size_t begin = listing.line_starts[index];
  const std::size_t end =
      index + 1 < listing.line_starts.size() ? listing.line_starts[index + 1] - 1 : listing.text.size() - 1;
  return std::string_view(listing.text).substr(begin, end - begin);
}

std::string_view dsp_line_body(const DspListing& listing, std::size_t index) {
  std::string_view line = dsp_listing_line(listing, index);
  if (line.starts_with('\t')) line.remove_prefix(1);
  return line;
}

std::string_view dsp_label_name(const DspListing& listing, std::size_t index) {
  std::string_view line = dsp_listing_line(listing, index);
  if (listing.syntax != dsp56k::DspSyntax::A56 && line.ends_with(':')) line.remove_suffix(1);
  return line;
}

std::string DspListingBuilder::label_line(std::string_view name) const {
  if (syntax_ == dsp56k::DspSyntax::A56) return std::string(name);
  return fmt::format("{}:", name);
}

std::size_t dsp_display_width(std::string_view line) {
  const std::size_t newline = line.rfind('\n');
  if (newline != std::string_view::npos) line.remove_prefix(newline + 1);
  std::size_t width = 0;
  for (const char c : line) {
    if (c == '\t') {
      width = (width / 4 + 1) * 4;
    } else if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) {
      ++width;  // one column per character, not per byte of its UTF-8 form
    }
  }
  return width;
}

void append_comment(std::string& line, std::string_view comment) {
  vq::append_comment_gap(line, dsp_display_width(line), kDspCommentColumn);
  line.append(comment);
}

void ensure_blank_line(DspListingBuilder& out) {
  if (out.empty() || out.last_kind() == DspLineKind::Blank) return;
  out.end_line("", DspLineKind::Blank);
}

void ensure_blank_line_after_code(DspListingBuilder& out) {
  const DspLineKind last = out.last_kind();
  if (last == DspLineKind::CodeOrigin || last == DspLineKind::DataOrigin) return;
  ensure_blank_line(out);
}

void emit_dsp_line(DspListingBuilder& out, const std::map<std::uint32_t, std::string>& p_labels,
                   std::uint32_t address, std::string_view text, std::optional<std::string_view> comment,
                   std::optional<std::string_view> label_comment, bool blank_after_label) {
  if (const auto it = p_labels.find(address); it != p_labels.end()) {
    std::string label = out.label_line(it->second);
    if (label_comment) append_comment(label, *label_comment);
    out.end_line(label, label_comment ? DspLineKind::NotedLabel : DspLineKind::Label);
    if (blank_after_label) ensure_blank_line(out);
  }
  std::string line = "\t";
  line.append(text);
  if (comment) append_comment(line, *comment);
  out.end_line(line, DspLineKind::Body, address);
}

InlineComment split_inline_comment(std::string_view text) {
  constexpr std::string_view kMark = "  ; ";
  const std::size_t at = text.find(kMark);
  if (at == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, at), text.substr(at + kMark.size())};
}

}  // namespace vq::dsp_dis
