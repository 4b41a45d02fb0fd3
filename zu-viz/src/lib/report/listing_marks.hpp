// Facts of a finished listing found from the marks its lines hold (a colon
// that ends a line, the head of a generated label), searched for in the
// whole text rather than line by line: a listing has hundreds of thousands
// of lines, and few of them hold the mark a reader looks for. A mark never
// spans a line end.
#pragma once

#include <string_view>

#include "report/verify.hpp"

namespace zuviz {

// The labels the listing `text` defines: the set `collect_listing_labels`
// reads, found from the colons that end lines.
NameSet listing_label_names(std::string_view text);

// Whether `text` mentions, anywhere (comments and strings too), a name that
// reads as a generated label of the default prefixes ("_L", "_l", "_T",
// "_t") and that no line of it defines as a label (the labels of
// `listing_label_names`). A mention is read as the listing's reader
// reads a name: from its head, every character a name may hold, less the
// full stops that end it. False says that no reference of the listing is to
// a generated label it leaves undefined.
bool mentions_undefined_generated_label(std::string_view text);

}  // namespace zuviz
