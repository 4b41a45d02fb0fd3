#include "report/string_region_json.hpp"

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace zuviz {
namespace {

using nlohmann::json;

const char* region_text(StringRegion region) {
  switch (region) {
    case StringRegion::Data:
      return "Data";
    case StringRegion::Code:
      return "Code";
    case StringRegion::Unclassified:
      break;
  }
  return "Unclassified";
}

const char* term_text(StringTerm term) {
  switch (term) {
    case StringTerm::Nul:
      return "Nul";
    case StringTerm::Eol:
      return "Eol";
    case StringTerm::Boundary:
      return "Boundary";
    case StringTerm::Truncated:
      break;
  }
  return "Truncated";
}

json segment_json(const StringSegment& segment) {
  if (const auto* section = std::get_if<SegmentSection>(&segment)) {
    json j = json::object();
    j["Section"] = section->name;
    return j;
  }
  if (std::holds_alternative<SegmentText>(segment)) return "Text";
  if (std::holds_alternative<SegmentData>(segment)) return "Data";
  return "Unknown";
}

}  // namespace

json to_json_value(const StringCandidate& c) {
  json j = json::object();
  j["file_off"] = c.file_off;
  j["addr"] = c.addr;
  j["segment"] = segment_json(c.segment);
  j["region"] = region_text(c.region);
  j["bytes_len"] = c.bytes_len;
  j["term"] = term_text(c.term);
  j["score"] = c.score;
  j["label"] = c.label ? json(*c.label) : json(nullptr);
  j["referenced"] = c.referenced;
  j["text"] = c.text;
  return j;
}

json to_json_value(const Region& region) {
  json j = json::object();
  j["start"] = region.start;
  j["end"] = region.end;
  j["kind"] = region_kind_text(region.kind);
  j["why"] = region.why;
  if (region.rule) j["rule"] = *region.rule;
  return j;
}

}  // namespace zuviz
