// The labels and the equates a listing defines as a reader of its lines
// finds them: a line that starts with neither a blank nor a tab defines the
// label before its final colon, or the name of its equate statement. The
// pipeline's writers note the same names as they write; the tests hold the
// two to each other, and scripted pipelines use the reader to give their
// prepared listings the names a real run would note.
#pragma once

#include <string_view>

#include "core/listing_readback.hpp"
#include "core/name_set.hpp"
#include "report/verify.hpp"

namespace zuviz::testing {

inline ListingDefinitions read_listing_definitions(std::string_view text) {
  ListingDefinitions out;
  for (const auto line : collect_lines(text)) {
    if (const auto label = label_of_listing_line(line)) out.labels.note(*label);
    if (line.empty() || line.front() == ' ' || line.front() == '\t') continue;
    if (const auto name = equate_statement_name(line)) out.equates.note(*name);
  }
  return out;
}

}  // namespace zuviz::testing
