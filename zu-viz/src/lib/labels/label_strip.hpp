// Removing the definition lines of synthetic address labels that nothing in
// the finished listing refers to. Every label target gets a synthetic label
// while the listing is written; the writers note the names their
// statements use as they write them, and those names alone decide: the
// listing is never read back for its references.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/listing_writer.hpp"
#include "core/name_set.hpp"

namespace zuviz {

// The definition lines to strip are the label lines the writers recorded
// (`ListingWriter::label_lines`) whose name is a synthetic label —
// `label_prefix` or "_L"/"_l" (prefix matched ignoring ASCII case), then 4 to 8 hexadecimal digits, optionally "_" and decimal digits — that is
// neither in `kept_label_names` (lower-cased names) nor in `used` (the names
// the listing's statements use, compared without regard to letter case). A
// name only a comment or a string shows is no use: the assembler never
// resolves it. The names of the stripped lines go to `stripped_names` when
// it is given.
//
// When nothing is stripped the writer comes back untouched (text, line
// addresses, pending address, line records). Otherwise the lines go as
// `remove_listing_lines` removes them.
ListingWriter strip_unreferenced_auto_labels(ListingWriter listing,
                                             const std::unordered_set<std::string>& kept_label_names,
                                             std::optional<std::string_view> label_prefix, const NotedNames& used,
                                             std::vector<std::string>* stripped_names = nullptr);

}  // namespace zuviz
