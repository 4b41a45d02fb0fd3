// What a reader of a DSP listing's text finds each line to be, against the
// kinds and parts the builder recorded: the records must describe the text
// exactly, since the 680x0 listing lays the DSP listing out from them alone.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "vq/dsp_dis/layout.hpp"

namespace vq::dsp_dis {

inline std::string_view kind_name(DspLineKind kind) {
  switch (kind) {
    case DspLineKind::Blank: return "blank";
    case DspLineKind::CodeOrigin: return "code origin";
    case DspLineKind::DataOrigin: return "data origin";
    case DspLineKind::Label: return "label";
    case DspLineKind::NotedLabel: return "noted label";
    case DspLineKind::Body: return "body";
  }
  return "?";
}

// Empty when every record agrees with the text; else one line per record
// that does not.
inline std::string line_kind_disagreements(const DspListing& listing) {
  std::string out;
  std::size_t lines = 0;
  for (const char c : listing.text) lines += c == '\n' ? 1 : 0;
  if (lines != listing.line_kinds.size() || lines != listing.line_starts.size()) {
    return fmt::format("{} lines, {} kinds, {} starts\n", lines, listing.line_kinds.size(), listing.line_starts.size());
  }
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string_view line = dsp_listing_line(listing, i);
    DspLineKind seen = DspLineKind::Body;
    if (line.empty()) {
      seen = DspLineKind::Blank;
    } else if (line.starts_with("\torg p:")) {
      seen = DspLineKind::CodeOrigin;
    } else if (line.starts_with("\torg x:") || line.starts_with("\torg y:")) {
      seen = DspLineKind::DataOrigin;
    } else if (line.front() != '\t') {
      seen = line.find("; ") == std::string_view::npos ? DspLineKind::Label : DspLineKind::NotedLabel;
    }
    if (seen != listing.line_kinds[i]) {
      out += fmt::format("line {} \"{}\": recorded {}, reads as {}\n", i + 1, line, kind_name(listing.line_kinds[i]),
                         kind_name(seen));
      continue;
    }
    if (seen == DspLineKind::Label) {
      const std::string_view colon = listing.syntax == dsp56k::DspSyntax::A56 ? "" : ":";
      if (fmt::format("{}{}", dsp_label_name(listing, i), colon) != line) {
        out += fmt::format("line {} \"{}\": label name \"{}\"\n", i + 1, line, dsp_label_name(listing, i));
      }
    }
    if ((seen == DspLineKind::Body || seen == DspLineKind::CodeOrigin) &&
        fmt::format("\t{}", dsp_line_body(listing, i)) != line) {
      out += fmt::format("line {} \"{}\": body \"{}\"\n", i + 1, line, dsp_line_body(listing, i));
    }
  }
  return out;
}

}  // namespace vq::dsp_dis
