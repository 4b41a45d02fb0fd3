// Removing the definition lines of synthetic address labels that nothing in
// the finished listing refers to. Every label target gets a synthetic label
// while the listing is written; only the text written tells which of them a
// line actually uses, so this step reads the listing text alone (plus the
// names that must never go), not the label tables of the run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/listing_writer.hpp"

namespace zuviz {

// The definition lines to strip are those of "name:" lines (white space
// around them allowed, nothing after the colon) whose name is a synthetic
// label — `label_prefix` or "_L"/"_l" (prefix matched ignoring ASCII case),
// then 4 to 8 hexadecimal digits, optionally "_" and decimal digits — that is
// not in `kept_label_names` (lower-cased names) and that no other line
// mentions. A mention is a word-bounded token of one of the prefix forms
// (exactly as configured, all lower, all upper, "_L", "_l") with the same
// digits in any case; comments and strings count.
//
// When nothing is stripped the writer comes back untouched (text, line
// addresses, pending address). Otherwise it is rebuilt line by line, each
// kept line ending in "\n" and keeping its address.
ListingWriter strip_unreferenced_auto_labels(ListingWriter listing,
                                             const std::unordered_set<std::string>& kept_label_names,
                                             std::optional<std::string_view> label_prefix);

}  // namespace zuviz
